// Conversions between the engine's half-complex spectra and magnitude/phase
// pairs, eight bins at a time where the processor allows.
//
// The results are those of the scalar code, bit for bit: magnitude is the
// square root of the double-precision sum of squares, phase is -atan2f(im, re)
// and the way back uses sinf and cosf of the C library. The vector kernels
// reproduce the C library's atan2f and sincosf (the fused multiply-add
// variant the library picks on processors with AVX2 and FMA) lane by lane;
// any lane outside their main path (zeros, infinities, NaN, extreme ratios,
// angles of 120 radians or more) is handed to the library itself. They are
// used only when the processor has AVX2 and FMA (engine/processor.h) and a
// check at load finds them agreeing with the library on a spread of inputs;
// otherwise the scalar code runs.
#pragma once

namespace polarmath {

// Whether the vector kernels are in use.
bool vectorised();

// polar[2k] = magnitude, polar[2k + 1] = phase of bins 0 .. last - 1 of a
// spectrum of n points (re at k, im at n - k; bins 0 and n/2 have no im).
void cartToPolar(const float* spectrum, int n, int last, float* polar);
// The way back for bins 0 .. n/2; a bin of zero or NaN magnitude becomes 0.
void polarToCart(const float* polar, int n, float* spectrum);

// The same without the vector kernels (the reference they must equal).
void cartToPolarScalar(const float* spectrum, int n, int last, float* polar);
void polarToCartScalar(const float* polar, int n, float* spectrum);

// Element-wise atan2f(y[i], x[i]) and sinf/cosf(p[i]) through the kernels
// (through the library where they are not in use).
void atan2Array(const float* y, const float* x, float* out, int count);
void sinCosArray(const float* p, float* sine, float* cosine, int count);

}  // namespace polarmath
