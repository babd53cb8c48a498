#include "platform/fft/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>

#include "platform/pinlibrary.h"

namespace fft {

namespace {

// FFTW's planner (and fftwf_destroy_plan) is not thread-safe; only execution is. Every planner call
// this library makes holds this lock. Constant-initialised, so it outlives the plans below.
std::mutex plannerMutex;

int clampLog2(int log2n) { return std::clamp(log2n, kMinLog2, kMaxLog2); }

// Keeps the shared FFTW library loaded for the rest of the process. FFTW's planner state is
// process-wide and only fftwf_cleanup frees it, which we cannot call: other FFTW users in the process
// (another bundle, the host) would lose their plans. If unloading a bundle took libfftw3f with it,
// that state (about 240 KB) would be lost on every load/unload cycle of a scanning host; pinned, it
// is reused.
void pinFftwLibrary() { platform::pinLibraryOf(reinterpret_cast<void*>(&fftwf_execute)); }

// Several bundles (and the host) may share one FFTW in a process, each with its own copy of the
// mutex above, and hosts may create plug-ins on several threads at once. FFTW's own planner lock
// serialises planning across all of them. It lives in libfftw3f_threads, which installs hooks into
// libfftw3f, so that library is pinned too: unloading it would leave the hooks dangling.
void makePlannerThreadSafe() {
    pinFftwLibrary();
    platform::pinLibraryOf(reinterpret_cast<void*>(&fftwf_make_planner_thread_safe));
    fftwf_make_planner_thread_safe();
}

// Repacking between FFTW's interleaved bins and the half-complex layout, four bins at a time with
// compiler vector extensions: plain -O2 does not vectorise the strided, reversed accesses, and the
// scalar loops added about a third to the cost of a small transform. `bins` is our aligned scratch of N/2 + 1 complex
// values; the half-complex side is the caller's, so it is read and written unaligned. N >= 16, so
// N/2 is a multiple of 4.
using Vec4 = float __attribute__((vector_size(16)));

Vec4 loadUnaligned(const float* p) {
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void storeUnaligned(float* p, Vec4 v) { std::memcpy(p, &v, sizeof v); }

// Bins -> half-complex, times 2 (exact in binary floating point): out[k] = 2 Re, out[N-k] = 2 Im.
void packHalfComplex(const float* bins, float* out, int n) {
    const int half = n / 2;
    for (int b = 0; b < half; b += 4) {
        const Vec4 lo = loadUnaligned(bins + 2 * b);      // Re b, Im b, Re b+1, Im b+1
        const Vec4 hi = loadUnaligned(bins + 2 * b + 4);  // Re b+2, Im b+2, Re b+3, Im b+3
        const Vec4 re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
        const Vec4 im = __builtin_shufflevector(lo, hi, 7, 5, 3, 1);  // Im b+3 .. Im b
        storeUnaligned(out + b, re + re);
        if (b > 0) storeUnaligned(out + n - b - 3, im + im);  // positions N-b-3 .. N-b
    }
    for (int k = 1; k < 4; ++k) out[n - k] = 2.0f * bins[2 * k + 1];  // DC has no Im slot
    out[half] = 2.0f * bins[2 * half];
}

// Half-complex -> bins, with zero imaginary parts at DC and Nyquist.
void unpackHalfComplex(const float* in, float* bins, int n) {
    const int half = n / 2;
    for (int b = 0; b < half; b += 4) {
        const Vec4 re = loadUnaligned(in + b);
        Vec4 im;
        if (b > 0) {
            const Vec4 tail = loadUnaligned(in + n - b - 3);  // Im b+3 .. Im b
            im = __builtin_shufflevector(tail, tail, 3, 2, 1, 0);
        } else {
            im = Vec4{0.0f, in[n - 1], in[n - 2], in[n - 3]};
        }
        storeUnaligned(bins + 2 * b, __builtin_shufflevector(re, im, 0, 4, 1, 5));
        storeUnaligned(bins + 2 * b + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
    }
    bins[2 * half] = in[half];
    bins[2 * half + 1] = 0.0f;
}

}  // namespace

float* allocateFloats(size_t count) {
    if (count > SIZE_MAX / sizeof(float)) throw std::bad_alloc();
    const size_t bytes = std::max<size_t>(count, 1) * sizeof(float);
    void* p = fftwf_malloc(bytes);
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, bytes);
    return static_cast<float*>(p);
}

void freeFloats(float* p) {
    if (p) fftwf_free(p);
}

// r2c and c2r plans for every size, made once per process with FFTW_ESTIMATE: a host that scans
// plug-ins constructs every effect, and measuring plans would cost seconds there. The plans are
// out-of-place and run later on other arrays through the new-array execute functions, which FFTW
// allows when the new arrays have the same alignment (fftwf_alignment_of) as the planning arrays.
//
// Lifetime: the one instance is a function-local static, destroyed when the library is unloaded
// (dlclose of a bundle) or at exit. Leaking instead would grow memory with every load/unload cycle
// of a bundle in a long-running host and shows up as a leak once the bundle's statics are unmapped.
// Being a function-local static made during the first RealFft construction, it is destroyed after
// any static RealFft, so no object outlives the plans it points to.
struct RealFft::Plans {
    fftwf_plan r2c[kMaxLog2 + 1] = {};
    fftwf_plan c2r[kMaxLog2 + 1] = {};
    int alignment = 0;  // fftwf_alignment_of of the planning arrays

    Plans() {
        std::lock_guard<std::mutex> lock(plannerMutex);
        makePlannerThreadSafe();
        float* real = static_cast<float*>(fftwf_malloc(sizeof(float) * kMaxSize));
        auto* complex = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (kMaxSize / 2 + 1)));
        bool ok = real && complex;
        if (ok) {
            alignment = fftwf_alignment_of(real);
            for (int l = kMinLog2; l <= kMaxLog2 && ok; ++l) {
                // The caller's input must survive: ask r2c to preserve it (c2r only ever reads our
                // own scratch, so it may destroy its input, which is its fastest mode).
                r2c[l] = fftwf_plan_dft_r2c_1d(1 << l, real, complex, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
                c2r[l] = fftwf_plan_dft_c2r_1d(1 << l, complex, real, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
                ok = r2c[l] && c2r[l];
            }
        }
        fftwf_free(real);
        fftwf_free(complex);
        if (!ok) {
            destroyAll();
            throw std::bad_alloc();
        }
    }

    ~Plans() {
        std::lock_guard<std::mutex> lock(plannerMutex);
        destroyAll();
    }

    Plans(const Plans&) = delete;
    Plans& operator=(const Plans&) = delete;

private:
    void destroyAll() {
        for (int l = 0; l <= kMaxLog2; ++l) {
            if (r2c[l]) fftwf_destroy_plan(r2c[l]);
            if (c2r[l]) fftwf_destroy_plan(c2r[l]);
            r2c[l] = c2r[l] = nullptr;
        }
    }
};

// Made on first use; construction is thread-safe (and retried if it threw).
const RealFft::Plans& RealFft::sharedPlans() {
    static const Plans plans;
    return plans;
}

RealFft::RealFft(Backend backend) : backend_(backend) {
    if (backend_ == Backend::NaiveDft) {
        cosTable_ = std::make_unique<double[]>(kMaxSize);
        sinTable_ = std::make_unique<double[]>(kMaxSize);
        work_ = std::make_unique<double[]>(kMaxSize);
        const double step = 2.0 * std::numbers::pi / kMaxSize;
        for (int m = 0; m < kMaxSize; ++m) {
            cosTable_[m] = std::cos(step * m);
            sinTable_[m] = std::sin(step * m);
        }
    } else {
        plans_ = &sharedPlans();
        real_.reset(allocateFloats(kMaxSize));
        complex_.reset(allocateFloats(kMaxSize + 2));
    }
}

RealFft::~RealFft() = default;

void RealFft::forward(int log2n, const float* in, float* out) {
    log2n = clampLog2(log2n);
    if (backend_ == Backend::NaiveDft)
        forwardNaive(log2n, in, out);
    else
        forwardFftw(log2n, in, out);
}

void RealFft::inverse(int log2n, const float* in, float* out) {
    log2n = clampLog2(log2n);
    if (backend_ == Backend::NaiveDft)
        inverseNaive(log2n, in, out);
    else
        inverseFftw(log2n, in, out);
}

// ---- FFTW backend ------------------------------------------------------------------------------

void RealFft::forwardFftw(int log2n, const float* in, float* out) {
    const int n = 1 << log2n;
    // r2c reads the whole input into our complex scratch before anything is written to `out`, so
    // in == out is safe. An input without the plan's alignment is copied to aligned scratch first.
    float* src = const_cast<float*>(in);  // r2c was planned with FFTW_PRESERVE_INPUT: not written
    if (fftwf_alignment_of(src) != plans_->alignment) {
        std::memcpy(real_.get(), in, sizeof(float) * n);
        src = real_.get();
    }
    float* c = complex_.get();
    fftwf_execute_dft_r2c(plans_->r2c[log2n], src, reinterpret_cast<fftwf_complex*>(c));
    packHalfComplex(c, out, n);
}

void RealFft::inverseFftw(int log2n, const float* in, float* out) {
    const int n = 1 << log2n;
    // Half-complex -> interleaved bins in our scratch (c2r destroys its input, so it never sees the
    // caller's). The unnormalised c2r sum is exactly the inverse of the contract for these values.
    unpackHalfComplex(in, complex_.get(), n);
    float* dst = fftwf_alignment_of(out) == plans_->alignment ? out : real_.get();
    fftwf_execute_dft_c2r(plans_->c2r[log2n], reinterpret_cast<fftwf_complex*>(complex_.get()), dst);
    if (dst != out) std::memcpy(out, dst, sizeof(float) * n);
}

// ---- Naive backend -----------------------------------------------------------------------------
// Straight sums in double precision over the precomputed table; the angle index k*n mod N is kept
// in table units (kMaxSize / N per step) and wrapped with a mask, so it never leaves the table.

void RealFft::forwardNaive(int log2n, const float* in, float* out) {
    const int n = 1 << log2n;
    const int half = n / 2;
    const int stride = kMaxSize >> log2n;
    constexpr int mask = kMaxSize - 1;
    double* x = work_.get();
    for (int i = 0; i < n; ++i) x[i] = in[i];

    for (int k = 0; k <= half; ++k) {
        double re = 0.0, im = 0.0;
        const int step = k * stride;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            re += x[i] * cosTable_[m];
            im -= x[i] * sinTable_[m];
            m = (m + step) & mask;
        }
        out[k] = static_cast<float>(2.0 * re);
        if (k > 0 && k < half) out[n - k] = static_cast<float>(2.0 * im);
    }
}

void RealFft::inverseNaive(int log2n, const float* in, float* out) {
    const int n = 1 << log2n;
    const int half = n / 2;
    const int stride = kMaxSize >> log2n;
    constexpr int mask = kMaxSize - 1;
    double* spec = work_.get();
    for (int i = 0; i < n; ++i) spec[i] = in[i];

    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        const int step = i * stride;
        int m = step;  // angle index of k = 1
        for (int k = 1; k < half; ++k) {
            sum += spec[k] * cosTable_[m] - spec[n - k] * sinTable_[m];
            m = (m + step) & mask;
        }
        const double nyquist = (i & 1) ? -spec[half] : spec[half];
        out[i] = static_cast<float>(spec[0] + nyquist + 2.0 * sum);
    }
}

}  // namespace fft
