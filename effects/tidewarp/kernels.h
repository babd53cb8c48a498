// tidewarp's kernels (kernels.cpp): the per-frame loops of the phase-vocoder
// voices. The form that runs is chosen once, from what the processor module
// (engine/processor.h) reports. Audio thread: no allocation, no locks.
#pragma once

namespace tidewarp {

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
