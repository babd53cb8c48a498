// Two instances of one effect played block by block from the same stereo
// source, each block's output compared bit for bit: for a change that must
// leave the output as it was (work moved between blocks, say).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace lockstep {

// For `seconds` at `rate`, plan(step, block, at, random) says what comes
// before each block (its size at most maxFrames) and play(fx, step, inL, inR,
// outL, outR) plays it; the source is read from `at` on, wrapping.
template <typename Step, typename Fx, typename Plan, typename Play>
void expectSameBlocks(Fx& a, Fx& b, const char* name, double seconds, double rate, unsigned seed,
                      const std::vector<float>& left, const std::vector<float>& right, size_t maxFrames,
                      Plan plan, Play play) {
    std::mt19937 random(seed);
    std::vector<float> aL(maxFrames), aR(maxFrames), bL(maxFrames), bR(maxFrames);
    int64_t at = 0;
    for (int block = 0; at < int64_t(seconds * rate); ++block) {
        Step step;
        plan(step, block, at, random);
        ASSERT_LE(size_t(step.frames), maxFrames);
        const size_t from = size_t(at) % (left.size() - maxFrames);
        play(a, step, left.data() + from, right.data() + from, aL.data(), aR.data());
        play(b, step, left.data() + from, right.data() + from, bL.data(), bR.data());
        ASSERT_EQ(std::memcmp(aL.data(), bL.data(), sizeof(float) * size_t(step.frames)), 0)
            << name << ", block " << block << " at " << at;
        ASSERT_EQ(std::memcmp(aR.data(), bR.data(), sizeof(float) * size_t(step.frames)), 0)
            << name << ", block " << block << " at " << at;
        at += step.frames;
    }
}

}  // namespace lockstep
