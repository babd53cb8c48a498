// What the adapter benchmarks share: one second of stereo 44.1 kHz noise
// rendered in 512-sample blocks, timed per iteration, and a main that prints
// adapter / effect alone per argument.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/support/ratio_reporter.h"

namespace rtasbench {

constexpr int kFrames = 44100;
constexpr int kBlock = 512;

struct Signal {
    std::vector<float> inL, inR, outL, outR;
    Signal() : inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (int i = 0; i < kFrames; ++i) {
            inL[size_t(i)] = d(rng);
            inR[size_t(i)] = d(rng);
        }
    }
};

template <typename Block>
void runSecond(Signal& s, Block&& block) {
    for (int pos = 0; pos < kFrames; pos += kBlock) {
        const int n = std::min(kBlock, kFrames - pos);
        float* ins[2] = {s.inL.data() + pos, s.inR.data() + pos};
        float* outs[2] = {s.outL.data() + pos, s.outR.data() + pos};
        block(ins, outs, n);
    }
}

// One second first, to settle sizes and windows; then one second per iteration.
template <typename Block>
void timeSeconds(benchmark::State& state, Block&& block) {
    Signal s;
    runSecond(s, block);
    for (auto _ : state) {
        runSecond(s, block);
        benchmark::DoNotOptimize(s.outL.data());
    }
}

// Runs BM_Adapter and BM_EffectAlone and prints their ratio per argument.
inline int ratioMain(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchsupport::RatioReporter reporter(
        {{"per second of stereo audio, adapter / effect alone (goal: at most 1.02)", "BM_Adapter", "BM_EffectAlone"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace rtasbench
