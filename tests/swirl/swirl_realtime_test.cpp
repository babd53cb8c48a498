// swirl on the audio thread: no allocation, lock or file access, for both
// bundles at their heaviest settings, with MIDI, tempo and parameter changes
// arriving while blocks are processed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "effects/swirl/swirl.h"
#include "host/plugin.h"
#include "tests/support/noise.h"
#include "tests/support/rtcheck.h"

using namespace swirl;

namespace {

using SetParameter = std::function<void(int, float)>;  // by parameter, counted from the build's first

// Every tap, full feedback, depth and auto phase, tempo lock on.
void heaviest(const SetParameter& set, float shape) {
    const float values[] = {1.0f, 1.0f, 1.0f, 1.0f, shape, 0.0f, 0.2f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    for (int k = 0; k < TarnSwirl::kNumParams; ++k) set(k, values[k]);
}

// Another thread automating every parameter for as long as it lives, as a host's UI thread would.
class Automation {
public:
    explicit Automation(SetParameter set)
        : thread_([this, set] {
              for (unsigned i = 0; !stop_.load(); ++i) set(int(i % TarnSwirl::kNumParams), float(i % 101) / 100.0f);
          }) {}
    ~Automation() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Stereo noise blocks of up to 1024 frames and what the audio thread did while processing them.
struct Blocks {
    std::vector<float> left = testsignals::noise(1024, 1), right = testsignals::noise(1024, 2);
    std::vector<float> outL = std::vector<float>(1024), outR = std::vector<float>(1024);
    float* ins[2] = {left.data(), right.data()};
    float* outs[2] = {outL.data(), outR.data()};
    rtcheck::Counts seen;

    template <typename Process>
    void run(Process process) {
        rtcheck::RealtimeScope scope;
        process();
        const rtcheck::Counts c = scope.counts();
        seen.allocations += c.allocations;
        seen.locks += c.locks;
        seen.fileOpens += c.fileOpens;
    }
    bool finite() const {
        for (size_t i = 0; i < outL.size(); ++i)
            if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) return false;
        return true;
    }
};

void expectNothingSeen(const Blocks& blocks, float shape) {
    EXPECT_EQ(blocks.seen.allocations, 0) << "shape " << shape;
    EXPECT_EQ(blocks.seen.locks, 0) << "shape " << shape;
    EXPECT_EQ(blocks.seen.fileOpens, 0) << "shape " << shape;
    EXPECT_TRUE(blocks.finite()) << "shape " << shape;
}

// The random-ramp LFO must not use the C library's rand, which locks: the check sees it.
TEST(SwirlRealtimeCheck, SeesTheLibrarysRandomGenerator) {
    if (!rtcheck::available()) GTEST_SKIP() << "sanitizer build owns the allocator";
    rtcheck::RealtimeScope scope;
    (void)std::rand();
    EXPECT_EQ(scope.counts().locks, 1);
}

class SwirlRealtime : public ::testing::TestWithParam<std::string> {};

TEST_P(SwirlRealtime, BundleAudioPathAllocatesLocksAndOpensNothing) {
    if (!rtcheck::available()) GTEST_SKIP() << "sanitizer build owns the allocator";
    std::string error;
    auto p = fxhost::Plugin::load(std::string(FX_BUNDLE_DIR) + "/" + GetParam(), &error);
    ASSERT_TRUE(p) << error;
    const int base = p->numParams() == 16 ? 2 : 0;
    const SetParameter set = [&](int k, float v) { p->setParameter(base + k, v); };
    p->open();
    p->setSampleRate(96000.0f);
    p->setBlockSize(1024);
    p->resume();
    std::vector<VstMidiEvent> events(3);
    for (VstMidiEvent& e : events) {
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        e.midiData[0] = char(0xB0);
    }
    for (float shape : {0.1f, 0.5f, 0.9f}) {
        heaviest(set, shape);
        Blocks blocks;
        Automation automation(set);
        for (int b = 0; b < 200; ++b) {
            p->transport.tempo = 60.0 + b;  // the tempo moves every block, and is sometimes missing
            p->transport.provideTime = b % 17 != 0;
            for (size_t i = 0; i < events.size(); ++i) {
                events[i].deltaFrames = int(i) * 300;
                events[i].midiData[1] = char(10 + (b + int(i)) % 12);
                events[i].midiData[2] = char((b * 37) & 0x7F);
            }
            blocks.run([&] {
                p->sendEvents(events);
                p->processBlock(blocks.ins, blocks.outs, b % 5 == 0 ? 64 : 1024);
            });
        }
        expectNothingSeen(blocks, shape);
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, SwirlRealtime, ::testing::Values("swirl-au.so", "swirl-rtas.so"),
                         [](const auto& info) { return info.param == "swirl-au.so" ? "au" : "rtas"; });

// The RTAS build as its adapter drives it: rate and tempo written before every block.
TEST(SwirlRealtimeRtas, FieldsWrittenFromOutsideDuringProcessing) {
    if (!rtcheck::available()) GTEST_SKIP() << "sanitizer build owns the allocator";
    TarnSwirl fx(nullptr, TarnSwirl::Build::Rtas);
    fx.stereo = 1;
    fx.arrangementSet = true;
    const SetParameter set = [&](int k, float v) { fx.setParameter(fx.base() + k, v); };
    for (float shape : {0.1f, 0.9f}) {
        heaviest(set, shape);
        Blocks blocks;
        Automation automation(set);
        for (int b = 0; b < 200; ++b)
            blocks.run([&] {
                fx.fs = b % 2 ? 48000.0f : 96000.0f;
                fx.hostTempo = float(40 + b);
                fx.processReplacing(blocks.ins, blocks.outs, 1024);
            });
        expectNothingSeen(blocks, shape);
    }
}

}  // namespace
