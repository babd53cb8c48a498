// Bypass in stereo, through the bundles of the effects that run the engine's
// own hop cycle (warble and grainmill), as a host drives them: blocks on an
// audio thread of their own, every other call from the test's thread. Each
// bypassed output is its own input, delayed by exactly the delay the host was
// told, with different signals left and right so a channel that is not moved,
// or is moved from the other side, shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin.h"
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

class StereoBypass : public ::testing::TestWithParam<const char*> {};

TEST_P(StereoBypass, EachOutputIsItsOwnInputAtTheToldDelay) {
    const std::string path = std::string(FX_BUNDLE_DIR) + "/" + GetParam() + ".so";
    std::string error;
    auto probe = Plugin::load(path, &error);
    ASSERT_TRUE(probe) << error;
    const int programs = probe->numPrograms();
    probe.reset();
    ASSERT_GT(programs, 0);

    constexpr size_t kPrefix = 2 * 16384;  // processed, so every program's size is applied and told
    constexpr size_t kBypassed = 3 * 16384 + 777;
    const std::vector<float> left = testsignals::noise(kPrefix + kBypassed, 1);
    const std::vector<float> right = testsignals::noise(kPrefix + kBypassed, 2);
    for (int program = 0; program < programs; ++program) {
        SCOPED_TRACE(program);
        auto p = Plugin::load(path, &error);
        ASSERT_TRUE(p) << error;
        p->setSampleRate(44100.0f);
        p->setBlockSize(kBlock);
        p->open();
        p->setProgram(program);
        p->resume();
        std::vector<float> outL(left.size(), 0.0f), outR(left.size(), 0.0f);
        renderOnAudioThread(*p, left, right, outL, outR, 0, kPrefix);
        p->program();  // a call from a host thread: the host hears the delay now
        const int delay = p->heardDelay;
        ASSERT_GE(delay, 16);
        ASSERT_LE(delay, 16384);
        p->dispatch(effSetBypass, 0, 1);
        renderOnAudioThread(*p, left, right, outL, outR, kPrefix, left.size());
        // The hop under way when bypass came still ends with transformed output;
        // one whole frame later everything comes around the frames.
        const size_t from = kPrefix + size_t(delay);
        EXPECT_EQ(firstMismatch(outL, left, from, delay), -1) << "left, delay " << delay;
        EXPECT_EQ(firstMismatch(outR, right, from, delay), -1) << "right, delay " << delay;
        EXPECT_EQ(p->heardDelay, delay) << "bypass keeps the delay";
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, StereoBypass, ::testing::Values("warble-au", "warble-rtas", "grainmill-rtas"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
