// Small helpers shared by the tidewarp sources.
#pragma once

#include <cmath>

#include "effects/parameter.h"

namespace tidewarp {

// Accumulating process renders in pieces of this many samples.
constexpr int kScratch = 4096;

using ::clamp01;

// The rate may leave 0..1 on purpose (the tempo lock sets tempos above 240 bpm
// beyond 1), but is kept within -1..2 (1/64 Hz to 64 Hz, 0.94 to 3840 bpm) so
// that the scheduler's period stays finite and above one sample; NaN as 0.
inline float limitRate(float v) { return v >= -1.0f ? (v <= 2.0f ? v : 2.0f) : (v < -1.0f ? -1.0f : 0.0f); }

// Float to int by truncation, limited to +-2^30 so that the conversion is
// always defined; NaN gives 0.
inline int toInt(float v) {
    constexpr float kLimit = 1073741824.0f;
    if (!(v > -kLimit)) return v != v ? 0 : -(1 << 30);
    if (!(v < kLimit)) return 1 << 30;
    return int(v);
}

// ---- per-frame loops of the phase-vocoder voices (kernels.cpp) ----------------
// Each comes as a plain loop and, for processors with AVX-512, as one that
// does exactly the same float operations per element, sixteen lanes at a time;
// the plain names pick the fast one when the processor has it.

// out[i] = a[i] * b[i]
void multiply(float* out, const float* a, const float* b, int n);
// out[i] += a[i] * b[i]
void multiplyAdd(float* out, const float* a, const float* b, int n);
// out[i] += gain * a[i]
void addScaled(float* out, const float* a, float gain, int n);
// The phase stretch of bins 0..bins-1 of an interleaved magnitude/phase
// spectrum: a bin below 0.00001 forgets its history (lastPhase, sumPhase 0)
// and keeps its phase; any other gets the measured advance since lastPhase,
// wrapped into [-pi, pi] and scaled by ratio, added to sumPhase and wrapped
// again, as its new phase and sum. The history is read from lastIn and sumIn
// and written to lastPhase and sumPhase; they may be the same arrays.
void stretchPhaseBins(float* polar, const float* lastIn, const float* sumIn, float* lastPhase, float* sumPhase,
                      int bins, float ratio, float pi, float twoPi);

bool haveAvx512();
namespace plain {
void multiply(float* out, const float* a, const float* b, int n);
void multiplyAdd(float* out, const float* a, const float* b, int n);
void addScaled(float* out, const float* a, float gain, int n);
void stretchPhaseBins(float* polar, const float* lastIn, const float* sumIn, float* lastPhase, float* sumPhase,
                      int bins, float ratio, float pi, float twoPi);
}  // namespace plain
namespace avx512 {  // only where haveAvx512()
void multiply(float* out, const float* a, const float* b, int n);
void multiplyAdd(float* out, const float* a, const float* b, int n);
void addScaled(float* out, const float* a, float gain, int n);
void stretchPhaseBins(float* polar, const float* lastIn, const float* sumIn, float* lastPhase, float* sumPhase,
                      int bins, float ratio, float pi, float twoPi);
}  // namespace avx512

}  // namespace tidewarp
