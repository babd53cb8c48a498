// tidewarp: the per-frame loops of the phase-vocoder voices, plain and for
// processors with AVX-512. The AVX-512 forms do per lane exactly the float
// operations of the plain loops, in the same order (exact-rounded multiplies,
// adds and compares only; no fused multiply-add), so both give the same bits.
#include <immintrin.h>

#include <cmath>

#include "effects/tidewarp/kernels.h"
#include "engine/processor.h"
#include "engine/wrapturns.h"

namespace tidewarp {

namespace {

// Wraps a phase into [-pi, pi] by whole turns, one turn at a time as the
// arithmetic is defined. The values reaching here are a few hundred turns at
// most; anything beyond (or not finite) is folded at once so no value can make
// the loop spin.
float wrapPhase(float v, float pi, float twoPi) {
    if (!(std::fabs(v) <= 4096.0f)) return std::isfinite(v) ? std::remainder(v, twoPi) : 0.0f;
    while (v > pi) v -= twoPi;
    while (v < -pi) v += twoPi;
    return v;
}

const bool kHaveAvx512 = [] {
    const processor::Features cpu = processor::features();
    return cpu.avx512f && cpu.avx512dq;
}();

}  // namespace

bool haveAvx512() { return kHaveAvx512; }

// ---- plain loops ------------------------------------------------------------------------

namespace plain {

void multiply(float* out, const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void multiplyAdd(float* out, const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i) out[i] += a[i] * b[i];
}

void addScaled(float* out, const float* a, float gain, int n) {
    for (int i = 0; i < n; ++i) out[i] += gain * a[i];
}

void stretchPhaseBins(float* polar, const float* lastIn, const float* sumIn, float* lastPhase, float* sumPhase,
                      int bins, float ratio, float pi, float twoPi) {
    for (int k = 0; k < bins; ++k) {
        const float mag = polar[2 * k];
        const float phase = polar[2 * k + 1];
        if (double(mag) < 0.00001) {
            // A silent bin forgets its history and keeps its analysis phase.
            lastPhase[k] = 0.0f;
            sumPhase[k] = 0.0f;
            continue;
        }
        // The measured advance itself is scaled (no expected advance is removed).
        const float d = wrapPhase(phase - lastIn[k], pi, twoPi);
        lastPhase[k] = phase;
        const float stretched = wrapPhase(d * ratio + sumIn[k], pi, twoPi);
        polar[2 * k + 1] = stretched;
        sumPhase[k] = stretched;
    }
}

}  // namespace plain

// ---- AVX-512 ----------------------------------------------------------------------------

#define TIDEWARP_AVX512 __attribute__((target("avx512f,avx512dq")))

namespace avx512 {

namespace {

// wrapPhase on the lanes in `lanes`: the turn-by-turn loops run while any lane
// still needs a turn, each lane taking exactly its own turns; lanes beyond
// 4096 (or not finite) take the plain fold.
TIDEWARP_AVX512 inline __m512 wrapLanes(__m512 v, __mmask16 lanes, float pi, float twoPi) {
    const __mmask16 small = _mm512_mask_cmp_ps_mask(lanes, _mm512_abs_ps(v), _mm512_set1_ps(4096.0f), _CMP_LE_OQ);
    v = wrapturns::wrap(v, small, pi, twoPi);
    const unsigned big = lanes & ~small & 0xFFFFu;
    if (big) {
        alignas(64) float x[16];
        _mm512_store_ps(x, v);
        for (int l = 0; l < 16; ++l)
            if (big >> l & 1u) x[l] = wrapPhase(x[l], pi, twoPi);
        v = _mm512_load_ps(x);
    }
    return v;
}

}  // namespace

TIDEWARP_AVX512 void multiply(float* out, const float* a, const float* b, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_ps(out + i, _mm512_mul_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i)));
    plain::multiply(out + i, a + i, b + i, n - i);
}

TIDEWARP_AVX512 void multiplyAdd(float* out, const float* a, const float* b, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 p = _mm512_mul_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i));
        _mm512_storeu_ps(out + i, _mm512_add_ps(_mm512_loadu_ps(out + i), p));
    }
    plain::multiplyAdd(out + i, a + i, b + i, n - i);
}

TIDEWARP_AVX512 void addScaled(float* out, const float* a, float gain, int n) {
    const __m512 g = _mm512_set1_ps(gain);
    int i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(out + i, _mm512_add_ps(_mm512_loadu_ps(out + i), _mm512_mul_ps(g, _mm512_loadu_ps(a + i))));
    plain::addScaled(out + i, a + i, gain, n - i);
}

TIDEWARP_AVX512 void stretchPhaseBins(float* polar, const float* lastIn, const float* sumIn, float* lastPhase,
                                      float* sumPhase, int bins, float ratio, float pi, float twoPi) {
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const __m512d silence = _mm512_set1_pd(0.00001);
    const __m512 vratio = _mm512_set1_ps(ratio);
    const __m512 zero = _mm512_setzero_ps();
    int k = 0;
    for (; k + 16 <= bins; k += 16) {
        const __m512 a = _mm512_loadu_ps(polar + 2 * k);
        const __m512 b = _mm512_loadu_ps(polar + 2 * k + 16);
        const __m512 mag = _mm512_permutex2var_ps(a, evens, b);
        const __m512 phase = _mm512_permutex2var_ps(a, odds, b);
        const __mmask8 silentLow =
            _mm512_cmp_pd_mask(_mm512_maskz_cvtps_pd(0xFF, _mm512_maskz_extractf32x8_ps(0xFF, mag, 0)), silence, _CMP_LT_OQ);
        const __mmask8 silentHigh =
            _mm512_cmp_pd_mask(_mm512_maskz_cvtps_pd(0xFF, _mm512_maskz_extractf32x8_ps(0xFF, mag, 1)), silence, _CMP_LT_OQ);
        const __mmask16 live = __mmask16(~(unsigned(silentLow) | unsigned(silentHigh) << 8));
        const __m512 d = wrapLanes(_mm512_sub_ps(phase, _mm512_loadu_ps(lastIn + k)), live, pi, twoPi);
        const __m512 sum = _mm512_add_ps(_mm512_mul_ps(d, vratio), _mm512_loadu_ps(sumIn + k));
        const __m512 stretched = wrapLanes(sum, live, pi, twoPi);
        _mm512_storeu_ps(lastPhase + k, _mm512_mask_mov_ps(zero, live, phase));
        _mm512_storeu_ps(sumPhase + k, _mm512_mask_mov_ps(zero, live, stretched));
        const __m512 outPhase = _mm512_mask_mov_ps(phase, live, stretched);
        _mm512_storeu_ps(polar + 2 * k, _mm512_permutex2var_ps(mag, low, outPhase));
        _mm512_storeu_ps(polar + 2 * k + 16, _mm512_permutex2var_ps(mag, high, outPhase));
    }
    plain::stretchPhaseBins(polar + 2 * k, lastIn + k, sumIn + k, lastPhase + k, sumPhase + k, bins - k, ratio, pi,
                            twoPi);
}

}  // namespace avx512

// ---- dispatch ----------------------------------------------------------------------------

void multiply(float* out, const float* a, const float* b, int n) {
    kHaveAvx512 ? avx512::multiply(out, a, b, n) : plain::multiply(out, a, b, n);
}

void multiplyAdd(float* out, const float* a, const float* b, int n) {
    kHaveAvx512 ? avx512::multiplyAdd(out, a, b, n) : plain::multiplyAdd(out, a, b, n);
}

void addScaled(float* out, const float* a, float gain, int n) {
    kHaveAvx512 ? avx512::addScaled(out, a, gain, n) : plain::addScaled(out, a, gain, n);
}

void stretchPhaseBins(float* polar, const float* lastIn, const float* sumIn, float* lastPhase, float* sumPhase,
                      int bins, float ratio, float pi, float twoPi) {
    if (kHaveAvx512)
        avx512::stretchPhaseBins(polar, lastIn, sumIn, lastPhase, sumPhase, bins, ratio, pi, twoPi);
    else
        plain::stretchPhaseBins(polar, lastIn, sumIn, lastPhase, sumPhase, bins, ratio, pi, twoPi);
}

}  // namespace tidewarp
