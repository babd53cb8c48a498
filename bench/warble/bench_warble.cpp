// warble: CPU seconds per second of stereo 44.1 kHz noise (the time of one
// iteration), with the real-time factor as a rate. Arguments:
//   0..15  each factory program, three notes held (the vocoder program needs them)
//   -1     sine bank at 16384 points, ratio 1, gate -120 dB: the bank's worst case
//   -2     FFT path at 4096 points, ratio 3:2 (the peer comparison's setting)
//   -3     program 0 bypassed: the frames run on underneath, the host hears the input
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "bench/support/second.h"
#include "effects/warble/kernels.h"
#include "effects/warble/pvocpitch.h"
#include "tests/warble/testaccess.h"
#include "tests/support/noise.h"

using namespace warble;

namespace {

using benchsupport::runSecond;
constexpr int kFrames = benchsupport::kSecondFrames;

void setNeutral(pvocpitch& fx, float bands, float sineFft) {
    fx.setParameter(pvocpitch::kPitchShift, 0.5f);
    fx.setParameter(pvocpitch::kOctave, 0.5f);
    fx.setParameter(pvocpitch::kBands, bands);
    fx.setParameter(pvocpitch::kPartialGate, 0.0f);
    fx.setParameter(pvocpitch::kCents, 0.5f);
    fx.setParameter(pvocpitch::kSineFft, sineFft);
    fx.setParameter(pvocpitch::kMidiVocoder, 0.0f);
    fx.setParameter(pvocpitch::kTuning, 0.0f);
}

void BM_Warble(benchmark::State& state) {
    pvocpitch fx(nullptr, pvocpitch::kNumPrograms, pvocpitch::kVstParams);
    const int arg = int(state.range(0));
    if (arg == -3) {
        fx.setProgram(0);
        fx.setBypass(true);
        state.SetLabel("program 0, bypassed");
    } else if (arg >= 0) {
        fx.setProgram(arg);
        char name[kTextScratch] = {};
        fx.getProgramName(name);
        state.SetLabel(name);
        for (int note : {45, 52, 57}) fx.noteOn(note);
    } else if (arg == -1) {
        setNeutral(fx, 1.0f, 1.0f);
        state.SetLabel("sine bank 16384, ratio 1, gate -120 dB");
    } else {
        setNeutral(fx, 0.8f, 0.0f);
        fx.setParameter(pvocpitch::kPitchShift, 0.77f);
        fx.setParameter(pvocpitch::kTuning, 1.0f);
        state.SetLabel("fft path 4096, ratio 3:2");
    }
    std::vector<float> inL = testsignals::noise(kFrames, 1), inR = testsignals::noise(kFrames, 2);
    std::vector<float> outL(kFrames), outR(kFrames);
    runSecond(fx, inL, inR, outL, outR);  // settle size and windows
    for (auto _ : state) {
        runSecond(fx, inL, inR, outL, outR);
        benchmark::DoNotOptimize(outL.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Warble)->DenseRange(-3, pvocpitch::kNumPrograms - 1)->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

// The sine bank at 16384 points, ratio 1, gate -120 dB, with each form of its
// inner loop the processor has (processor::BankLoop: 0 scalar, 1 four lanes,
// 2 AVX2 gathers, 3 AVX2 loads, 4 AVX-512 gathers, 5 AVX-512 loads); the label
// marks the form the effect chose for this processor.
void BM_WarbleBankLoop(benchmark::State& state) {
    const auto loop = processor::BankLoop(state.range(0));
    if (!processor::runsHere(loop)) {
        state.SkipWithError("not on this processor");
        return;
    }
    pvocpitch fx(nullptr, pvocpitch::kNumPrograms, pvocpitch::kVstParams);
    setNeutral(fx, 1.0f, 1.0f);
    TestAccess::bankLoop(fx) = loop;
    if (loop == processor::sineBankLoop(warble::timeBankLoops)) state.SetLabel("chosen here");
    std::vector<float> inL = testsignals::noise(kFrames, 1), inR = testsignals::noise(kFrames, 2);
    std::vector<float> outL(kFrames), outR(kFrames);
    runSecond(fx, inL, inR, outL, outR);
    for (auto _ : state) {
        runSecond(fx, inL, inR, outL, outR);
        benchmark::DoNotOptimize(outL.data());
    }
}
BENCHMARK(BM_WarbleBankLoop)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The timing by which an effect chooses its bank loop: thread CPU time of
// each form on the small probe bank, as counters (nanoseconds; 0 for forms the
// processor lacks), and the choice.
void BM_WarbleBankLoopProbe(benchmark::State& state) {
    processor::BankTimes times{};
    for (auto _ : state) times = warble::timeBankLoops();
    for (int f = 0; f < processor::kBankLoops; ++f)
        state.counters["form" + std::to_string(f)] = double(times[size_t(f)]);
    state.SetLabel("chosen: form " + std::to_string(int(processor::sineBankLoop(warble::timeBankLoops))));
}
BENCHMARK(BM_WarbleBankLoopProbe)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
