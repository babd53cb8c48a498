// Real FFT facade of the spectral engine.
//
// Sizes: N = 2^log2n, log2n in kMinLog2..kMaxLog2 (16 to 16384 points). A log2n outside that range
// is clamped into it, so N is then the clamped size and the caller's buffers must hold that many
// floats. The engine never passes such a value; the clamp only keeps the facade's own tables and
// plans in bounds.
//
// Half-complex layout (N floats), with X[k] = sum_n x[n] e^(-2 pi i k n / N):
//   out[k]     = 2 Re X[k]   for k = 0 .. N/2   (out[0] is DC, out[N/2] is Nyquist)
//   out[N - k] = 2 Im X[k]   for k = 1 .. N/2-1
// DC and Nyquist have no imaginary part and no slot for one.
//
// Scaling: forward gives twice the DFT. Inverse is unnormalised: with R, I the packed values above,
//   x[n] = R0 + RN (-1)^n + 2 sum_{k=1}^{N/2-1} (Rk cos(2 pi k n/N) - Ik sin(2 pi k n/N)),
// so forward followed by inverse returns 2N times the input (divide by 2N to get it back).
//
// Buffers: `in` and `out` may be the same buffer (the input is read completely before `out` is
// written); any float pointer is accepted, aligned or not. Pointers with FFTW's SIMD alignment (as
// returned by allocateFloats) skip one copy. `in` is never written unless it is also `out`.
//
// Allocation: only allocateFloats and the RealFft constructor allocate. forward and inverse never
// allocate, lock or do I/O, for either backend.
//
// Threads: construct and destroy RealFft objects on any non-audio thread; several threads may do so
// at once. forward/inverse of different objects may run concurrently; one object is used by one
// thread at a time (it owns the scratch the transform runs in).
//
// Backends: Fftw runs FFTW3 single precision; NaiveDft is a plain O(N^2) DFT accumulated in double
// precision, the oracle the tests compare the fast path with. Both follow this contract exactly.
#pragma once

#include <cstddef>
#include <memory>

namespace fft {

constexpr int kMinLog2 = 4;   // 16 points
constexpr int kMaxLog2 = 14;  // 16384 points
constexpr int kMaxSize = 1 << kMaxLog2;

enum class Backend { Fftw, NaiveDft };

// ---- Any non-audio thread -------------------------------------------------------------------

/// Zero-filled float array with FFTW's SIMD alignment (fftwf_malloc). Never returns null: throws
/// std::bad_alloc when memory is short. Release with freeFloats.
float* allocateFloats(size_t count);

/// Releases an array from allocateFloats; null is fine.
void freeFloats(float* p);

class RealFft {
public:
    // ---- Any non-audio thread: may allocate and lock ----------------------------------------

    /// The first Fftw object in the process makes the FFTW plans for every size (under a mutex,
    /// with FFTW_ESTIMATE so that construction stays quick); later objects share them. Each object
    /// allocates its own scratch. Throws std::bad_alloc when memory is short.
    explicit RealFft(Backend backend = Backend::Fftw);
    ~RealFft();

    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    Backend backend() const { return backend_; }

    // ---- Audio thread: no allocation, no locks, no I/O ----------------------------------------

    /// N reals from `in` -> N floats half-complex in `out` (twice the DFT).
    void forward(int log2n, const float* in, float* out);

    /// N floats half-complex from `in` -> N reals in `out`, unnormalised (see above).
    void inverse(int log2n, const float* in, float* out);

private:
    struct Plans;  // FFTW plans for every size, made once per process
    static const Plans& sharedPlans();
    struct FreeFloats {
        void operator()(float* p) const noexcept { freeFloats(p); }
    };

    void forwardFftw(int log2n, const float* in, float* out);
    void inverseFftw(int log2n, const float* in, float* out);
    void forwardNaive(int log2n, const float* in, float* out);
    void inverseNaive(int log2n, const float* in, float* out);

    Backend backend_;
    const Plans* plans_ = nullptr;                    // shared; null for NaiveDft
    std::unique_ptr<float[], FreeFloats> real_;       // kMaxSize reals (Fftw)
    std::unique_ptr<float[], FreeFloats> complex_;    // N/2 + 1 interleaved bins (Fftw)
    std::unique_ptr<double[]> cosTable_, sinTable_;   // cos, sin(2 pi m / kMaxSize) (NaiveDft)
    std::unique_ptr<double[]> work_;                  // copy of the input, so in == out works (NaiveDft)
};

}  // namespace fft
