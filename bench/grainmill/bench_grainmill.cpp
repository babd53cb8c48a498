// grainmill: CPU seconds per second of stereo 44.1 kHz noise, for every
// factory program and for 8192 bands with scramble and phase noise on. The
// time of one iteration is what one second of audio costs.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/support/second.h"
#include "effects/grainmill/robot.h"

using namespace grainmill;

namespace {

using benchsupport::runSecond;
constexpr int kFrames = benchsupport::kSecondFrames;

// Arg: factory program, -1 for 8192 bands with scramble and noise, or -2 for
// program 0 bypassed (the frames run on underneath, the host hears the input).
void BM_Grainmill(benchmark::State& state) {
    robot fx(nullptr, robot::kNumPrograms, robot::kNumParams);
    const int program = int(state.range(0));
    if (program == -2) {
        fx.setProgram(0);
        fx.setBypass(true);
        state.SetLabel("program 0, bypassed");
    } else if (program >= 0) {
        fx.setProgram(program);
        char name[kTextScratch] = {};
        fx.getProgramName(name);
        state.SetLabel(name);
    } else {
        fx.setParameter(robot::kBands, 1.0f);
        fx.setParameter(robot::kScramble, 1.0f);
        fx.setParameter(robot::kPhaseNoise, 0.5f);
        state.SetLabel("8192 bands, scramble, noise");
    }
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        inL[size_t(i)] = d(rng);
        inR[size_t(i)] = d(rng);
    }
    runSecond(fx, inL, inR, outL, outR);  // settle size and windows
    for (auto _ : state) {
        runSecond(fx, inL, inR, outL, outR);
        benchmark::DoNotOptimize(outL.data());
    }
}

BENCHMARK(BM_Grainmill)->DenseRange(-2, robot::kNumPrograms - 1)->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
