// rondo: the per-bin loops of the spectral re-mapping and the per-sample
// loops of the layers' windows, overlap-add and output mix, each plain and,
// for processors with AVX2, eight lanes at a time. Every AVX2 form does per
// lane the plain loop's float operations in the same order (exact-rounded
// multiplies, adds and compares only), so both give the same bits; leftover
// elements take the plain loop. The caller says which form runs.
#include "effects/rondo/kernels.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <immintrin.h>

#include "effects/rondo/rondo_math.h"

namespace rondofx {

using rondomath::wrapPhase;

const Tiers kTiers;

namespace {

inline float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

// Bin i's instantaneous frequency before the pitch ratio, from its phase and
// the one of the last frame (non-finite phases count as 0, the last one read
// from lastIn); stores the phase as the next frame's last one. The pitch ratio
// multiplies it as the last step.
inline float binFrequency(int i, float phase, const float* lastIn, float* lastPhase, const RemapConstants& c) {
    phase = finiteOrZero(phase);
    const float last = finiteOrZero(lastIn[i]);
    float d = last - phase;
    lastPhase[i] = phase;
    d = wrapPhase(d, c.pi, c.twoPi);
    return d * c.ratio * c.perRadian + float(i) * c.binStep;
}

// Bin i's frequency at the pitch (its frequency before the pitch ratio times
// c.p), its tier key, its target (the nearest bin to that frequency) and the
// phase offset it gives the target. A bin outside every tier or target gets
// the key kTiers.count and places nothing.
inline void placeBin(int i, float mag, const float* frequency, remapscratch& r, const RemapConstants& c) {
    const float f = frequency[i] * c.p;
    const int tier = kTiers.of(mag);
    const float x = c.Nf * f;
    int key = kTiers.count, t = 0;
    float phase = 0.0f;
    if (tier >= 0 && x > -2.0f && x < float(c.count) + 1.0f) {
        const int32_t whole = int32_t(x);
        const int nearest = x - float(whole) > 0.5f ? whole + 1 : whole;
        if (nearest >= 0 && nearest < c.count) {
            key = tier;
            t = nearest;
            phase = wrapPhase((float(t) * c.binStep - f) * c.phaseScale, c.pi, c.twoPi);
        }
    }
    r.key[i] = key;
    r.target[i] = t;
    r.phase[i] = phase;
}

// Target t of the output frame: a target some bin reached gets the summed
// magnitude and its first bin's phase added to its running sum (read from
// sumIn; non-finite sums restart from 0); the others stay silent and keep
// their sums.
inline void writeTarget(int t, remapscratch& r, const float* sumIn, float* sumPhase, float* polarOut,
                        const RemapConstants& c) {
    const float mag = r.mag[t];
    float ph = 0.0f;
    if (mag != 0.0f) {
        ph = wrapPhase(r.phaseOut[t] + finiteOrZero(sumIn[t]), c.pi, c.twoPi);
        sumPhase[t] = ph;
    } else {
        sumPhase[t] = sumIn[t];
    }
    polarOut[2 * t] = mag;
    polarOut[2 * t + 1] = ph;
}

// ---- AVX2 forms of the loops above: eight bins at a time, each lane doing the
// scalar steps in the same order; leftover bins take the scalar functions.

#define RONDO_AVX2 __attribute__((target("avx2")))

RONDO_AVX2 inline __m256 finiteOrZero8(__m256 x) {
    const __m256 absx = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
    return _mm256_and_ps(x, _mm256_cmp_ps(absx, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ));
}

// wrapPhase on eight lanes. Each loop takes one masked step and then runs
// while any lane needs more; a lane outside the loops' range takes the scalar
// function.
struct Wrap8 {
    float pi, twoPi;
    __m256 vpi, vminus, vtwo, limit;
    RONDO_AVX2 explicit Wrap8(const RemapConstants& c)
        : pi(c.pi), twoPi(c.twoPi), vpi(_mm256_set1_ps(c.pi)), vminus(_mm256_set1_ps(-c.pi)),
          vtwo(_mm256_set1_ps(c.twoPi)), limit(_mm256_set1_ps(64.0f * c.pi)) {}

    RONDO_AVX2 __m256 operator()(__m256 d) const {
        const __m256 absd = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), d);
        if (_mm256_movemask_ps(_mm256_cmp_ps(absd, limit, _CMP_LE_OQ)) != 0xFF) {
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, d);
            for (float& x : lanes) x = wrapPhase(x, pi, twoPi);
            return _mm256_load_ps(lanes);
        }
        __m256 m = _mm256_cmp_ps(d, vpi, _CMP_GT_OQ);
        do {
            d = _mm256_blendv_ps(d, _mm256_sub_ps(d, vtwo), m);
            m = _mm256_cmp_ps(d, vpi, _CMP_GT_OQ);
        } while (_mm256_movemask_ps(m));
        m = _mm256_cmp_ps(d, vminus, _CMP_LT_OQ);
        do {
            d = _mm256_blendv_ps(d, _mm256_add_ps(d, vtwo), m);
            m = _mm256_cmp_ps(d, vminus, _CMP_LT_OQ);
        } while (_mm256_movemask_ps(m));
        return d;
    }
};

// Tiers::of on eight lanes for magnitudes inside the tiers (other lanes get
// an unspecified value): the octave's count of tops above it plus its tops at
// least the magnitude.
struct TierOf8 {
    __m256i aboveLo, aboveHi, first;
    __m256 insideLo[2], insideHi[2];
    RONDO_AVX2 TierOf8() {
        static_assert(Tiers::kOctaves == 16, "two registers of eight entries");
        aboveLo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTiers.above));
        aboveHi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTiers.above + 8));
        for (int k = 0; k < 2; ++k) {
            insideLo[k] = _mm256_loadu_ps(kTiers.inside[k]);
            insideHi[k] = _mm256_loadu_ps(kTiers.inside[k] + 8);
        }
        first = _mm256_set1_epi32(kTiers.firstExponent);
    }
    RONDO_AVX2 __m256i operator()(__m256 mag) const {
        const __m256i octave = _mm256_and_si256(
            _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(mag), 23), first), _mm256_set1_epi32(15));
        const __m256 high = _mm256_castsi256_ps(_mm256_slli_epi32(octave, 28));  // sign: octave index 8..15
        __m256i tier = _mm256_castps_si256(_mm256_blendv_ps(
            _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(aboveLo, octave)),
            _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(aboveHi, octave)), high));
        for (int k = 0; k < 2; ++k) {
            const __m256 top = _mm256_blendv_ps(_mm256_permutevar8x32_ps(insideLo[k], octave),
                                                _mm256_permutevar8x32_ps(insideHi[k], octave), high);
            tier = _mm256_sub_epi32(tier, _mm256_castps_si256(_mm256_cmp_ps(mag, top, _CMP_LE_OQ)));
        }
        return tier;
    }
};

// The even (0) or odd (1) floats of 16 interleaved ones, in order.
template <int odd>
RONDO_AVX2 inline __m256 deinterleave8(const float* p) {
    const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    const __m256 s = _mm256_shuffle_ps(a, b, odd ? 0xDD : 0x88);
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(s), 0xD8));
}

RONDO_AVX2 void frequenciesAvx2(const float* polarIn, const float* lastIn, float* lastPhase, float* freq, int half,
                                const RemapConstants& c) {
    const Wrap8 wrap(c);
    int i = 0;
    const __m256 ratio = _mm256_set1_ps(c.ratio), perRadian = _mm256_set1_ps(c.perRadian);
    const __m256 binStep = _mm256_set1_ps(c.binStep);
    for (; i + 8 <= half; i += 8) {
        const __m256 phase = finiteOrZero8(deinterleave8<1>(polarIn + 2 * i));
        const __m256 last = finiteOrZero8(_mm256_loadu_ps(lastIn + i));
        _mm256_storeu_ps(lastPhase + i, phase);
        const __m256 d = wrap(_mm256_sub_ps(last, phase));
        const __m256 bin = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        const __m256 f = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(d, ratio), perRadian), _mm256_mul_ps(bin, binStep));
        _mm256_storeu_ps(freq + i, f);
    }
    for (; i < half; ++i) freq[i] = binFrequency(i, polarIn[2 * i + 1], lastIn, lastPhase, c);
}

RONDO_AVX2 void targetsAvx2(const float* polarIn, const float* frequency, remapscratch& r, const RemapConstants& c) {
    const Wrap8 wrap(c);
    const TierOf8 tierOf;
    const __m256 top0 = _mm256_set1_ps(kTiers.top[0]), bottom = _mm256_set1_ps(kTiers.bottom[kTiers.count - 1]);
    const __m256 Nf = _mm256_set1_ps(c.Nf), low = _mm256_set1_ps(-2.0f), high = _mm256_set1_ps(float(c.count) + 1.0f);
    const __m256 binStep = _mm256_set1_ps(c.binStep), phaseScale = _mm256_set1_ps(c.phaseScale);
    const __m256 p = _mm256_set1_ps(c.p);
    const __m256i noKey = _mm256_set1_epi32(kTiers.count), count = _mm256_set1_epi32(c.count);
    int i = 0;
    for (; i + 8 <= c.count; i += 8) {
        const __m256 mag = deinterleave8<0>(polarIn + 2 * i);
        const __m256i tier = tierOf(mag);
        const __m256 f = _mm256_mul_ps(_mm256_loadu_ps(frequency + i), p);
        const __m256 x = _mm256_mul_ps(Nf, f);
        __m256 valid = _mm256_and_ps(_mm256_cmp_ps(mag, top0, _CMP_LE_OQ), _mm256_cmp_ps(mag, bottom, _CMP_GT_OQ));
        valid = _mm256_and_ps(valid, _mm256_and_ps(_mm256_cmp_ps(x, low, _CMP_GT_OQ), _mm256_cmp_ps(x, high, _CMP_LT_OQ)));
        const __m256i whole = _mm256_cvttps_epi32(x);
        const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(x, _mm256_cvtepi32_ps(whole)), _mm256_set1_ps(0.5f), _CMP_GT_OQ);
        __m256i t = _mm256_sub_epi32(whole, _mm256_castps_si256(up));
        const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(t, _mm256_set1_epi32(-1)), _mm256_cmpgt_epi32(count, t));
        valid = _mm256_and_ps(valid, _mm256_castsi256_ps(inside));
        t = _mm256_and_si256(t, _mm256_castps_si256(valid));
        const __m256 offset = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(t), binStep), f), phaseScale);
        const __m256 phase = wrap(_mm256_and_ps(offset, valid));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.key + i), _mm256_blendv_epi8(noKey, tier, _mm256_castps_si256(valid)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.target + i), t);
        _mm256_storeu_ps(r.phase + i, phase);
    }
    for (; i < c.count; ++i) placeBin(i, polarIn[2 * i], frequency, r, c);
}

RONDO_AVX2 void outputsAvx2(remapscratch& r, const float* sumIn, float* sumPhase, float* polarOut,
                            const RemapConstants& c) {
    const Wrap8 wrap(c);
    int t = 0;
    for (; t + 8 <= c.count; t += 8) {
        const __m256 mag = _mm256_loadu_ps(r.mag + t);
        const __m256 reached = _mm256_cmp_ps(mag, _mm256_setzero_ps(), _CMP_NEQ_OQ);
        const __m256 sum = _mm256_loadu_ps(sumIn + t);
        const __m256 start = _mm256_and_ps(_mm256_add_ps(_mm256_loadu_ps(r.phaseOut + t), finiteOrZero8(sum)), reached);
        const __m256 ph = wrap(start);
        _mm256_storeu_ps(sumPhase + t, _mm256_blendv_ps(sum, ph, reached));
        const __m256 lo = _mm256_unpacklo_ps(mag, ph), hi = _mm256_unpackhi_ps(mag, ph);
        _mm256_storeu_ps(polarOut + 2 * t, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(polarOut + 2 * t + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    for (; t < c.count; ++t) writeTarget(t, r, sumIn, sumPhase, polarOut, c);
}

// out[m] = a[m] * b[m] (no carry), or (carry ? carry[m] : 0) + a[m] * b[m].
template <bool add>
RONDO_AVX2 void productsAvx2(float* out, const float* carry, const float* a, const float* b, int n) {
    int m = 0;
    for (; m + 8 <= n; m += 8) {
        __m256 x = _mm256_mul_ps(_mm256_loadu_ps(a + m), _mm256_loadu_ps(b + m));
        if (add) x = _mm256_add_ps(carry ? _mm256_loadu_ps(carry + m) : _mm256_setzero_ps(), x);
        _mm256_storeu_ps(out + m, x);
    }
    for (; m < n; ++m) out[m] = add ? (carry ? carry[m] : 0.0f) + a[m] * b[m] : a[m] * b[m];
}

RONDO_AVX2 void addEnvelopedAvx2(float* out, const float* in, float e, float gain, int n) {
    const __m256 ve = _mm256_set1_ps(e), vg = _mm256_set1_ps(gain);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256 x = _mm256_mul_ps(_mm256_mul_ps(ve, _mm256_mul_ps(_mm256_loadu_ps(in + j), ve)), vg);
        _mm256_storeu_ps(out + j, _mm256_add_ps(_mm256_loadu_ps(out + j), x));
    }
    for (; j < n; ++j) out[j] += e * (in[j] * e) * gain;
}

#undef RONDO_AVX2

// The largest |(right + left) * 0.5| of n samples, at least 0; NaN never counts.
float peakOf(const float* left, const float* right, int n) {
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float x = std::fabs((right[i] + left[i]) * 0.5f);
        if (x > peak) peak = x;
    }
    return peak;
}

// peakOf over eight lanes: _mm256_max_ps(x, peak) keeps peak where x is NaN,
// as the comparison does, and the lanes' peaks combine the same way.
__attribute__((target("avx2"))) float peakAvx2(const float* left, const float* right, int n) {
    const __m256 half = _mm256_set1_ps(0.5f), sign = _mm256_set1_ps(-0.0f);
    __m256 peak = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(right + i), _mm256_loadu_ps(left + i));
        peak = _mm256_max_ps(_mm256_andnot_ps(sign, _mm256_mul_ps(sum, half)), peak);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, peak);
    float result = peakOf(left + i, right + i, n - i);
    for (float x : lanes)
        if (x > result) result = x;
    return result;
}

}  // namespace

// out[j] += e * (in[j] * e) * gain: a layer's output under a held envelope
// (it acts squared).
void addEnveloped(bool avx2, float* out, const float* in, float e, float gain, int n) {
    if (avx2) return addEnvelopedAvx2(out, in, e, gain, n);
    for (int j = 0; j < n; ++j) out[j] += e * (in[j] * e) * gain;
}

// out[m] = a[m] * b[m].
void products(bool avx2, float* out, const float* a, const float* b, int n) {
    if (avx2) return productsAvx2<false>(out, nullptr, a, b, n);
    for (int m = 0; m < n; ++m) out[m] = a[m] * b[m];
}

// out[m] = c + a[m] * b[m] with c = carry[m], or 0 without a carry (as a
// sum into a cleared buffer). carry may lie ahead of out in the same buffer:
// every element is read before it is written.
void overlapAdd(bool avx2, float* out, const float* carry, const float* a, const float* b, int n) {
    if (avx2) return productsAvx2<true>(out, carry, a, b, n);
    for (int m = 0; m < n; ++m) out[m] = (carry ? carry[m] : 0.0f) + a[m] * b[m];
}

void frequencies(bool avx2, const float* polar, const float* lastIn, float* lastPhase, float* frequency, int half,
                 const RemapConstants& c) {
    if (avx2) return frequenciesAvx2(polar, lastIn, lastPhase, frequency, half, c);
    for (int i = 0; i < half; ++i) frequency[i] = binFrequency(i, polar[2 * i + 1], lastIn, lastPhase, c);
}

void placeBins(bool avx2, const float* polar, const float* frequency, remapscratch& r, const RemapConstants& c) {
    if (avx2) return targetsAvx2(polar, frequency, r, c);
    for (int i = 0; i < c.count; ++i) placeBin(i, polar[2 * i], frequency, r, c);
}

void writeTargets(bool avx2, remapscratch& r, const float* sumIn, float* sumPhase, float* polarOut,
                  const RemapConstants& c) {
    if (avx2) return outputsAvx2(r, sumIn, sumPhase, polarOut, c);
    for (int t = 0; t < c.count; ++t) writeTarget(t, r, sumIn, sumPhase, polarOut, c);
}

float peak(bool avx2, const float* left, const float* right, int n) {
    return avx2 ? peakAvx2(left, right, n) : peakOf(left, right, n);
}

}  // namespace rondofx
