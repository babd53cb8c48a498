// swirl on the audio thread: no allocation, lock or file access, for both
// bundles at their heaviest settings, with MIDI, tempo and parameter changes
// arriving while blocks are processed.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "effects/swirl/swirl.h"
#include "host/plugin.h"
#include "tests/support/noise.h"
#include "tests/support/rtcheck.h"

namespace {

// Every tap, full feedback, depth and auto phase, tempo lock on.
void heaviest(const std::function<void(int, float)>& set, float shape) {
    const float values[] = {1.0f, 1.0f, 1.0f, 1.0f, shape, 0.0f, 0.2f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    for (int k = 0; k < TarnSwirl::kNumParams; ++k) set(k, values[k]);
}

class SwirlRealtime : public ::testing::TestWithParam<std::string> {};

TEST_P(SwirlRealtime, BundleAudioPathAllocatesLocksAndOpensNothing) {
    if (!rtcheck::available()) GTEST_SKIP() << "sanitizer build owns the allocator";
    std::string error;
    auto p = fxhost::Plugin::load(std::string(FX_BUNDLE_DIR) + "/" + GetParam(), &error);
    ASSERT_TRUE(p) << error;
    const int base = p->numParams() == 16 ? 2 : 0;
    p->open();
    p->setSampleRate(96000.0f);
    p->setBlockSize(1024);
    p->resume();
    const std::vector<float> left = testsignals::noise(1024, 1), right = testsignals::noise(1024, 2);
    std::vector<float> outL(1024), outR(1024);
    float* ins[2] = {const_cast<float*>(left.data()), const_cast<float*>(right.data())};
    float* outs[2] = {outL.data(), outR.data()};
    std::vector<VstMidiEvent> events(3);
    for (size_t i = 0; i < events.size(); ++i) {
        events[i].type = kVstMidiType;
        events[i].byteSize = sizeof(VstMidiEvent);
        events[i].midiData[0] = char(0xB0);
    }

    for (float shape : {0.1f, 0.5f, 0.9f}) {
        heaviest([&](int k, float v) { p->setParameter(base + k, v); }, shape);
        // Another thread automates while blocks run, as a host's UI thread would.
        std::atomic<bool> stop{false};
        std::thread automation([&] {
            for (unsigned i = 0; !stop.load(); ++i) p->setParameter(base + int(i % 13), float(i % 101) / 100.0f);
        });
        rtcheck::Counts total;
        for (int b = 0; b < 200; ++b) {
            p->transport.tempo = 60.0 + b;  // the tempo moves every block
            p->transport.provideTime = b % 17 != 0;
            for (size_t i = 0; i < events.size(); ++i) {
                events[i].deltaFrames = int(i) * 300;
                events[i].midiData[1] = char(10 + (b + int(i)) % 12);
                events[i].midiData[2] = char((b * 37) & 0x7F);
            }
            const int frames = b % 5 == 0 ? 64 : 1024;
            rtcheck::RealtimeScope scope;
            p->sendEvents(events);
            p->processBlock(ins, outs, frames);
            const rtcheck::Counts c = scope.counts();
            total.allocations += c.allocations;
            total.locks += c.locks;
            total.fileOpens += c.fileOpens;
        }
        stop = true;
        automation.join();
        EXPECT_EQ(total.allocations, 0) << "shape " << shape;
        EXPECT_EQ(total.locks, 0) << "shape " << shape;
        EXPECT_EQ(total.fileOpens, 0) << "shape " << shape;
        for (int i = 0; i < 1024; ++i) ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, SwirlRealtime, ::testing::Values("swirl-au.so", "swirl-rtas.so"),
                         [](const auto& info) { return info.param == "swirl-au.so" ? "au" : "rtas"; });

// The RTAS build as its adapter drives it: rate and tempo written before every
// block, the tempo also written by another thread meanwhile.
TEST(SwirlRealtimeRtas, FieldsWrittenFromOutsideDuringProcessing) {
    if (!rtcheck::available()) GTEST_SKIP() << "sanitizer build owns the allocator";
    TarnSwirl fx(nullptr, TarnSwirl::Build::Rtas);
    fx.stereo = 1;
    fx.arrangementSet = true;
    heaviest([&](int k, float v) { fx.setParameter(2 + k, v); }, 0.9f);
    const std::vector<float> left = testsignals::noise(1024, 3), right = testsignals::noise(1024, 4);
    std::vector<float> outL(1024), outR(1024);
    float* ins[2] = {const_cast<float*>(left.data()), const_cast<float*>(right.data())};
    float* outs[2] = {outL.data(), outR.data()};
    std::atomic<bool> stop{false};
    std::thread automation([&] {
        for (unsigned i = 0; !stop.load(); ++i) fx.setParameter(2 + int(i % 14), float(i % 101) / 100.0f);
    });
    rtcheck::Counts total;
    for (int b = 0; b < 200; ++b) {
        rtcheck::RealtimeScope scope;
        fx.fs = b % 2 ? 48000.0f : 96000.0f;
        fx.hostTempo = float(40 + b);
        fx.processReplacing(ins, outs, 1024);
        const rtcheck::Counts c = scope.counts();
        total.allocations += c.allocations;
        total.locks += c.locks;
        total.fileOpens += c.fileOpens;
    }
    stop = true;
    automation.join();
    EXPECT_EQ(total.total(), 0);
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i]));
}

}  // namespace
