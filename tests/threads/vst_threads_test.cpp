// Every bundle through the VST interface while it processes on an audio
// thread, the way hosts drive plug-ins: MIDI notes, controllers and pitch
// bend before every block on the audio thread; parameter changes and reads,
// texts, program changes, bypass, chunks and the dispatcher calls at which a
// host hears of a changed delay on the host's other thread. The
// thread-sanitizer pass fails on any race these calls reach; every build
// checks what the calls must leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/signals.h"
#include "tests/support/bundles.h"
#include "tests/support/threadrig.h"

using fxhost::Plugin;

namespace {

constexpr int kBlock = 256;
constexpr float kRate = 44100.0f;

std::unique_ptr<Plugin> loadRunning(const std::string& path) {
    std::string error;
    auto p = Plugin::load(path, &error);
    EXPECT_TRUE(p) << error;
    if (!p) return p;
    p->setSampleRate(kRate);
    p->setBlockSize(kBlock);
    p->open();
    p->resume();
    return p;
}

VstMidiEvent midiEvent(int frame, int status, int d1, int d2) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(e);
    e.deltaFrames = frame;
    e.midiData[0] = char(status);
    e.midiData[1] = char(d1 & 0x7F);
    e.midiData[2] = char(d2 & 0x7F);
    return e;
}

// What a host sends before block b: a note on MIDI channel b % 4 and the
// last one's note-off, every controller the effects map (each in turn), and
// a pitch bend.
std::vector<VstMidiEvent> midiBefore(int b) {
    static const int kControllers[] = {1, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 64, 69, 70, 72, 73};
    const int channel = b % 4, note = 36 + (b * 7) % 48;
    std::vector<VstMidiEvent> events = {
        midiEvent(0, 0x80 | ((b + 3) % 4), 36 + ((b - 1) * 7 + 48) % 48, 0),
        midiEvent(1, 0x90 | channel, note, 100),
        midiEvent(kBlock / 2, 0xB0 | channel, kControllers[b % std::size(kControllers)], (b * 37) % 128),
        midiEvent(kBlock - 1, 0xE0, (b * 11) % 128, (b * 5) % 128),
    };
    return events;
}

// Stereo noise with different channels, and outputs, for the audio thread.
struct AudioThread {
    AudioThread() : in(2), out(2, std::vector<float>(kBlock)) { fxhost::makeSignal("noise", 2, kBlock, kRate, in); }
    void block(Plugin& p, int b, bool midi = true) {
        if (midi) p.sendEvents(midiBefore(b));
        float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        p.processBlock(ins, outs, kBlock);
        for (const std::vector<float>& channel : out)
            for (float v : channel) finite = finite && std::isfinite(v);
    }
    std::vector<std::vector<float>> in, out;
    bool finite = true;
};

class AcrossThreads : public ::testing::TestWithParam<std::string> {};

// The host thread walks every parameter (values 0 to 1 in tenths, out of
// step with the indices), reads it back with its texts, switches programs,
// bypass and, where programs are chunks, reads and restores them; every
// dispatcher call is one at which a changed delay is told.
TEST_P(AcrossThreads, ParametersProgramsAndMidiDuringProcessing) {
    auto p = loadRunning(GetParam());
    ASSERT_TRUE(p);
    const int params = p->numParams(), programs = p->numPrograms();
    const bool chunks = p->effect()->flags & effFlagsProgramChunks;
    const std::vector<char> preset = chunks ? p->getChunk(true) : std::vector<char>{};
    AudioThread audio;
    const int calls = threadrig::runAlongside(
        160, [&](int b) { audio.block(*p, b); },
        [&](int c) {
            const int index = c % params;
            p->setParameter(index, float((c * 7) % 11) / 10.0f);
            (void)p->getParameter(index);
            (void)p->paramDisplay(index);
            (void)p->paramName(index);
            if (c % 40 == 39) p->setProgram((c / 40) % programs);
            if (c % 23 == 22) p->dispatch(effSetBypass, 0, (c / 23) % 2);
            if (chunks && c % 29 == 28) (void)p->getChunk(c % 2 == 0);
            if (chunks && c % 97 == 96) p->setChunk(preset, true);
            (void)p->program();
        },
        3 * params);
    EXPECT_GE(calls, 3 * params);
    EXPECT_TRUE(audio.finite);
    EXPECT_EQ(p->ioChangedOnAudioThread, 0) << "a delay change was told from the audio thread";
    // A delay the processing changed is told at the next call from the host.
    (void)p->program();
    EXPECT_EQ(p->heardDelay, p->effect()->initialDelay);
}

INSTANTIATE_TEST_SUITE_P(Bundles, AcrossThreads, ::testing::ValuesIn(testbundles::paths()),
                         [](const auto& info) { return testbundles::testName(info.param); });

// The effects whose delay follows their bands parameter, with that
// parameter's host index: their delay is an FFT of 2 * 2^int(10 v + 3) points.
struct BandsDelay {
    const char* bundle;
    int bandsIndex;
};
const BandsDelay kBandsDelay[] = {{"grainmill-rtas", 4}, {"warble-au", 2}, {"warble-rtas", 4}};

int delayForBands(float v) { return 2 << int(10.0f * v + 3.0f); }

class DelayAcrossThreads : public ::testing::TestWithParam<BandsDelay> {};

// The host thread changes the bands while the audio thread runs hops; the
// host hears of each change only from its own calls, and after the last hop
// it has heard the delay of the last value.
TEST_P(DelayAcrossThreads, ToldOnTheHostThreadAndEndsAtTheLastSize) {
    auto p = loadRunning(std::string(FX_BUNDLE_DIR) + "/" + GetParam().bundle + ".so");
    ASSERT_TRUE(p);
    const int index = GetParam().bandsIndex;
    const float values[] = {0.35f, 0.05f, 0.6f, 0.2f, 0.45f};  // FFTs of 128, 16, 1024, 64 and 256 points
    AudioThread audio;  // without MIDI: controllers would set the bands too
    float last = 0.0f;
    threadrig::runAlongside(
        120, [&](int b) { audio.block(*p, b, false); },
        [&](int c) {
            last = values[c % std::size(values)];
            p->setParameter(index, last);
            (void)p->program();
        },
        int(std::size(values)));
    EXPECT_EQ(p->ioChangedOnAudioThread, 0) << "a delay change was told from the audio thread";
    EXPECT_TRUE(audio.finite);
    // Hops at the last size, then one call from the host.
    threadrig::runAlongside(8, [&](int b) { audio.block(*p, b, false); }, std::vector<std::function<void(int)>>{});
    (void)p->program();
    EXPECT_EQ(p->heardDelay, delayForBands(last)) << "bands " << last;
    EXPECT_EQ(p->ioChangedOnAudioThread, 0);
}

INSTANTIATE_TEST_SUITE_P(Bundles, DelayAcrossThreads, ::testing::ValuesIn(kBandsDelay),
                         [](const auto& info) {
                             std::string name = info.param.bundle;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
