// swirl: cost per stereo frame with every tap on, for the sine and random-ramp
// shapes, blocks of 64 and 1024 frames, at 48 and 96 kHz. "s/frame" is CPU
// time per stereo frame (n: nanoseconds); "x realtime" how many seconds of audio one second of
// one core processes. Set-up (construction) is reported on its own.
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/swirl/swirl.h"
#include "tests/support/noise.h"

using namespace swirl;

namespace {

constexpr int kFrames = 1 << 15;

// Args: shape (0 sine, 1 random), block, rate.
void BM_Swirl(benchmark::State& state) {
    const bool random = state.range(0) != 0;
    const int block = int(state.range(1));
    const float rate = float(state.range(2));
    TarnSwirl fx(nullptr, TarnSwirl::Build::Vst);
    fx.setSampleRate(rate);
    fx.resume();
    fx.setParameter(TarnSwirl::kLfoShape, random ? 0.9f : 0.1f);
    fx.setParameter(TarnSwirl::kLfoFreq, 0.7f);
    fx.setParameter(TarnSwirl::kLfoDepth, 0.8f);
    fx.setParameter(TarnSwirl::kFeedback, 0.5f);
    fx.setParameter(TarnSwirl::kAutoPhase, 0.3f);
    fx.setParameter(TarnSwirl::kLfoPhase, 0.3f);  // the two sides apart
    for (int k = TarnSwirl::kStage2; k <= TarnSwirl::kStage8; ++k) fx.setParameter(k, 1.0f);
    std::vector<float> inL = testsignals::noise(kFrames, 1), inR = testsignals::noise(kFrames, 2);
    std::vector<float> outL(kFrames), outR(kFrames);
    auto pass = [&] {
        for (int pos = 0; pos < kFrames; pos += block) {
            float* ins[2] = {inL.data() + pos, inR.data() + pos};
            float* outs[2] = {outL.data() + pos, outR.data() + pos};
            fx.processReplacing(ins, outs, block);
        }
    };
    pass();
    for (auto _ : state) {
        pass();
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
    }
    const double frames = double(kFrames) * double(state.iterations());
    state.counters["s/frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
    state.SetLabel(random ? "random" : "sine");
}

BENCHMARK(BM_Swirl)
    ->ArgNames({"random", "block", "rate"})
    ->ArgsProduct({{0, 1}, {64, 1024}, {48000, 96000}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

// Construction and the first resume: the LFO tables are shared, built by the first instance.
void BM_SwirlSetUp(benchmark::State& state) {
    for (auto _ : state) {
        TarnSwirl fx(nullptr, TarnSwirl::Build::Vst);
        fx.resume();
        benchmark::DoNotOptimize(&fx);
    }
}
BENCHMARK(BM_SwirlSetUp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
