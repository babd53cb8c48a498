// grainmill tells the host the delay it really has, N samples for an FFT of N
// points, whatever the program, and keeps it when bypassed. Driven through its
// bundle with host threads as a real host has them: blocks on an audio thread,
// every other call from the test's own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "effects/grainmill/robot.h"
#include "host/plugin.h"

using namespace grainmill;

using fxhost::Plugin;

namespace {

constexpr int kBlock = 256;

std::unique_ptr<Plugin> loadGrainmill() {
    std::string error;
    auto p = Plugin::load(FX_GRAINMILL_BUNDLE, &error);
    EXPECT_TRUE(p) << error;
    if (!p) return p;
    p->setSampleRate(44100.0f);
    p->setBlockSize(kBlock);
    p->open();
    p->resume();
    return p;
}

// Stereo processing on a thread of its own, in host blocks: `in` on the left,
// silence on the right. Returns the left output; the right must stay silent.
std::vector<float> renderOnAudioThread(Plugin& p, const std::vector<float>& in) {
    std::vector<float> silence(in.size(), 0.0f), out(in.size()), outR(in.size());
    std::thread audio([&] {
        for (size_t pos = 0; pos < in.size(); pos += kBlock) {
            const int n = int(std::min<size_t>(kBlock, in.size() - pos));
            float* ins[2] = {const_cast<float*>(in.data()) + pos, silence.data() + pos};
            float* outs[2] = {out.data() + pos, outR.data() + pos};
            p.processBlock(ins, outs, n);
        }
    });
    audio.join();
    EXPECT_EQ(*std::max_element(outR.begin(), outR.end()), 0.0f) << "the left input leaked to the right";
    return out;
}

size_t loudest(const std::vector<float>& v) {
    return size_t(std::max_element(v.begin(), v.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                  v.begin());
}

class GrainmillDelay : public ::testing::TestWithParam<int> {};

TEST_P(GrainmillDelay, ImpulseComesOutAtTheDelayTheHostWasTold) {
    const int program = GetParam();
    auto p = loadGrainmill();
    ASSERT_TRUE(p);
    p->setProgram(program);
    // The factory sounds move phases on purpose, which spreads an impulse over a
    // frame; with them neutral the frames pass it whole. The bands value, which
    // alone decides N, stays the program's.
    const float neutral[][2] = {{robot::kBandShift, 0.5f}, {robot::kPhaseShift, 0.5f}, {robot::kPhaseNull, 0.0f},
                                {robot::kScramble, 0.0f},  {robot::kPhaseNoise, 0.0f}, {robot::kGain, 0.5f}};
    for (const auto& [index, value] : neutral) p->setParameter(int(index), value);
    const int n = 2 * (1 << int(10.0f * p->getParameter(robot::kBands) + 3.0f));

    renderOnAudioThread(*p, std::vector<float>(kBlock, 0.0f));  // hops at the program's size
    p->program();                                                // a host-thread call: the host hears now
    EXPECT_EQ(p->heardDelay, n) << "program " << program;
    EXPECT_EQ(p->effect()->initialDelay, n);

    // Through the frames, around them, and through them again: the same delay.
    // The impulse comes out after each switch's fade.
    const int at = BypassFade::kLength + 100;
    std::vector<float> impulse(size_t(at + 3 * n + kBlock), 0.0f);
    impulse[at] = 1.0f;
    for (bool bypass : {false, true, false}) {
        p->dispatch(effSetBypass, 0, bypass ? 1 : 0);
        const std::vector<float> out = renderOnAudioThread(*p, impulse);
        ASSERT_EQ(loudest(out), size_t(at + p->heardDelay)) << "program " << program << ", bypass " << bypass;
        // Bypass copies; the frames pass an impulse at the overlap-add gain of the
        // scaled Blackman windows, which ripples most at N = 16 (about 6 %).
        EXPECT_NEAR(out[size_t(at + n)], 1.0f, bypass ? 0.0f : 0.08f) << "program " << program;
    }
    EXPECT_EQ(p->heardDelay, n);
}

INSTANTIATE_TEST_SUITE_P(FactoryPrograms, GrainmillDelay, ::testing::Range(0, robot::kNumPrograms));

TEST(GrainmillDelayChange, ToldAfterTheHopThatChangesTheSizeNeverFromTheAudioThread) {
    auto p = loadGrainmill();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->heardDelay, 512) << "program 0's size, told at load";
    const int before = p->ioChangedCalls;
    p->setParameter(robot::kBands, 1.0f);  // 8192 bands
    EXPECT_EQ(p->heardDelay, 512) << "setParameter is no dispatcher call: nothing told yet";
    std::thread::id told;
    renderOnAudioThread(*p, std::vector<float>(kBlock, 0.0f));
    EXPECT_EQ(p->ioChangedCalls, before) << "not told from inside processing";
    p->dispatch(effEditIdle);
    EXPECT_EQ(p->ioChangedCalls, before + 1);
    EXPECT_EQ(p->heardDelay, 16384);
    p->dispatch(effEditIdle);
    EXPECT_EQ(p->ioChangedCalls, before + 1) << "told once";
}

// A program change from a host thread, after processing ran on the audio
// thread, tells the new program's size before the call returns: a host that
// reads the delay right after changing programs (Ardour does) is never one
// program behind.
TEST(GrainmillDelayChange, ProgramChangeIsToldBeforeTheCallReturns) {
    auto p = loadGrainmill();
    ASSERT_TRUE(p);
    renderOnAudioThread(*p, std::vector<float>(kBlock, 0.0f));
    for (int program : {4, 5, 14, 9}) {  // 8192, 128, 8 and 8192 bands
        SCOPED_TRACE(program);
        p->setProgram(program);
        robot fx(nullptr, robot::kNumPrograms, robot::kNumParams);
        fx.setProgram(program);
        EXPECT_EQ(p->heardDelay, 2 * robot::bandsFor(fx.getParameter(robot::kBands)));
    }
}

// A size change leaves nothing of the size before it, down or up: silence
// after a loud tone comes out as exact zeros once the delay the host was told
// and one hop of the size in use (the longest the change waits to apply) have
// passed. The tone's partials at fs/16 and fs/8 lie on the bins that become the
// top bins of 2048 and 4096 points.
TEST(GrainmillDelayChange, SilenceAfterASizeChangeIsExactlyZero) {
    const float pi = 3.14159265f;
    std::vector<float> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * (std::sin(2.0f * pi * float(i % 16) / 16.0f) + std::sin(2.0f * pi * float(i % 8) / 8.0f));
    const std::vector<float> silence(44100, 0.0f);
    // Bands values: 1.0 gives 16384 points, 0.7 gives 2048, 0.8 gives 4096.
    struct Step { float bands; const std::vector<float>* in; };
    const Step steps[] = {{1.0f, &tone}, {0.7f, &silence}, {1.0f, &tone}, {0.7f, &tone}, {0.8f, &silence}};
    for (int program : {8, 0}) {  // CycleSpin (phase noise), Ring Down (phase offset)
        auto p = loadGrainmill();
        ASSERT_TRUE(p);
        p->setProgram(program);
        for (const Step& step : steps) {
            p->dispatch(effEditIdle);
            const int hop = p->heardDelay / 8;  // N/8 at every size after the first hop
            p->setParameter(robot::kBands, step.bands);
            p->dispatch(effEditIdle);
            ASSERT_EQ(p->heardDelay, 2 * robot::bandsFor(step.bands));
            const std::vector<float> out = renderOnAudioThread(*p, *step.in);
            if (step.in != &silence) continue;
            const size_t quiet = size_t(p->heardDelay + hop);
            EXPECT_EQ(std::count(out.begin() + long(quiet), out.end(), 0.0f), long(out.size() - quiet))
                << "program " << program << ", " << p->heardDelay << " points, from " << quiet << ": " << out[quiet];
        }
    }
}

}  // namespace
