// Cost of the pass-through engine per second of stereo 44.1 kHz audio at
// hop N/8, against the FFT work of the same number of transforms. The time of
// one iteration is the CPU time one second of audio costs.
#include <benchmark/benchmark.h>

#include <bit>
#include <random>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "engine/polarmath.h"
#include "engine/spect.h"
#include "tests/support/noise.h"

namespace {

constexpr int kFrames = 44100;
constexpr int kBlock = 512;

class PassEngine : public spect {
public:
    explicit PassEngine(int n) : spect(nullptr, 1, 1, 2, true) {
        overlapShift = 3;
        setFFTSize(n);
        ++constructionStage;
    }
};

void BM_EnginePassThrough(benchmark::State& state) {
    PassEngine fx(int(state.range(0)));
    std::vector<float> inL = testsignals::noise(kFrames, 1), inR = testsignals::noise(kFrames, 2), outL(kFrames), outR(kFrames);
    for (auto _ : state) {
        for (int pos = 0; pos < kFrames; pos += kBlock) {
            const int n = std::min(kBlock, kFrames - pos);
            float* ins[2] = {inL.data() + pos, inR.data() + pos};
            float* outs[2] = {outL.data() + pos, outR.data() + pos};
            fx.processReplacing(ins, outs, n);
        }
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetLabel("one second of stereo audio per iteration");
}

// The transforms the engine runs in one second: a forward and an inverse per
// hop and channel.
void BM_FftWork(benchmark::State& state) {
    const int n = int(state.range(0));
    const int log2n = std::countr_zero(unsigned(n));
    const int hops = (kFrames + n / 8 - 1) / (n / 8);
    fft::RealFft fft;
    float* frame = fft::allocateFloats(size_t(n));
    float* spectrum = fft::allocateFloats(size_t(n));
    std::vector<float> src = testsignals::noise(size_t(n), 3);
    std::copy(src.begin(), src.end(), frame);
    for (auto _ : state) {
        for (int h = 0; h < 2 * hops; ++h) {
            fft.forward(log2n, frame, spectrum);
            fft.inverse(log2n, spectrum, frame);
            frame[0] = src[0];  // keep the values bounded
        }
        benchmark::DoNotOptimize(frame);
    }
    fft::freeFloats(frame);
    fft::freeFloats(spectrum);
}

void BM_EngineConstruction(benchmark::State& state) {
    PassEngine warm(1024);  // shared plans exist already
    for (auto _ : state) {
        PassEngine fx(1024);
        benchmark::DoNotOptimize(&fx);
    }
}

// One frame of 4096 points to magnitude/phase and back: arg 1 the vector
// kernels (where the processor has them), 0 the scalar code.
void BM_PolarRoundTrip(benchmark::State& state) {
    constexpr int n = 4096;
    const bool vector = state.range(0) != 0;
    std::vector<float> spectrum = testsignals::noise(n, 3), polar(n + 2), back(n);
    for (auto _ : state) {
        if (vector) {
            polarmath::cartToPolar(spectrum.data(), n, n / 2 + 1, polar.data());
            polarmath::polarToCart(polar.data(), n, back.data());
        } else {
            polarmath::cartToPolarScalar(spectrum.data(), n, n / 2 + 1, polar.data());
            polarmath::polarToCartScalar(polar.data(), n, back.data());
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetLabel(vector && polarmath::vectorised() ? "vector kernels" : "scalar code");
}

BENCHMARK(BM_EnginePassThrough)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", benchsupport::minimum);
BENCHMARK(BM_FftWork)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", benchsupport::minimum);
BENCHMARK(BM_PolarRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineConstruction)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchsupport::RatioReporter reporter({{"engine / FFT work per second of stereo audio (goal: at most 1.5)",
                                           "BM_EnginePassThrough", "BM_FftWork"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
