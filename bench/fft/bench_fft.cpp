// Cost of the real FFT facade against bare FFTW, per size, plus set-up costs.
//
// Per block: RealFft::forward + inverse (aligned buffers, and unaligned ones for the copying path)
// against fftwf_execute of an r2c and a c2r plan made with the same flags on aligned buffers. After
// the usual output a table gives the facade / bare ratio per size. On a shared machine run with
//   --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// so that both sides see the same load; the table then uses the fastest repetition.
// Set-up: the first RealFft of the process (which plans every size) is timed once at start; later
// objects, the naive backend's tables and planning all sizes with bare FFTW are benchmarks.

#include "platform/fft/fft.h"
#include "bench/support/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct FreeFloats {
    void operator()(float* p) const { fft::freeFloats(p); }
};
using Floats = std::unique_ptr<float[], FreeFloats>;

Floats noise(size_t n) {
    Floats p(fft::allocateFloats(n));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (size_t i = 0; i < n; ++i) p[i] = dist(rng);
    return p;
}

int log2Of(int64_t n) { return std::countr_zero(static_cast<uint64_t>(n)); }

void BM_RealFft_ForwardInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int log2n = log2Of(n);
    fft::RealFft fft;
    Floats in = noise(n), spectrum(fft::allocateFloats(n)), out(fft::allocateFloats(n));
    for (auto _ : state) {
        fft.forward(log2n, in.get(), spectrum.get());
        fft.inverse(log2n, spectrum.get(), out.get());
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
}

// Buffers one float off FFTW's alignment: forward and inverse go through the object's scratch.
void BM_RealFft_ForwardInverse_Unaligned(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int log2n = log2Of(n);
    fft::RealFft fft;
    Floats in = noise(n + 1), spectrum(fft::allocateFloats(n + 1)), out(fft::allocateFloats(n + 1));
    for (auto _ : state) {
        fft.forward(log2n, in.get() + 1, spectrum.get() + 1);
        fft.inverse(log2n, spectrum.get() + 1, out.get() + 1);
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
}

// Bare FFTW: the same plan flags as the facade, no repacking, no scaling.
void BM_FftwBare_R2cC2r(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Floats in = noise(n), out(fft::allocateFloats(n)), complex(fft::allocateFloats(n + 2));
    auto* c = reinterpret_cast<fftwf_complex*>(complex.get());
    fftwf_plan r2c = fftwf_plan_dft_r2c_1d(n, in.get(), c, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    fftwf_plan c2r = fftwf_plan_dft_c2r_1d(n, c, out.get(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    for (auto _ : state) {
        fftwf_execute(r2c);
        fftwf_execute(c2r);
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(r2c);
    fftwf_destroy_plan(c2r);
}

using benchsupport::minimum;

BENCHMARK(BM_RealFft_ForwardInverse)->RangeMultiplier(2)->Range(1 << fft::kMinLog2, fft::kMaxSize)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_FftwBare_R2cC2r)->RangeMultiplier(2)->Range(1 << fft::kMinLog2, fft::kMaxSize)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_RealFft_ForwardInverse_Unaligned)->RangeMultiplier(2)->Range(1 << fft::kMinLog2, fft::kMaxSize)
    ->ComputeStatistics("min", minimum);

// ---- Set-up --------------------------------------------------------------------------------------

// An Fftw object once the shared plans exist: scratch allocation only.
void BM_Setup_RealFftObject(benchmark::State& state) {
    for (auto _ : state) {
        fft::RealFft fft;
        benchmark::DoNotOptimize(&fft);
    }
}

// A naive object: sine and cosine tables of kMaxSize doubles.
void BM_Setup_NaiveObject(benchmark::State& state) {
    for (auto _ : state) {
        fft::RealFft fft(fft::Backend::NaiveDft);
        benchmark::DoNotOptimize(&fft);
    }
}

// Planning r2c and c2r for every size with bare FFTW and the facade's flags. FFTW shares twiddle
// tables between live plans, and the facade's plans stay alive, so this is a lower bound of the
// first construction timed at start.
void BM_Setup_FftwPlanAllSizes(benchmark::State& state) {
    Floats real(fft::allocateFloats(fft::kMaxSize)), complex(fft::allocateFloats(fft::kMaxSize + 2));
    auto* c = reinterpret_cast<fftwf_complex*>(complex.get());
    for (auto _ : state) {
        for (int l = fft::kMinLog2; l <= fft::kMaxLog2; ++l) {
            fftwf_destroy_plan(fftwf_plan_dft_r2c_1d(1 << l, real.get(), c, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT));
            fftwf_destroy_plan(fftwf_plan_dft_c2r_1d(1 << l, c, real.get(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT));
        }
    }
}

BENCHMARK(BM_Setup_RealFftObject);
BENCHMARK(BM_Setup_NaiveObject);
BENCHMARK(BM_Setup_FftwPlanAllSizes);

}  // namespace

int main(int argc, char** argv) {
    // The first object of the process makes every plan: that is what a host pays once per process.
    const auto start = std::chrono::steady_clock::now();
    { fft::RealFft first; }
    const std::chrono::duration<double, std::milli> firstMs = std::chrono::steady_clock::now() - start;
    std::printf("first RealFft construction (plans all %d sizes): %.3f ms\n",
                fft::kMaxLog2 - fft::kMinLog2 + 1, firstMs.count());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchsupport::RatioReporter reporter(
        {{"forward+inverse per block, facade / bare FFTW (goal: at most 1.25)", "BM_RealFft_ForwardInverse",
          "BM_FftwBare_R2cC2r"},
         {"unaligned buffers, facade / bare FFTW", "BM_RealFft_ForwardInverse_Unaligned", "BM_FftwBare_R2cC2r"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
