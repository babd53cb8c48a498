// grainmill-rtas: what the RTAS adapter (library render call, rate hand-over,
// bypass check, meters) costs over the effect alone. CPU time per second of
// stereo 44.1 kHz noise in 512-sample blocks; goal: adapter / effect at most 1.02.
// Arg: 0 the controls' defaults (256 bands), 1 eight bands (the cheapest
// effect, so the adapter's share is largest), 2 8192 bands with scramble and noise.
// Run with --benchmark_repetitions=N: the fastest repetition stands for a cell.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "rtas/grainmill/grainmill_rtas.h"

namespace {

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

// The control values of a setting: (index, position).
std::vector<std::pair<int32_t, float>> setting(int64_t arg) {
    if (arg == 1) return {{robot::kBands, 0.0f}};
    if (arg == 2) return {{robot::kBands, 1.0f}, {robot::kScramble, 1.0f}, {robot::kPhaseNoise, 0.5f}};
    return {};
}

template <typename Block>
void runSecond(Signal& s, Block&& block) {
    for (int pos = 0; pos < kFrames; pos += kBlock) {
        const int n = std::min(kBlock, kFrames - pos);
        float* ins[2] = {s.inL.data() + pos, s.inR.data() + pos};
        float* outs[2] = {s.outL.data() + pos, s.outR.data() + pos};
        block(ins, outs, n);
    }
}

void BM_Adapter(benchmark::State& state) {
    const RTASDispatch* d = nullptr;
    RTASGroup* g = nullptr;
    rtaslib::newMachOPlugIn(&NewGrainmillGroup, &d, &g);
    RTASHostContext host{nullptr, 44100, 1, nullptr, nullptr};
    int32_t result = 0;
    RTASInstance* in = d->instantiate(g, 1, &host, &result);
    for (auto [index, value] : setting(state.range(0))) d->setControl(in, index, ParamToLong(value));
    Signal s;
    auto block = [&](float** ins, float** outs, int n) { d->render(in, ins, outs, n); };
    runSecond(s, block);  // settle size and windows
    for (auto _ : state) {
        runSecond(s, block);
        benchmark::DoNotOptimize(s.outL.data());
    }
    d->destroy(in);
    rtaslib::closeMachOPlugIn(g);
}

void BM_EffectAlone(benchmark::State& state) {
    robot fx(AdapterHostCallback, robot::kNumPrograms, robot::kNumParams);
    fx.channelMode = 1;
    fx.arrangementSet = true;
    // The adapter's starting values: every control at its default position.
    const float defaults[] = {0, 0, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0.5f};
    for (int i = robot::kBandShift; i <= robot::kGain; ++i) fx.setParameter(i, defaults[i]);
    for (auto [index, value] : setting(state.range(0))) fx.setParameter(index, LongToParam(ParamToLong(value)));
    Signal s;
    auto block = [&](float** ins, float** outs, int n) { fx.processReplacing(ins, outs, n); };
    runSecond(s, block);
    for (auto _ : state) {
        runSecond(s, block);
        benchmark::DoNotOptimize(s.outL.data());
    }
}

BENCHMARK(BM_Adapter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", benchsupport::minimum);
BENCHMARK(BM_EffectAlone)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", benchsupport::minimum);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchsupport::RatioReporter reporter(
        {{"per second of stereo audio, adapter / effect alone (goal: at most 1.02)", "BM_Adapter", "BM_EffectAlone"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
