// grainmill-rtas: what the RTAS adapter (library render call, rate hand-over,
// bypass check, meters) costs over the effect alone. CPU time per second of
// stereo 44.1 kHz noise in 512-sample blocks; goal: adapter / effect at most 1.02.
// Arg: 0 the controls' defaults (256 bands), 1 eight bands (the cheapest
// effect, so the adapter's share is largest), 2 8192 bands with scramble and noise.
// Run with --benchmark_repetitions=N: the fastest repetition stands for a cell.
#include "bench/rtas/second.h"
#include "rtas/grainmill/grainmill_rtas.h"

using namespace grainmill;

namespace {

// The control values of a setting: (index, position).
std::vector<std::pair<int32_t, float>> setting(int64_t arg) {
    if (arg == 1) return {{robot::kBands, 0.0f}};
    if (arg == 2) return {{robot::kBands, 1.0f}, {robot::kScramble, 1.0f}, {robot::kPhaseNoise, 0.5f}};
    return {};
}

void BM_Adapter(benchmark::State& state) {
    const RTASDispatch* d = nullptr;
    RTASGroup* g = nullptr;
    rtaslib::newMachOPlugIn(&NewGrainmillGroup, &d, &g);
    RTASHostContext host{nullptr, 44100, 1, nullptr, nullptr};
    int32_t result = 0;
    RTASInstance* in = d->instantiate(g, 1, &host, &result);
    for (auto [index, value] : setting(state.range(0))) d->setControl(in, index, ParamToLong(value));
    rtasbench::timeSeconds(state, [&](float** ins, float** outs, int n) { d->render(in, ins, outs, n); });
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
    rtasbench::timeSeconds(state, [&](float** ins, float** outs, int n) { fx.processReplacing(ins, outs, n); });
}

BENCHMARK(BM_Adapter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", benchsupport::minimum);
BENCHMARK(BM_EffectAlone)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", benchsupport::minimum);

}  // namespace

int main(int argc, char** argv) { return rtasbench::ratioMain(argc, argv); }
