// rondo: the per-layer phase vocoder (output mixer and hop scheduler, one hop
// of analysis and resynthesis, and the spectral stretch-and-shift). Audio
// thread only: no allocation, no locks.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <utility>

#include "effects/rondo/rondo.h"
#include "effects/rondo/rondo_math.h"

using rondomath::clamp01;
using rondomath::toInt;
using rondomath::wrapPhase;

namespace {

// Magnitude tiers of the re-mapping: (h, l] from (0.707106, 1] down to
// (0.0001, ...]; louder tiers claim their target bins first.
struct Tiers {
    static constexpr int kMax = 64;
    float top[kMax];
    float bottom[kMax];
    int count = 0;
    // For the binary octaves [2^e, 2^(e + 1)) from the one holding the lowest
    // bottom up (index: biased exponent - firstExponent): the number of tops
    // after the first above the octave, and the tops inside it (0 for none).
    // The tier of a magnitude in the octave is the first number plus the
    // inside tops that are at least the magnitude.
    static constexpr int kOctaves = 16;
    int firstExponent = 0;
    int32_t above[kOctaves] = {};
    float inside[2][kOctaves] = {};
    Tiers() {
        float l = 1.0f;
        while (double(l) > 0.0001) {
            float h = l * 0.707106f;
            if (h < 0.0001f) h = 0.0001f;
            top[count] = l;
            bottom[count] = h;
            ++count;
            l = h;
        }
        // Octave tables. top[j + 1] = top[j] * 0.707106 rounded is below
        // top[j] / sqrt(2), so a half-open octave holds at most two tops.
        firstExponent = exponentOf(bottom[count - 1]);
        int inOctave[kOctaves] = {};
        for (int j = 1; j < count; ++j) {
            const int o = exponentOf(top[j]) - firstExponent;
            for (int below = 0; below < o; ++below) ++above[below];
            inside[inOctave[o]++][o] = top[j];
        }
    }
    static int exponentOf(float x) {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof(bits));
        return int(bits >> 23);
    }
    // The tier holding mag, or -1 when mag is above 1, at most 0.0001 or NaN.
    // Two tiers per octave: a guess from the float's bits (log2 within 0.09),
    // then exact comparisons with the thresholds.
    int of(float mag) const {
        if (!(mag <= top[0] && mag > bottom[count - 1])) return -1;
        uint32_t bits;
        std::memcpy(&bits, &mag, sizeof(bits));
        const float log2Guess = float(bits) * (1.0f / 8388608.0f) - 127.0f;
        int c = int(-2.0f * log2Guess);
        c = c < 0 ? 0 : (c > count - 1 ? count - 1 : c);
        while (c > 0 && mag > top[c]) --c;
        while (c + 1 < count && mag <= top[c + 1]) ++c;
        return c;
    }
};
const Tiers kTiers;

struct RemapConstants {
    float pi, twoPi;
    float ratio;      // synthesis hop / analysis hop
    float perRadian;  // 1 / (synthesis hop * 2 pi)
    float binStep;    // 1 / N
    float p;          // pitch ratio
    float Nf;         // N
    float phaseScale; // synthesis hop * 2 pi
    int count;        // targets below count are written
};

inline float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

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

}  // namespace

VstInt32 rondo::pvocStretch(float** outputs, VstInt32 n) {
    // 1. Hops from the stretch value; the analysis hop stays within 1..S.
    const float r = float(std::pow(10.0, -2.0 * double(rondomath::limitStretch(stretch))));
    synthesisHop = fftSize >> 3;
    analysisHop = toInt(float(synthesisHop) * r);
    if (analysisHop < 1) analysisHop = 1;
    hopRatio = float(analysisHop) / float(synthesisHop);

    // 2.
    const bool stereo = activeMode == 1;
    std::memset(outputs[0], 0, sizeof(float) * size_t(n));
    if (stereo) std::memset(outputs[1], 0, sizeof(float) * size_t(n));

    // 3. Per layer.
    const int S = synthesisHop;
    for (int k = 0; k < kLayers; ++k) {
        looplayer& layer = layers[k];
        if (gain[k] != lastGain[k]) {
            lastGain[k] = gain[k];
            layer.gainFactor = float(std::pow(10.0, double(1.0f - clamp01(gain[k])) * -4.8));
        }
        if (shift[k] != lastShift[k]) {
            lastShift[k] = shift[k];
            const int32_t semis = semitonesFor(shift[k]);
            layer.note = semis + 60;
            layer.pitchRatio = float(std::pow(2.0, double(float(semis) * 0.0833333358f)));
        }
        pvocinfo& L = *layer.pvoc[0];
        pvocinfo& R = *layer.pvoc[1];
        VstInt32 p = 0, remaining = n;
        while (remaining > 0) {
            if (L.hopReadIndex >= S || L.hopReadIndex < 0) {
                // The FFT size shrank since the last hop: start a fresh one.
                L.hopReadIndex = R.hopReadIndex = 0;
                pvocBlock(k);
                continue;
            }
            const VstInt32 m = remaining < S - L.hopReadIndex ? remaining : S - L.hopReadIndex;
            float e = layer.envelope;
            const float gf = layer.gainFactor;
            const float* left = L.outputBuffer + L.hopReadIndex;
            const float* right = R.outputBuffer + (R.hopReadIndex < S ? R.hopReadIndex : 0);
            float* out0 = outputs[0] + p;
            float* out1 = stereo ? outputs[1] + p : nullptr;
            const bool avx2 = useAvx2;
            for (VstInt32 j = 0; j < m; ++j) {
                const int64_t t = totalSamples + p + j;
                // Released (0) or between attack and release (1), the envelope
                // holds for a run of samples.
                VstInt32 run = 0;
                if (t > layer.releaseEnd) {
                    e = 0.0f;
                    run = m - j;
                } else if (t <= layer.releaseStart && t > layer.attackEnd) {
                    e = 1.0f;
                    const int64_t until = layer.releaseStart < layer.releaseEnd ? layer.releaseStart : layer.releaseEnd;
                    run = until - t + 1 < m - j ? VstInt32(until - t + 1) : m - j;
                }
                if (run > 0) {
                    addEnveloped(avx2, out0 + j, left + j, e, gf, run);
                    if (out1) addEnveloped(avx2, out1 + j, right + j, e, gf, run);
                    j += run - 1;
                    continue;
                }
                if (t > layer.releaseEnd) e = 0.0f;
                else if (t > layer.releaseStart) e += releaseStep;
                else if (t > layer.attackEnd) e = 1.0f;
                else e += attackStep;
                if (e < 0.0f) {
                    e = 0.0f;
                } else if (e > 1.0f) {
                    e = 1.0f;
                    layer.attackEnd = t;  // the attack ends when the envelope reaches 1
                }
                out0[j] += e * (left[j] * e) * gf;  // the envelope acts squared
                if (out1) out1[j] += e * (right[j] * e) * gf;
            }
            layer.envelope = e;
            L.hopReadIndex += m;
            if (stereo) R.hopReadIndex += m;
            if (L.hopReadIndex >= S) {
                L.hopReadIndex = R.hopReadIndex = 0;
                pvocBlock(k);
            }
            remaining -= m;
            p += m;
        }
    }
    if (computeAhead) computeFramesAhead(n);
    totalSamples += n;
    return n;
}

void rondo::pvocBlock(int k) {
    looplayer& layer = layers[k];
    pvocinfo& L = *layer.pvoc[0];
    pvocinfo& R = *layer.pvoc[1];
    const bool stereo = activeMode == 1;
    const int N = fftSize, S = synthesisHop, A = analysisHop, mask = N - 1;
    for (pvocinfo* pv : {&L, &R}) {
        if (pv == &R && !stereo) break;
        pv->analysisIndex = (pv->analysisIndex + A) & mask;
        pv->synthesisIndex = (pv->synthesisIndex + S) & mask;
    }
    // The second channel reads first from the same position; the first stores the new one.
    const Taken right = stereo ? analyse(R, 1, k) : Taken::nothing;
    const Taken left = analyse(L, 0, k);
    const float p = pitchOf(k);
    synthesise(L, 0, p, left);
    if (stereo) synthesise(R, 1, p, right);
}

// Moves the channel's frame on by the analysis hop and reads the next samples
// of the loop. Returns what is current of the channel's frame computed ahead:
// its analysis when it was computed from this state with the same sizes and
// read the same samples, and its re-mapping too when that was at the same
// pitch. Without it, windows the frame rotated and transforms it into
// spectrumIn[c].
rondo::Taken rondo::analyse(pvocinfo& pv, int c, int k) {
    const int N = fftSize, A = analysisHop;
    float* fresh = pv.advanceFrame(A, N);
    getSamples(fresh, A, k, c == 0 ? 8 : 16, layers[k].readPosition);
    pvocinfo::Ahead& a = pv.ahead;
    const bool analysed = a.analysed && a.fftSize == N && a.analysisHop == A && a.synthesisHop == synthesisHop &&
                          a.analysisIndex == pv.analysisIndex &&
                          std::memcmp(fresh, a.samples, sizeof(float) * size_t(A)) == 0;
    const bool whole = analysed && a.remapped && sameBits(a.pitch, pitchOf(k));
    a.analysed = a.remapped = false;
    if (whole) {
        ++aheadCounts.taken;
        return Taken::whole;
    }
    if (analysed) {
        ++aheadCounts.analysed;
        return Taken::analysis;
    }
    ++aheadCounts.onTime;
    windowFrame(pv.inputFrame, N, nullptr, pv.analysisIndex & (N - 1), c);
    return Taken::nothing;
}

// Windows an input frame of N samples, oldest first (the first count from
// head, the rest from tail), into windowedFrame[c] from startIndex on
// (rotated) and transforms it into spectrumIn[c].
void rondo::windowFrame(const float* head, int count, const float* tail, int startIndex, int c) {
    const int N = fftSize;
    float* frame = windowedFrame[c];
    const bool avx2 = useAvx2;
    // frame[(startIndex + i) mod N] = x[i - from] * window[i] for i in [from, to).
    auto place = [&](const float* x, int from, int to) {
        const int at = (startIndex + from) & (N - 1);
        const int first = to - from < N - at ? to - from : N - at;
        products(avx2, frame + at, x, analysisWindow + from, first);
        products(avx2, frame, x + first, analysisWindow + from + first, to - from - first);
    };
    place(head, 0, count);
    if (count < N) place(tail, count, N);
    forwardFrame(frame, spectrumIn[c]);
}

// Re-maps the channel's spectrum at pitch p (or takes what is current of the
// frame computed ahead), shifts the output buffer by the synthesis hop (zeros
// enter) and overlap-adds the frame, the shift and the sum in one pass.
void rondo::synthesise(pvocinfo& pv, int c, float p, Taken taken) {
    const int N = fftSize, S = synthesisHop;
    pvocinfo::Ahead& a = pv.ahead;
    const float* time = timeOut[c];
    if (taken == Taken::whole) {
        // The frame computed ahead has been re-mapped already; its phase memories are the new ones.
        std::swap(pv.lastPhase, a.lastPhase);
        std::swap(pv.sumPhase, a.sumPhase);
        time = a.time;
    } else {
        if (taken == Taken::analysis) {
            // Its analysis left the new phase memory; the re-mapping is this hop's.
            std::swap(pv.lastPhase, a.lastPhase);
            remapBins(spectrumOut[c], a.polar, a.frequency, p, pv.sumPhase, pv.sumPhase);
        } else {
            measureBins(spectrumIn[c], polarIn, remap->frequency, pv.lastPhase, pv.lastPhase);
            remapBins(spectrumOut[c], polarIn, remap->frequency, p, pv.sumPhase, pv.sumPhase);
        }
        inverseFrame(spectrumOut[c], timeOut[c]);
    }
    const int startIndex = pv.synthesisIndex & (N - 1);
    float* out = pv.outputBuffer;
    const bool avx2 = useAvx2;
    // Output m takes time[(startIndex + m) mod N]; it keeps out[m + S] below N - S and 0 from there.
    auto add = [&](int lo, int hi, const float* t) {
        const int split = lo > N - S ? lo : (hi < N - S ? hi : N - S);
        overlapAdd(avx2, out + lo, out + lo + S, t, synthesisWindow + lo, split - lo);
        overlapAdd(avx2, out + split, nullptr, t + (split - lo), synthesisWindow + split, hi - split);
    };
    add(0, N - startIndex, time + startIndex);
    add(N - startIndex, N, time);
}

// ---- frames computed ahead ---------------------------------------------------------------
// A layer's next frame reads the loop buffer from its read position, so it can
// be computed before its hop comes: from the layer's state as the last hop left
// it, with the values of this block, and the loop reader's walk as the hop's
// block will take it (this block's length taken for the blocks to come). It is
// computed in two stages. Its analysis depends on the sizes and the samples it
// reads (a recording into them, a restart on another beat, a changed loop all
// change them); its re-mapping also on the pitch (the layer's shift and the
// bend). Its hop takes what is still current and computes the rest itself, as
// it always did; the loop reader always runs at the hop. While the sizes keep
// changing (the stretch automated, say) nothing is computed ahead, and while a
// layer's pitch keeps changing (a pitch wheel) its re-mappings are not: work
// computed ahead would only be thrown away.

// The analysis computed ahead still matches the layer as it is now.
bool rondo::analysisCurrent(int k, int c) const {
    const pvocinfo& pv = *layers[k].pvoc[c];
    const pvocinfo::Ahead& a = pv.ahead;
    const int N = fftSize;
    return a.analysed && a.fftSize == N && a.analysisHop == analysisHop && a.synthesisHop == synthesisHop &&
           a.analysisIndex == ((pv.analysisIndex + analysisHop) & (N - 1));
}

// And so does the re-mapping computed ahead.
bool rondo::remapCurrent(int k, int c) const {
    const pvocinfo::Ahead& a = layers[k].pvoc[c]->ahead;
    return analysisCurrent(k, c) && a.remapped && sameBits(a.pitch, pitchOf(k));
}

// Channel c of layer k: the analysis its next hop computes, from the analysis
// hop in pv.ahead.samples and this block's sizes; the phase memory it leaves
// goes to the frame's own array. A re-mapping computed before goes with it.
void rondo::analyseAhead(int k, int c) {
    pvocinfo& pv = *layers[k].pvoc[c];
    pvocinfo::Ahead& a = pv.ahead;
    const int N = fftSize, A = analysisHop;
    // The frame as the hop will leave it: the last N - A samples, then the new ones.
    const float* end = pv.inputHistory + pvocinfo::kHistorySize;
    const float* frame = pv.inputFrame > end - N ? end - N : pv.inputFrame;
    const int index = (pv.analysisIndex + A) & (N - 1);
    windowFrame(frame + A, N - A, a.samples, index, c);
    measureBins(spectrumIn[c], a.polar, a.frequency, pv.lastPhase, a.lastPhase);
    a.analysed = true;
    a.remapped = false;
    a.fftSize = N;
    a.analysisHop = A;
    a.synthesisHop = synthesisHop;
    a.analysisIndex = index;
}

// The re-mapping of that analysis at the layer's pitch now; the phase sums it
// leaves go to the frame's own array.
void rondo::remapAhead(int k, int c) {
    pvocinfo& pv = *layers[k].pvoc[c];
    pvocinfo::Ahead& a = pv.ahead;
    const float p = pitchOf(k);
    remapBins(spectrumOut[c], a.polar, a.frequency, p, pv.sumPhase, a.sumPhase);
    inverseFrame(spectrumOut[c], a.time);
    a.remapped = true;
    a.pitch = p;
}

// Whether layer k's recording may write a buffer position in span (lowest
// and highest, not masked) within the next `samples` samples: while it
// records, from its write index on; when one is armed, from the start, once
// the next bar line that can start it has come, give or take margin samples
// (at once while another layer records).
bool rondo::mayRecordOver(int k, const int32_t* span, int32_t samples, int32_t margin) const {
    const looplayer& l = layers[k];
    const bool capturing = lastRecording[k] > 0.5f;
    const bool armed = recording[k] > 0.5f && recording[k] != lastRecording[k];
    if (!capturing && !armed) return false;
    const int64_t length = int64_t(span[1]) - int64_t(span[0]) + 1;
    if (length >= l.length || samples >= l.length) return true;
    const int32_t lo = span[0] & l.mask;
    // The cyclic runs [lo, lo + length) and [from, from + count) of buffer positions meet.
    auto meets = [&](int32_t from, int64_t count) {
        return count > 0 && (((lo - from) & l.mask) < count || ((from - lo) & l.mask) < length);
    };
    if (capturing) {
        const int64_t left = int64_t(l.captureLength) - int64_t(l.writeIndex) + 1;  // samples before it ends
        if (meets(l.writeIndex & l.mask, std::min<int64_t>(samples, left))) return true;
    }
    if (armed) {
        bool anyRecording = false;
        for (int j = 0; j < kLayers; ++j) anyRecording = anyRecording || lastRecording[j] != 0.0f;
        // barPosition is where this block ends; the margin covers the rounding of the bar clock.
        const float untilBar = anyRecording ? 0.0f : (std::floor(barPosition) + 1.0f - barPosition) / barsPerSample;
        const float late = float(samples) - untilBar + float(margin);
        if (!(late <= 0.0f) && meets(0, late < float(l.length) ? int64_t(late) + 1 : l.length)) return true;
    }
    return false;
}

// After the block: the stages of the layer frames still to compute before
// their hop (an analysis, a re-mapping), as many as keep every one in time
// when each block still to come before the hop (taken to be as long as this
// one) does as many; in the last block before the hop's, what is left beyond a
// steady share is shared with the hop itself. The layers' hops fall together,
// so their frames' reads follow one another in layer order, the second channel
// first; each read starts from where the one before would leave the loop
// reader's end fraction and beat. A frame that reads where a recording may
// write before its hop's block has run waits for a later block, or for its hop.
void rondo::computeFramesAhead(VstInt32 n) {
    const bool stereo = activeMode == 1;
    const int channels = stereo ? 2 : 1;
    const int S = synthesisHop;
    const int64_t now = totalSamples + n;  // where this block ends
    if (fftSize != aheadSizes[0] || analysisHop != aheadSizes[1] || S != aheadSizes[2]) {
        aheadSizes[0] = fftSize;
        aheadSizes[1] = analysisHop;
        aheadSizes[2] = S;
        sizeSettling.changed(totalSamples, S);
    }
    const bool analyseMay = sizeSettling.settled(now, S);
    bool remapMay[kLayers];
    for (int k = 0; k < kLayers; ++k) {
        const float p = pitchOf(k);
        if (!sameBits(p, aheadPitch[k])) {
            aheadPitch[k] = p;
            pitchSettling[k].changed(totalSamples, S);
        }
        remapMay[k] = pitchSettling[k].settled(now, S);
    }

    const int hop = layers[0].pvoc[0]->hopReadIndex;
    const int due = hop >= 0 && hop < S ? S - hop : S;  // samples after this block until the hop
    const int blocks = int((int64_t(due) + n - 1) / n);  // this one and those before the hop's block
    int pending = 0;
    for (int k = 0; k < kLayers; ++k)
        for (int c = 0; c < channels; ++c) {
            const bool analysed = analysisCurrent(k, c);
            pending += !analysed && analyseMay ? 1 : 0;
            pending += remapMay[k] && (analysed || analyseMay) && !remapCurrent(k, c) ? 1 : 0;
        }
    int share = (pending + blocks - 1) / blocks;
    if (blocks == 1) {
        // The last block before the hop's: beyond a steady block's share, half
        // of what is left is left to the hop.
        const int64_t perBlock = (int64_t(kLayers) * channels * 2 * n + S - 1) / S;
        share = std::max((pending + 1) / 2, int(std::min<int64_t>(pending, perBlock)));
    }
    if (share == 0) return;

    // The beat the hop's block starts at, and the loop timing it gives the layers.
    float beat = beatPosition;
    for (int b = 0; b < blocks; ++b) beat += float(n) * beatsPerSample;
    const int32_t timingHop = toInt(float(S) / stretchFactor);
    const float ratio = float(timingHop < 1 ? 1 : timingHop) / float(S);
    const float sr = rate();
    const int32_t written = int32_t(std::min<int64_t>(int64_t(blocks) * n, looplayer::kLength));
    float fraction = endFraction;
    int computed = 0;
    for (int k = 0; k < kLayers && computed < share; ++k) {
        looplayer l = layers[k];
        loopTiming(l, fftSize, sr, ratio, l.outputLength, l.sourceLength, l.nextRestartBeat);
        const bool hold = lastStart[k] == lastEnd[k];
        for (int c = stereo ? 1 : 0; c >= 0; --c) {
            pvocinfo& pv = *l.pvoc[c];
            const bool analyse = analyseMay && computed < share && !analysisCurrent(k, c);
            int32_t span[2];
            readLoop(analyse ? pv.ahead.samples : nullptr, analysisHop, l, hold, c == 0 ? 8 : 16,
                     layers[k].readPosition, fraction, beat, analyse ? span : nullptr);
            if (analyse) {
                if (mayRecordOver(k, span, written, n)) continue;
                analyseAhead(k, c);
                ++computed;
            }
            if (remapMay[k] && computed < share && analysisCurrent(k, c) && !remapCurrent(k, c)) {
                remapAhead(k, c);
                ++computed;
            }
        }
    }
    aheadCounts.stages += computed;
    aheadCounts.mostInOneBlock = std::max(aheadCounts.mostInOneBlock, computed);
}

void rondo::stretchShift(float* out, const float* in, float* lastPhase, float* sumPhase, float pitch,
                         const float* lastIn, const float* sumIn) {
    measureBins(in, polarIn, remap->frequency, lastIn ? lastIn : lastPhase, lastPhase);
    remapBins(out, polarIn, remap->frequency, pitch * bendFactor, sumIn ? sumIn : sumPhase, sumPhase);
}

void rondo::measureBins(const float* in, float* polar, float* frequency, const float* lastIn, float* lastPhase) {
    const int half = fftSize / 2, S = synthesisHop, A = analysisHop;

    // 2.
    cartToPolar(in, polar);

    // 3. Instantaneous frequency of every bin, in cycles per sample, before the pitch ratio.
    RemapConstants c{};
    c.pi = pi;
    c.twoPi = twoPi;
    c.ratio = float(S) / float(A);
    c.perRadian = 1.0f / (float(S) * twoPi);
    c.binStep = 1.0f / float(fftSize);
    if (useAvx2) {
        frequenciesAvx2(polar, lastIn, lastPhase, frequency, half, c);
    } else {
        for (int i = 0; i < half; ++i) frequency[i] = binFrequency(i, polar[2 * i + 1], lastIn, lastPhase, c);
    }
}

void rondo::remapBins(float* out, const float* polar, const float* frequency, float p, const float* sumIn,
                      float* sumPhase) {
    const int N = fftSize, half = N / 2, S = synthesisHop;
    const float Nf = float(N);

    // 1. Only bins below count are moved or written.
    int count = half;
    if (p > 1.0f) count = toInt(float(half) / p);
    if (!(p == p) || count < 0) count = 0;

    RemapConstants c{};
    c.pi = pi;
    c.twoPi = twoPi;
    c.binStep = 1.0f / Nf;
    c.p = p;
    c.Nf = Nf;
    c.phaseScale = float(S) * twoPi;
    c.count = count;
    remapscratch& r = *remap;

    // 3. (continued) Each bin's frequency at the pitch, its tier, target and phase offset.
    if (useAvx2) {
        targetsAvx2(polar, frequency, r, c);
    } else {
        for (int i = 0; i < count; ++i) placeBin(i, polar[2 * i], frequency, r, c);
    }

    // 4. Magnitude tiers, loudest first; within a tier in increasing bin order.
    // The first bin to reach a target gives it its phase; later ones add their
    // magnitudes in that order.
    // A counting sort by key over kRuns runs of bins taken in turn, so that
    // consecutive cursor updates are independent; run q's bins of a tier
    // follow those of runs before it.
    constexpr int kRuns = 8;
    const int runLength = count / kRuns;
    const int32_t* key[kRuns];
    for (int q = 0; q < kRuns; ++q) key[q] = r.key + q * runLength;
    const int lastEnd = count - (kRuns - 1) * runLength;  // the last run also takes the leftover bins
    int cursor[kRuns][Tiers::kMax + 1] = {};
    for (int j = 0; j < runLength; ++j)
#pragma GCC unroll 8
        for (int q = 0; q < kRuns; ++q) ++cursor[q][key[q][j]];
    for (int j = runLength; j < lastEnd; ++j) ++cursor[kRuns - 1][key[kRuns - 1][j]];
    for (int k = 0, sum = 0; k <= kTiers.count; ++k)
        for (int q = 0; q < kRuns; ++q) {
            const int n = cursor[q][k];
            cursor[q][k] = sum;
            sum += n;
        }
    const int placed = cursor[0][kTiers.count];
    for (int j = 0; j < runLength; ++j)
#pragma GCC unroll 8
        for (int q = 0; q < kRuns; ++q) r.order[cursor[q][key[q][j]]++] = q * runLength + j;
    for (int j = runLength; j < lastEnd; ++j)
        r.order[cursor[kRuns - 1][key[kRuns - 1][j]]++] = (kRuns - 1) * runLength + j;
    std::memset(r.mag, 0, sizeof(float) * size_t(count));
    for (int o = 0; o < placed; ++o) {
        const int i = r.order[o];
        const int t = r.target[i];
        const float m = r.mag[t];
        r.mag[t] = m + polar[2 * i];  // a placed magnitude is above 0, so 0 marks a free target
        const float first = r.phase[i], kept = r.phaseOut[t];
        r.phaseOut[t] = m == 0.0f ? first : kept;
    }

    // 5. Targets take their running phase sums; the rest of the frame is silent.
    if (useAvx2) {
        outputsAvx2(r, sumIn, sumPhase, polarOut, c);
    } else {
        for (int t = 0; t < count; ++t) writeTarget(t, r, sumIn, sumPhase, polarOut, c);
    }
    // Sums of targets above count are kept for later frames.
    if (sumIn != sumPhase) std::memcpy(sumPhase + count, sumIn + count, sizeof(float) * size_t(half - count));
    std::memset(polarOut + 2 * count, 0, sizeof(float) * size_t(2 * (half + 1 - count)));

    // 6.
    polarToCart(polarOut, out);
}
