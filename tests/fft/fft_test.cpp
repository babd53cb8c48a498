// Real FFT facade: layout and scaling against known transforms, the FFTW backend against the naive
// double-precision DFT at every size, round trips, buffer aliasing and alignment, size clamping and
// concurrent first use.

#include "platform/fft/fft.h"
#include "tests/support/noise.h"

#include <gtest/gtest.h>

#include <barrier>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using fft::Backend;
using fft::RealFft;

struct FreeFloats {
    void operator()(float* p) const { fft::freeFloats(p); }
};
using Floats = std::unique_ptr<float[], FreeFloats>;

Floats makeFloats(size_t n) { return Floats(fft::allocateFloats(n)); }

// ||got - want||_2 / ||want||_2, accumulated in double.
double relativeError(const float* got, const std::vector<double>& want) {
    double err = 0.0, norm = 0.0;
    for (size_t i = 0; i < want.size(); ++i) {
        err += (got[i] - want[i]) * (got[i] - want[i]);
        norm += want[i] * want[i];
    }
    return std::sqrt(err / norm);
}

double relativeError(const float* got, const float* want, int n) {
    return relativeError(got, std::vector<double>(want, want + n));
}

// Error bound of a float FFT: each of the log2 N butterfly stages adds at most a few units of
// rounding (twiddle error plus a complex multiply-add) to the relative L2 error, and the result is
// rounded to float once more; 4 epsilon per stage covers the standard worst-case bound (about
// 3.4 epsilon per stage) with margin. A wrong bin or sign shows up as an error of order
// 1/sqrt(N) >= 1/128, far above this.
double fftTolerance(int log2n) {
    return 4.0 * std::numeric_limits<float>::epsilon() * (log2n + 1);
}

std::string backendName(Backend b) { return b == Backend::Fftw ? "Fftw" : "Naive"; }

// ---- Layout and scaling against transforms known in closed form, for both backends ----------------

class KnownTransforms : public ::testing::TestWithParam<std::tuple<Backend, int>> {};

// Forward of signals whose DFT is known: the packed output must match it exactly up to rounding.
// This pins down the layout (where DC, Nyquist, Re and Im sit), the factor 2 and the sign of Im.
TEST_P(KnownTransforms, ForwardOfSignalsWithKnownSpectra) {
    const auto [backend, log2n] = GetParam();
    const int n = 1 << log2n;
    const int half = n / 2;
    const int k0 = half / 2 + 1;  // a bin inside the band, away from the ends
    const double w = 2.0 * std::numbers::pi * k0 / n;

    struct Case {
        const char* name;
        double (*signal)(int i, double w);
        void (*expect)(std::vector<double>& out, int n, int k0);
    };
    const Case cases[] = {
        // N ones: X[0] = N, all else 0 -> 2N at position 0 and zeros elsewhere.
        {"ones", [](int, double) { return 1.0; },
         [](std::vector<double>& o, int n, int) { o[0] = 2.0 * n; }},
        // cos(w i): X[k0] = N/2 -> position k0 holds N.
        {"cosine", [](int i, double w) { return std::cos(w * i); },
         [](std::vector<double>& o, int n, int k0) { o[k0] = n; }},
        // sin(w i): X[k0] = -i N/2 -> position N - k0 holds -N.
        {"sine", [](int i, double w) { return std::sin(w * i); },
         [](std::vector<double>& o, int n, int k0) { o[n - k0] = -n; }},
        // (-1)^i: X[N/2] = N -> Nyquist position N/2 holds 2N.
        {"alternating", [](int i, double) { return (i & 1) ? -1.0 : 1.0; },
         [](std::vector<double>& o, int n, int) { o[n / 2] = 2.0 * n; }},
    };

    RealFft fft(backend);
    Floats in = makeFloats(n), out = makeFloats(n);
    for (const Case& c : cases) {
        for (int i = 0; i < n; ++i) in[i] = static_cast<float>(c.signal(i, w));
        std::vector<double> want(n, 0.0);
        c.expect(want, n, k0);
        fft.forward(log2n, in.get(), out.get());
        EXPECT_LE(relativeError(out.get(), want), fftTolerance(log2n)) << c.name;
    }
}

// Inverse of single packed values: each must give the cosine or sine term of the contract.
TEST_P(KnownTransforms, InverseOfSingleBins) {
    const auto [backend, log2n] = GetParam();
    const int n = 1 << log2n;
    const int half = n / 2;
    const int k0 = half / 2 + 1;
    const double w = 2.0 * std::numbers::pi * k0 / n;

    struct Case {
        const char* name;
        int position;
        double (*sample)(int i, double w);
    };
    const Case cases[] = {
        {"dc", 0, [](int, double) { return 1.0; }},
        {"nyquist", half, [](int i, double) { return (i & 1) ? -1.0 : 1.0; }},
        {"real part", k0, [](int i, double w) { return 2.0 * std::cos(w * i); }},
        {"imaginary part", n - k0, [](int i, double w) { return -2.0 * std::sin(w * i); }},
    };

    RealFft fft(backend);
    Floats in = makeFloats(n), out = makeFloats(n);
    for (const Case& c : cases) {
        std::memset(in.get(), 0, sizeof(float) * n);
        in[c.position] = 1.0f;
        std::vector<double> want(n);
        for (int i = 0; i < n; ++i) want[i] = c.sample(i, w);
        fft.inverse(log2n, in.get(), out.get());
        EXPECT_LE(relativeError(out.get(), want), fftTolerance(log2n)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllSizes, KnownTransforms,
    ::testing::Combine(::testing::Values(Backend::Fftw, Backend::NaiveDft),
                       ::testing::Range(fft::kMinLog2, fft::kMaxLog2 + 1)),
    [](const auto& info) {
        return backendName(std::get<0>(info.param)) + "_N" + std::to_string(1 << std::get<1>(info.param));
    });

// ---- FFTW against the naive DFT, every size --------------------------------------------------------

class FftwVersusNaive : public ::testing::TestWithParam<int> {
protected:
    // One naive object for the suite: its tables are the expensive part of construction.
    static void SetUpTestSuite() { naive_ = new RealFft(Backend::NaiveDft); }
    static void TearDownTestSuite() {
        delete naive_;
        naive_ = nullptr;
    }
    static RealFft* naive_;
    RealFft fftw_{Backend::Fftw};
};
RealFft* FftwVersusNaive::naive_ = nullptr;

TEST_P(FftwVersusNaive, Forward) {
    const int log2n = GetParam();
    const int n = 1 << log2n;
    const std::vector<float> x = testsignals::noise(n, 1u + log2n);
    Floats got = makeFloats(n), want = makeFloats(n);
    fftw_.forward(log2n, x.data(), got.get());
    naive_->forward(log2n, x.data(), want.get());
    EXPECT_LE(relativeError(got.get(), want.get(), n), fftTolerance(log2n));
}

TEST_P(FftwVersusNaive, Inverse) {
    const int log2n = GetParam();
    const int n = 1 << log2n;
    const std::vector<float> spectrum = testsignals::noise(n, 100u + log2n);  // any N floats are a valid spectrum
    Floats got = makeFloats(n), want = makeFloats(n);
    fftw_.inverse(log2n, spectrum.data(), got.get());
    naive_->inverse(log2n, spectrum.data(), want.get());
    EXPECT_LE(relativeError(got.get(), want.get(), n), fftTolerance(log2n));
}

// Forward then inverse returns 2N times the input. Two transforms, so twice the per-transform bound.
TEST_P(FftwVersusNaive, RoundTripGivesTwoNTimesInput) {
    const int log2n = GetParam();
    const int n = 1 << log2n;
    const std::vector<float> x = testsignals::noise(n, 200u + log2n);
    Floats buffer = makeFloats(n);
    fftw_.forward(log2n, x.data(), buffer.get());
    fftw_.inverse(log2n, buffer.get(), buffer.get());
    std::vector<double> want(x.begin(), x.end());
    for (double& v : want) v *= 2.0 * n;
    EXPECT_LE(relativeError(buffer.get(), want), 2.0 * fftTolerance(log2n));
}

INSTANTIATE_TEST_SUITE_P(AllSizes, FftwVersusNaive, ::testing::Range(fft::kMinLog2, fft::kMaxLog2 + 1),
                         [](const auto& info) { return "N" + std::to_string(1 << info.param); });

// ---- Buffers: aliasing, alignment, input left alone ------------------------------------------------
//
// The same object on the same values must give bit-identical results whatever the pointers: the
// FFTW backend runs the same plan on the caller's array or on its aligned copy, and the naive
// backend's arithmetic does not depend on where the values are.

class Buffers : public ::testing::TestWithParam<std::tuple<Backend, int>> {};

TEST_P(Buffers, AliasedAndUnalignedGiveSameResultsAndKeepInput) {
    const auto [backend, log2n] = GetParam();
    const int n = 1 << log2n;
    RealFft fft(backend);
    const std::vector<float> x = testsignals::noise(n, 300u + log2n);

    // Reference from separate, aligned buffers.
    Floats in = makeFloats(n), spectrum = makeFloats(n), samples = makeFloats(n);
    std::memcpy(in.get(), x.data(), sizeof(float) * n);
    fft.forward(log2n, in.get(), spectrum.get());
    EXPECT_EQ(0, std::memcmp(in.get(), x.data(), sizeof(float) * n)) << "forward wrote its input";
    const std::vector<float> spectrumCopy(spectrum.get(), spectrum.get() + n);
    fft.inverse(log2n, spectrum.get(), samples.get());
    EXPECT_EQ(0, std::memcmp(spectrum.get(), spectrumCopy.data(), sizeof(float) * n)) << "inverse wrote its input";

    auto expectSame = [n](const float* got, const float* want, const std::string& what) {
        EXPECT_EQ(0, std::memcmp(got, want, sizeof(float) * n)) << what;
    };

    // In place.
    Floats work = makeFloats(n);
    std::memcpy(work.get(), x.data(), sizeof(float) * n);
    fft.forward(log2n, work.get(), work.get());
    expectSame(work.get(), spectrum.get(), "forward in place");
    fft.inverse(log2n, work.get(), work.get());
    expectSame(work.get(), samples.get(), "inverse in place");

    // Offsets in floats from an aligned base, on the input and output side separately: 1..3 break
    // FFTW's 16-byte alignment, 4 and 8 keep it without being 32- or 64-byte aligned.
    Floats a = makeFloats(n + 16), b = makeFloats(n + 16);
    for (int inOffset : {0, 1, 2, 3, 4, 8}) {
        for (int outOffset : {0, 1, 3, 4}) {
            const std::string where = " in+" + std::to_string(inOffset) + " out+" + std::to_string(outOffset);
            float* src = a.get() + inOffset;
            float* dst = b.get() + outOffset;
            std::memcpy(src, x.data(), sizeof(float) * n);
            fft.forward(log2n, src, dst);
            expectSame(dst, spectrum.get(), "forward" + where);
            EXPECT_EQ(0, std::memcmp(src, x.data(), sizeof(float) * n)) << "forward wrote its input" << where;
            std::memcpy(src, spectrum.get(), sizeof(float) * n);
            fft.inverse(log2n, src, dst);
            expectSame(dst, samples.get(), "inverse" + where);
            EXPECT_EQ(0, std::memcmp(src, spectrum.get(), sizeof(float) * n)) << "inverse wrote its input" << where;
        }
        // Unaligned in place.
        float* p = a.get() + inOffset;
        std::memcpy(p, x.data(), sizeof(float) * n);
        fft.forward(log2n, p, p);
        expectSame(p, spectrum.get(), "forward in place, offset " + std::to_string(inOffset));
        fft.inverse(log2n, p, p);
        expectSame(p, samples.get(), "inverse in place, offset " + std::to_string(inOffset));
    }
}

// The naive backend is O(N^2): keep it to sizes where 50 transforms stay cheap under the sanitizers.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Buffers,
    ::testing::Values(std::make_tuple(Backend::Fftw, 4), std::make_tuple(Backend::Fftw, 9),
                      std::make_tuple(Backend::Fftw, 14), std::make_tuple(Backend::NaiveDft, 4),
                      std::make_tuple(Backend::NaiveDft, 9)),
    [](const auto& info) {
        return backendName(std::get<0>(info.param)) + "_N" + std::to_string(1 << std::get<1>(info.param));
    });

// ---- Out-of-range sizes are clamped ----------------------------------------------------------------

class Clamping : public ::testing::TestWithParam<Backend> {};

// A log2n outside 4..14 runs the transform of the nearest size in range: the same values as asking
// for that size, nothing past it touched in the caller's buffers, no table or plan indexed out of
// bounds (the sanitizer build checks the latter).
TEST_P(Clamping, OutOfRangeLog2nRunsNearestSize) {
    RealFft fft(GetParam());
    const std::vector<float> x = testsignals::noise(fft::kMaxSize, 400u);
    constexpr float kCanary = 12345.0f;

    struct Case {
        int log2n;
        int clamped;
    };
    const Case cases[] = {{INT_MIN, fft::kMinLog2}, {-1, fft::kMinLog2}, {0, fft::kMinLog2},
                          {fft::kMinLog2 - 1, fft::kMinLog2}, {fft::kMaxLog2 + 1, fft::kMaxLog2},
                          {31, fft::kMaxLog2}, {INT_MAX, fft::kMaxLog2}};

    for (bool inverse : {false, true}) {
        auto run = [&](int log2n, const float* in, float* out) {
            inverse ? fft.inverse(log2n, in, out) : fft.forward(log2n, in, out);
        };
        // Reference at the two in-range ends, computed once.
        std::vector<float> wantMin(1 << fft::kMinLog2), wantMax(1 << fft::kMaxLog2);
        run(fft::kMinLog2, x.data(), wantMin.data());
        run(fft::kMaxLog2, x.data(), wantMax.data());

        for (const Case& c : cases) {
            const int n = 1 << c.clamped;
            std::vector<float> out(fft::kMaxSize + 1, kCanary);
            run(c.log2n, x.data(), out.data());
            const std::vector<float>& want = c.clamped == fft::kMinLog2 ? wantMin : wantMax;
            EXPECT_EQ(0, std::memcmp(out.data(), want.data(), sizeof(float) * n))
                << (inverse ? "inverse" : "forward") << " log2n " << c.log2n;
            for (int i = n; i <= fft::kMaxSize; ++i) {
                if (out[i] != kCanary) {
                    ADD_FAILURE() << "wrote past N at " << i << ", log2n " << c.log2n;
                    break;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Clamping, ::testing::Values(Backend::Fftw, Backend::NaiveDft),
                         [](const auto& info) { return backendName(info.param); });

// ---- Threads -----------------------------------------------------------------------------------

// Several threads construct their first objects at the same moment (the plans are made during the
// first construction in the process; each test runs in its own process) and then transform at the
// same time. Every result must equal the one computed alone afterwards.
TEST(RealFftThreads, ConcurrentFirstConstructionAndExecution) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    std::barrier start(kThreads);
    std::vector<std::vector<float>> inputs, results(kThreads);
    for (int t = 0; t < kThreads; ++t) inputs.push_back(testsignals::noise(fft::kMaxSize, 500u + t));

    auto log2For = [](int t) { return fft::kMinLog2 + (t * 3) % (fft::kMaxLog2 - fft::kMinLog2 + 1); };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            RealFft fft;
            const int log2n = log2For(t);
            const int n = 1 << log2n;
            std::vector<float> spectrum(n), back(n);
            for (int r = 0; r < kRounds; ++r) {
                fft.forward(log2n, inputs[t].data(), spectrum.data());
                fft.inverse(log2n, spectrum.data(), back.data());
            }
            spectrum.insert(spectrum.end(), back.begin(), back.end());
            results[t] = std::move(spectrum);
        });
    }
    for (auto& th : threads) th.join();

    RealFft alone;
    for (int t = 0; t < kThreads; ++t) {
        const int log2n = log2For(t);
        const int n = 1 << log2n;
        std::vector<float> want(2 * n);
        alone.forward(log2n, inputs[t].data(), want.data());
        alone.inverse(log2n, want.data(), want.data() + n);
        EXPECT_EQ(want, results[t]) << "thread " << t << ", N " << n;
    }
}

// ---- Allocation helpers ------------------------------------------------------------------------

TEST(AllocateFloats, ZeroFilledAlignedAndFreeable) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{fft::kMaxSize}}) {
        float* p = fft::allocateFloats(count);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << count;
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(p[i], 0.0f) << count;
        fft::freeFloats(p);
    }
    fft::freeFloats(nullptr);
    EXPECT_THROW(fft::allocateFloats(SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(fft::allocateFloats(SIZE_MAX / sizeof(float) + 1), std::bad_alloc);
}

}  // namespace
