// Bypass in stereo, through the bundles as a host drives them: blocks on an
// audio thread of their own, every other call from the test's thread. Each
// bypassed output is its own input, delayed by exactly the delay the host was
// told, with different signals left and right so a channel that is not moved,
// or is moved from the other side, shows: bypassed from the start, from the
// first sample; switched on mid-stream, once the switch's fade has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/bypassfade.h"
#include "host/plugin.h"
#include "tests/support/bundleprograms.h"
#include "tests/support/noise.h"

using fxhost::Plugin;

namespace {

constexpr int kBlock = 500;  // not a multiple of any hop

// Processes `left`/`right` from `from` to `to` on a thread of its own, into `outL`/`outR`.
void renderOnAudioThread(Plugin& p, const std::vector<float>& left, const std::vector<float>& right,
                         std::vector<float>& outL, std::vector<float>& outR, size_t from, size_t to) {
    std::thread audio([&] {
        for (size_t pos = from; pos < to; pos += kBlock) {
            const int n = int(std::min<size_t>(kBlock, to - pos));
            float* ins[2] = {const_cast<float*>(left.data()) + pos, const_cast<float*>(right.data()) + pos};
            float* outs[2] = {outL.data() + pos, outR.data() + pos};
            p.processBlock(ins, outs, n);
        }
    });
    audio.join();
}

// The first sample at or after `from` where out is not in delayed by `delay` (-1: none).
long firstMismatch(const std::vector<float>& out, const std::vector<float>& in, size_t from, int delay) {
    for (size_t i = from; i < out.size(); ++i)
        if (std::memcmp(&out[i], &in[i - size_t(delay)], sizeof(float)) != 0) return long(i);
    return -1;
}

using bundleprograms::bundlePath;
using bundleprograms::programCount;

// The bundle opened at 44.1 kHz, at `program`, resumed; null when it does not load.
std::unique_ptr<Plugin> openAtProgram(const std::string& path, int program) {
    std::string error;
    auto p = Plugin::load(path, &error);
    EXPECT_TRUE(p) << error;
    if (!p) return p;
    p->setSampleRate(44100.0f);
    p->setBlockSize(kBlock);
    p->open();
    p->setProgram(program);
    p->resume();
    return p;
}

class StereoBypass : public ::testing::TestWithParam<const char*> {};

TEST_P(StereoBypass, EachOutputIsItsOwnInputAtTheToldDelay) {
    const std::string path = bundlePath(GetParam());
    const int programs = programCount(path);
    ASSERT_GT(programs, 0);

    constexpr size_t kPrefix = 2 * 16384;  // processed, so every program's size is applied and told
    constexpr size_t kBypassed = 3 * 16384 + 777;
    const std::vector<float> left = testsignals::noise(kPrefix + kBypassed, 1);
    const std::vector<float> right = testsignals::noise(kPrefix + kBypassed, 2);
    for (int program = 0; program < programs; ++program) {
        SCOPED_TRACE(program);
        auto p = openAtProgram(path, program);
        ASSERT_TRUE(p);
        std::vector<float> outL(left.size(), 0.0f), outR(left.size(), 0.0f);
        renderOnAudioThread(*p, left, right, outL, outR, 0, kPrefix);
        p->program();  // a call from a host thread: the host hears the delay now
        const int delay = p->heardDelay;
        ASSERT_GE(delay, 16);
        ASSERT_LE(delay, 16384);
        p->dispatch(effSetBypass, 0, 1);
        renderOnAudioThread(*p, left, right, outL, outR, kPrefix, left.size());
        // The switch fades from the effect's output to the input at the told
        // delay; from its end on, that input alone.
        const size_t from = kPrefix + size_t(BypassFade::kLength);
        EXPECT_EQ(firstMismatch(outL, left, from, delay), -1) << "left, delay " << delay;
        EXPECT_EQ(firstMismatch(outR, right, from, delay), -1) << "right, delay " << delay;
        EXPECT_EQ(p->heardDelay, delay) << "bypass keeps the delay";
    }
}

std::string bundleName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Bundles, StereoBypass, ::testing::Values("warble-au", "warble-rtas", "grainmill-rtas"),
                         bundleName);

class FixedDelayBypass : public ::testing::TestWithParam<const char*> {};

TEST_P(FixedDelayBypass, ImpulsesComeOutAtTheToldDelayFromTheStartAndAfterEachSwitch) {
    const std::string path = bundlePath(GetParam());
    const int programs = programCount(path);
    ASSERT_GT(programs, 0);

    // Bypassed over [0, 20000) (impulses only), then off, on at 31111 and
    // 52000, off at 41000; noise and impulses from 20000 on.
    constexpr size_t kFrames = 64000;
    const size_t switches[] = {0, 20000, 31111, 41000, 52000, kFrames};
    std::vector<float> left(kFrames, 0.0f), right(kFrames, 0.0f);
    const std::vector<float> noiseL = testsignals::noise(kFrames, 3), noiseR = testsignals::noise(kFrames, 4);
    for (size_t i = 20000; i < kFrames; ++i) {
        left[i] = 0.25f * noiseL[i];
        right[i] = 0.25f * noiseR[i];
    }
    for (size_t at : {size_t(300), size_t(31111 + 10), size_t(52000 + 5)}) left[at] = 1.0f;
    for (size_t at : {size_t(777), size_t(31111 + 600), size_t(52000 + 2000)}) right[at] = -0.5f;

    for (int program = 0; program < programs; ++program) {
        SCOPED_TRACE(program);
        auto p = openAtProgram(path, program);
        ASSERT_TRUE(p);
        const int delay = p->heardDelay;
        ASSERT_EQ(delay, 1024);
        std::vector<float> outL(kFrames, 0.0f), outR(kFrames, 0.0f);
        for (size_t k = 0; k + 1 < std::size(switches); ++k) {
            const bool on = k % 2 == 0;
            p->dispatch(effSetBypass, 0, on ? 1 : 0);
            renderOnAudioThread(*p, left, right, outL, outR, switches[k], switches[k + 1]);
            if (!on) continue;
            SCOPED_TRACE("bypassed from " + std::to_string(switches[k]));
            // Switched on mid-stream, a fade leads in; from the start, none.
            const size_t settled = switches[k] == 0 ? 0 : switches[k] + size_t(BypassFade::kLength);
            for (size_t i = settled; i < switches[k + 1]; ++i) {
                const float l = i >= size_t(delay) ? left[i - size_t(delay)] : 0.0f;
                const float r = i >= size_t(delay) ? right[i - size_t(delay)] : 0.0f;
                ASSERT_EQ(std::memcmp(&outL[i], &l, sizeof(float)), 0) << "left at " << i;
                ASSERT_EQ(std::memcmp(&outR[i], &r, sizeof(float)), 0) << "right at " << i;
            }
        }
        // The impulses, where the host expects them.
        EXPECT_EQ(outL[300 + 1024], 1.0f);
        EXPECT_EQ(outR[777 + 1024], -0.5f);
        EXPECT_EQ(outR[52000 + 2000 + 1024], -0.5f);
        EXPECT_EQ(p->heardDelay, delay) << "bypass keeps the delay";
        EXPECT_EQ(p->ioChangedCalls, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, FixedDelayBypass,
                         ::testing::Values("rondo-au", "rondo-rtas", "tidewarp-au", "tidewarp-rtas"), bundleName);

}  // namespace
