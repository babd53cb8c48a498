#include "engine/polarmath.h"
#include "engine/processor.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define POLAR_VECTOR 1
#else
#define POLAR_VECTOR 0
#endif

namespace polarmath {
namespace {

// ---- the scalar code ---------------------------------------------------------

float magnitude(float re, float im) {
    if (std::isinf(re) || std::isinf(im)) return HUGE_VALF;
    const double r = double(re), i = double(im);
    return float(std::sqrt(r * r + i * i));
}

void cartBin(const float* spectrum, int n, int k, float* polar) {
    const int half = n / 2;
    const float re = spectrum[k];
    const float im = (k > 0 && k < half) ? spectrum[n - k] : 0.0f;
    const float mag = magnitude(re, im);
    polar[2 * k] = mag;
    polar[2 * k + 1] = std::isnan(mag) ? 0.0f : -std::atan2(im, re);
}

void polarBin(const float* polar, int n, int k, float* spectrum) {
    const int half = n / 2;
    const float m = polar[2 * k];
    const float p = polar[2 * k + 1];
    float re = 0.0f, im = 0.0f;
    if (m != 0.0f && !std::isnan(m)) {
        re = m * std::cos(p);
        im = -m * std::sin(p);
    }
    spectrum[k] = re;
    if (k > 0 && k < half) spectrum[n - k] = im;
}

#if POLAR_VECTOR
#define POLAR_TARGET __attribute__((target("avx2,fma")))

// ---- atan2f, eight lanes -----------------------------------------------------
// The library's atan2f: z = atanf(|y / x|), placed in the quadrant of (x, y).
// atanf reduces |y / x| to one of five intervals, evaluates one odd
// polynomial in single precision and adds a split constant. A zero part is
// answered as the library answers it before dividing (silent bins are
// common). Other lanes the library treats apart (NaN, x == 1, an infinity,
// |y / x| beyond 2^60, or below 2^-60 with x negative) are flagged for the
// library, and so are lanes whose parts are both denormal: where denormals
// read as zero (the processing mode, platform/fpmode.h) the library divides 0
// by 0 there and answers NaN.

constexpr float kAtanHi[4] = {0x1.dac670p-2f, 0x1.921fb4p-1f, 0x1.f730bcp-1f, 0x1.921fb4p+0f};
constexpr float kAtanLo[4] = {0x1.586ed2p-28f, 0x1.4442d0p-25f, 0x1.281f68p-25f, 0x1.4442d0p-24f};
constexpr float kAtanEven[6] = {0x1.555556p-2f, 0x1.24924ap-3f, 0x1.745cdcp-4f,
                                0x1.10d66ap-4f, 0x1.97b4b2p-5f, 0x1.0ad3aep-6f};   // aT0, aT2 .. aT10
constexpr float kAtanOdd[5] = {-0x1.99999ap-3f, -0x1.c71c70p-4f, -0x1.3b0f2ap-4f,
                               -0x1.dde2d6p-5f, -0x1.2b4442p-5f};                  // aT1, aT3 .. aT9
constexpr float kPi = 0x1.921fb6p+1f;
constexpr float kQuarterTurn = 0x1.921fb6p+0f;  // pi / 2
constexpr float kTiny = 1.0e-30f;  // added to the library's answers on the axes, rounded as it rounds them
constexpr float kPiLoNeg = 0x1.777a5cp-24f;  // -(pi - float pi), added where the library subtracts

POLAR_TARGET inline __m256i lessThan(__m256i a, int32_t b) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(b), a); }
POLAR_TARGET inline __m256i equals(__m256i a, int32_t b) { return _mm256_cmpeq_epi32(a, _mm256_set1_epi32(b)); }
POLAR_TARGET inline __m256 pick(__m256 no, __m256 yes, __m256i mask) {
    return _mm256_blendv_ps(no, yes, _mm256_castsi256_ps(mask));
}

// Returns atan2f(y, x) in the lanes left clear in `special`.
POLAR_TARGET __m256 atan2Lanes(__m256 y, __m256 x, __m256i& special) {
    const __m256i hx = _mm256_castps_si256(x), hy = _mm256_castps_si256(y);
    const __m256i absMask = _mm256_set1_epi32(0x7fffffff);
    const __m256i ix = _mm256_and_si256(hx, absMask), iy = _mm256_and_si256(hy, absMask);
    const __m256i diff = _mm256_sub_epi32(iy, ix);
    const __m256i zeroY = equals(iy, 0), zeroX = equals(ix, 0);
    __m256i odd = _mm256_or_si256(_mm256_cmpgt_epi32(ix, _mm256_set1_epi32(0x7f800000)),
                                  _mm256_cmpgt_epi32(iy, _mm256_set1_epi32(0x7f800000)));
    odd = _mm256_or_si256(odd, equals(hx, 0x3f800000));
    odd = _mm256_or_si256(odd, _mm256_or_si256(equals(ix, 0x7f800000), equals(iy, 0x7f800000)));
    // The quotient's cases, for lanes without a zero part.
    __m256i far = _mm256_cmpgt_epi32(diff, _mm256_set1_epi32(0x1e7fffff));
    far = _mm256_or_si256(far, _mm256_and_si256(lessThan(hx, 0), lessThan(_mm256_srai_epi32(diff, 23), -60)));
    far = _mm256_or_si256(far, _mm256_and_si256(lessThan(ix, 0x00800000), lessThan(iy, 0x00800000)));
    odd = _mm256_or_si256(odd, _mm256_andnot_si256(_mm256_or_si256(zeroY, zeroX), far));
    special = odd;

    // atanf(|y / x|)
    const __m256 ax = _mm256_and_ps(_mm256_div_ps(y, x), _mm256_castsi256_ps(absMask));
    const __m256i ia = _mm256_castps_si256(ax);
    const __m256i tiny = lessThan(ia, 0x31000000), direct = lessThan(ia, 0x3ee00000);
    const __m256i id0 = lessThan(ia, 0x3f300000), id1 = lessThan(ia, 0x3f980000), id2 = lessThan(ia, 0x401c0000);
    const __m256i finite = lessThan(ia, 0x4c000000);
    const __m256 one = _mm256_set1_ps(1.0f), onePointFive = _mm256_set1_ps(1.5f);
    __m256 num = _mm256_set1_ps(-1.0f), den = ax;
    num = pick(num, _mm256_sub_ps(ax, onePointFive), id2);
    den = pick(den, _mm256_add_ps(_mm256_mul_ps(ax, onePointFive), one), id2);
    num = pick(num, _mm256_sub_ps(ax, one), id1);
    den = pick(den, _mm256_add_ps(ax, one), id1);
    num = pick(num, _mm256_sub_ps(_mm256_add_ps(ax, ax), one), id0);
    den = pick(den, _mm256_add_ps(ax, _mm256_set1_ps(2.0f)), id0);
    const __m256 t = pick(_mm256_div_ps(num, den), ax, direct);

    const __m256 z = _mm256_mul_ps(t, t), w = _mm256_mul_ps(z, z);
    __m256 even = _mm256_set1_ps(kAtanEven[5]);
    for (int i = 4; i >= 0; --i) even = _mm256_add_ps(_mm256_mul_ps(even, w), _mm256_set1_ps(kAtanEven[i]));
    __m256 oddPoly = _mm256_set1_ps(kAtanOdd[4]);
    for (int i = 3; i >= 0; --i) oddPoly = _mm256_add_ps(_mm256_mul_ps(oddPoly, w), _mm256_set1_ps(kAtanOdd[i]));
    const __m256 q = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(even, z), _mm256_mul_ps(oddPoly, w)), t);

    __m256 hi = _mm256_set1_ps(kAtanHi[3]), lo = _mm256_set1_ps(kAtanLo[3]);
    hi = pick(hi, _mm256_set1_ps(kAtanHi[2]), id2);
    lo = pick(lo, _mm256_set1_ps(kAtanLo[2]), id2);
    hi = pick(hi, _mm256_set1_ps(kAtanHi[1]), id1);
    lo = pick(lo, _mm256_set1_ps(kAtanLo[1]), id1);
    hi = pick(hi, _mm256_set1_ps(kAtanHi[0]), id0);
    lo = pick(lo, _mm256_set1_ps(kAtanLo[0]), id0);
    __m256 a = _mm256_sub_ps(hi, _mm256_sub_ps(_mm256_sub_ps(q, lo), t));
    a = pick(a, _mm256_sub_ps(t, q), direct);
    a = pick(a, ax, tiny);
    a = pick(_mm256_set1_ps(kAtanLo[3] + kAtanHi[3]), a, finite);

    // The quadrant: (+,+) a; (-,+) -a; (+,-) pi - (a - pi_lo); (-,-) (a - pi_lo) - pi.
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 shifted = _mm256_add_ps(a, _mm256_set1_ps(kPiLoNeg));
    const __m256 pi = _mm256_set1_ps(kPi);
    const __m256 left = _mm256_blendv_ps(_mm256_sub_ps(pi, shifted), _mm256_sub_ps(shifted, pi), y);
    const __m256 right = _mm256_xor_ps(a, _mm256_and_ps(y, sign));
    __m256 result = _mm256_blendv_ps(right, left, x);

    // A zero part, as the library answers before dividing: y = +-0 gives y
    // where x is positive and +-(pi + tiny) where x is negative (-0 too); then
    // x = +-0 gives +-(pi/2 + tiny) by the sign of y.
    const __m256 onAxis = _mm256_set1_ps(kTiny), quarter = _mm256_set1_ps(kQuarterTurn);
    const __m256 halfTurn =
        _mm256_blendv_ps(_mm256_add_ps(pi, onAxis), _mm256_sub_ps(_mm256_xor_ps(pi, sign), onAxis), y);
    const __m256 quarterTurn =
        _mm256_blendv_ps(_mm256_add_ps(quarter, onAxis), _mm256_sub_ps(_mm256_xor_ps(quarter, sign), onAxis), y);
    result = pick(result, quarterTurn, zeroX);
    return pick(result, _mm256_blendv_ps(y, halfTurn, x), zeroY);
}

// ---- sinf and cosf, four lanes in double precision ---------------------------
// The library's sincosf (its fused multiply-add build): below pi/4 the
// polynomials run on the argument; below 120 the argument is reduced by a
// multiple of pi/2 (the multiple found in fixed point), the quadrant picks the
// signs and swaps sine and cosine. Below 2^-12, sine is the argument and
// cosine 1. Lanes of 120 and more, infinities and NaN are flagged.

constexpr double kHalfPiInv = 0x1.45f306dc9c883p+23;  // 2 / pi, times 2^24
constexpr double kHalfPi = 0x1.921fb54442d18p+0;
constexpr double kCos[5] = {1.0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10,
                            0x1.99343027bf8c3p-16};
constexpr double kSin[3] = {-0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13};

// Sine and cosine of four lanes; returns the mask of the lanes for the library.
POLAR_TARGET int sinCosLanes(__m128 y, __m128& sine, __m128& cosine) {
    const __m128i hy = _mm_castps_si128(y);
    const __m128i top = _mm_and_si128(_mm_srli_epi32(hy, 20), _mm_set1_epi32(0x7ff));
    const __m128i special = _mm_cmpgt_epi32(top, _mm_set1_epi32(0x42e));
    const __m128i small = _mm_cmplt_epi32(top, _mm_set1_epi32(0x3f4));
    const __m128i tiny = _mm_cmplt_epi32(top, _mm_set1_epi32(0x398));

    const __m256d x = _mm256_cvtps_pd(y);
    __m128i n = _mm256_cvttpd_epi32(_mm256_mul_pd(x, _mm256_set1_pd(kHalfPiInv)));
    n = _mm_srai_epi32(_mm_add_epi32(n, _mm_set1_epi32(0x800000)), 24);
    n = _mm_andnot_si128(_mm_or_si128(small, special), n);
    const __m256d r = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(n), _mm256_set1_pd(kHalfPi), x);

    // Quadrants 1 and 2 negate the sine argument, 2 and 3 the cosine
    // polynomial, odd quadrants swap the two.
    const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
    const __m128i q1 = _mm_and_si128(n, one), q2 = _mm_and_si128(n, two);
    const __m128i negSin = _mm_xor_si128(_mm_cmpeq_epi32(q1, one), _mm_cmpeq_epi32(q2, two));
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d sinFlip = _mm256_and_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(negSin)), signBit);
    const __m256d cosFlip =
        _mm256_and_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(q2, two))), signBit);
    const __m256d swap = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(q1, one)));

    const __m256d xs = _mm256_mul_pd(r, _mm256_or_pd(_mm256_set1_pd(1.0), sinFlip));
    const __m256d x2 = _mm256_mul_pd(r, r);
    __m256d c[5], s[3];
    for (int i = 0; i < 5; ++i) c[i] = _mm256_xor_pd(_mm256_set1_pd(kCos[i]), cosFlip);
    for (int i = 0; i < 3; ++i) s[i] = _mm256_set1_pd(kSin[i]);
    const __m256d x3 = _mm256_mul_pd(x2, xs), x4 = _mm256_mul_pd(x2, x2);
    const __m256d s1 = _mm256_fmadd_pd(x2, s[2], s[1]);
    const __m256d c2 = _mm256_fmadd_pd(x2, c[4], c[3]);
    const __m256d c1 = _mm256_fmadd_pd(x2, c[1], c[0]);
    const __m256d x5 = _mm256_mul_pd(x2, x3), x6 = _mm256_mul_pd(x2, x4);
    const __m256d sp = _mm256_fmadd_pd(x3, s[0], xs);
    const __m256d cp = _mm256_fmadd_pd(x4, c[2], c1);
    const __m256d sv = _mm256_fmadd_pd(s1, x5, sp);
    const __m256d cv = _mm256_fmadd_pd(c2, x6, cp);

    const __m128 tinyMask = _mm_castsi128_ps(tiny);
    sine = _mm_blendv_ps(_mm256_cvtpd_ps(_mm256_blendv_pd(sv, cv, swap)), y, tinyMask);
    cosine = _mm_blendv_ps(_mm256_cvtpd_ps(_mm256_blendv_pd(cv, sv, swap)), _mm_set1_ps(1.0f), tinyMask);
    return _mm_movemask_ps(_mm_castsi128_ps(special));
}

POLAR_TARGET void sinCos8(__m256 p, __m256& sine, __m256& cosine, int& special) {
    __m128 s0, c0, s1, c1;
    special = sinCosLanes(_mm256_castps256_ps128(p), s0, c0);
    special |= sinCosLanes(_mm256_extractf128_ps(p, 1), s1, c1) << 4;
    sine = _mm256_set_m128(s1, s0);
    cosine = _mm256_set_m128(c1, c0);
}

// ---- the spectrum conversions, eight bins at a time ----------------------------

POLAR_TARGET inline __m256 reversed(__m256 v) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// sqrt(re^2 + im^2) of four lanes in double precision, rounded to float.
POLAR_TARGET inline __m128 magnitude4(__m128 re, __m128 im) {
    const __m256d r = _mm256_cvtps_pd(re), i = _mm256_cvtps_pd(im);
    return _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(r, r), _mm256_mul_pd(i, i))));
}

POLAR_TARGET __m256 magnitudeLanes(__m256 re, __m256 im) {
    const __m256 mag = _mm256_set_m128(magnitude4(_mm256_extractf128_ps(re, 1), _mm256_extractf128_ps(im, 1)),
                                       magnitude4(_mm256_castps256_ps128(re), _mm256_castps256_ps128(im)));
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 inf = _mm256_set1_ps(HUGE_VALF);
    const __m256 anyInf = _mm256_or_ps(_mm256_cmp_ps(_mm256_and_ps(re, absMask), inf, _CMP_EQ_OQ),
                                       _mm256_cmp_ps(_mm256_and_ps(im, absMask), inf, _CMP_EQ_OQ));
    return _mm256_blendv_ps(mag, inf, anyInf);
}

POLAR_TARGET void cartToPolarVector(const float* spectrum, int n, int last, float* polar) {
    const int half = n / 2;
    const int end = last < half ? last : half;  // bins 1 .. end - 1 have an im part
    int k = 0;
    if (k < last) cartBin(spectrum, n, k++, polar);
    for (; k + 8 <= end; k += 8) {
        const __m256 re = _mm256_loadu_ps(spectrum + k);
        const __m256 im = reversed(_mm256_loadu_ps(spectrum + n - k - 7));
        const __m256 mag = magnitudeLanes(re, im);
        __m256i special;
        __m256 phase = atan2Lanes(im, re, special);
        const int odd = _mm256_movemask_ps(_mm256_castsi256_ps(special));
        if (odd != 0) {
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, phase);
            for (int j = 0; j < 8; ++j)
                if (odd & (1 << j)) lanes[j] = std::atan2(spectrum[n - k - j], spectrum[k + j]);
            phase = _mm256_load_ps(lanes);
        }
        phase = _mm256_xor_ps(phase, _mm256_set1_ps(-0.0f));
        phase = _mm256_andnot_ps(_mm256_cmp_ps(mag, mag, _CMP_UNORD_Q), phase);  // NaN magnitude: phase 0
        const __m256 lo = _mm256_unpacklo_ps(mag, phase), hi = _mm256_unpackhi_ps(mag, phase);
        _mm256_storeu_ps(polar + 2 * k, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(polar + 2 * k + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    for (; k < last; ++k) cartBin(spectrum, n, k, polar);
}

POLAR_TARGET void polarToCartVector(const float* polar, int n, float* spectrum) {
    const int half = n / 2;
    int k = 0;
    polarBin(polar, n, k++, spectrum);
    for (; k + 8 <= half; k += 8) {
        const __m256 a = _mm256_loadu_ps(polar + 2 * k), b = _mm256_loadu_ps(polar + 2 * k + 8);
        const __m256 m = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0x88)), 0xd8));
        __m256 p = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0xdd)), 0xd8));
        const __m256 sounding = _mm256_cmp_ps(m, _mm256_setzero_ps(), _CMP_NEQ_OQ);  // not 0, not NaN
        p = _mm256_and_ps(p, sounding);
        __m256 sine, cosine;
        int odd;
        sinCos8(p, sine, cosine, odd);
        if (odd != 0) {
            alignas(32) float s[8], c[8], angle[8];
            _mm256_store_ps(s, sine);
            _mm256_store_ps(c, cosine);
            _mm256_store_ps(angle, p);
            for (int j = 0; j < 8; ++j)
                if (odd & (1 << j)) {
                    c[j] = std::cos(angle[j]);
                    s[j] = std::sin(angle[j]);
                }
            sine = _mm256_load_ps(s);
            cosine = _mm256_load_ps(c);
        }
        const __m256 re = _mm256_and_ps(_mm256_mul_ps(m, cosine), sounding);
        const __m256 negM = _mm256_xor_ps(m, _mm256_set1_ps(-0.0f));
        const __m256 im = _mm256_and_ps(_mm256_mul_ps(negM, sine), sounding);
        _mm256_storeu_ps(spectrum + k, re);
        _mm256_storeu_ps(spectrum + n - k - 7, reversed(im));
    }
    for (; k <= half; ++k) polarBin(polar, n, k, spectrum);
}

POLAR_TARGET void atan2Vector(const float* y, const float* x, float* out, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i special;
        _mm256_storeu_ps(out + i, atan2Lanes(_mm256_loadu_ps(y + i), _mm256_loadu_ps(x + i), special));
        const int odd = _mm256_movemask_ps(_mm256_castsi256_ps(special));
        for (int j = 0; j < 8; ++j)
            if (odd & (1 << j)) out[i + j] = std::atan2(y[i + j], x[i + j]);
    }
    for (; i < count; ++i) out[i] = std::atan2(y[i], x[i]);
}

POLAR_TARGET void sinCosVector(const float* p, float* sine, float* cosine, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 s, c;
        int odd;
        sinCos8(_mm256_loadu_ps(p + i), s, c, odd);
        _mm256_storeu_ps(sine + i, s);
        _mm256_storeu_ps(cosine + i, c);
        for (int j = 0; j < 8; ++j)
            if (odd & (1 << j)) {
                sine[i + j] = std::sin(p[i + j]);
                cosine[i + j] = std::cos(p[i + j]);
            }
    }
    for (; i < count; ++i) {
        sine[i] = std::sin(p[i]);
        cosine[i] = std::cos(p[i]);
    }
}

// The kernels against the library on a spread of inputs: every interval of
// the reductions, every quadrant, the lanes handed over.
bool kernelsAgree() {
    constexpr int kCount = 256;
    float y[kCount], x[kCount], got[kCount], s[kCount], c[kCount];
    uint32_t seed = 12345;
    for (int i = 0; i < kCount; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float unit = float(seed >> 8) * 0x1p-24f;
        const float scale = std::ldexp(1.0f, int(seed % 40) - 20);
        y[i] = ((i & 1) ? -unit : unit) * scale;
        x[i] = ((i & 2) ? -1.0f : 1.0f) * (0.25f + float(i % 17) * 0.125f);
        if (i % 31 == 0) x[i] = 0.0f;
    }
    atan2Vector(y, x, got, kCount);
    for (int i = 0; i < kCount; ++i) {
        const float want = std::atan2(y[i], x[i]);
        if (std::memcmp(&want, &got[i], sizeof want) != 0) return false;
    }
    for (int i = 0; i < kCount; ++i) y[i] = float(i - kCount / 2) * 0.9375f + x[i] * 0.01f;
    sinCosVector(y, s, c, kCount);
    for (int i = 0; i < kCount; ++i) {
        const float ws = std::sin(y[i]), wc = std::cos(y[i]);
        if (std::memcmp(&ws, &s[i], sizeof ws) != 0 || std::memcmp(&wc, &c[i], sizeof wc) != 0) return false;
    }
    return true;
}

const bool kVector = [] {
    const processor::Features cpu = processor::features();
    return cpu.avx2 && cpu.fma && kernelsAgree();
}();
#else
constexpr bool kVector = false;
#endif

}  // namespace

bool vectorised() { return kVector; }

void cartToPolarScalar(const float* spectrum, int n, int last, float* polar) {
    for (int k = 0; k < last; ++k) cartBin(spectrum, n, k, polar);
}

void polarToCartScalar(const float* polar, int n, float* spectrum) {
    for (int k = 0; k <= n / 2; ++k) polarBin(polar, n, k, spectrum);
}

void cartToPolar(const float* spectrum, int n, int last, float* polar) {
#if POLAR_VECTOR
    if (kVector) return cartToPolarVector(spectrum, n, last, polar);
#endif
    cartToPolarScalar(spectrum, n, last, polar);
}

void polarToCart(const float* polar, int n, float* spectrum) {
#if POLAR_VECTOR
    if (kVector) return polarToCartVector(polar, n, spectrum);
#endif
    polarToCartScalar(polar, n, spectrum);
}

void atan2Array(const float* y, const float* x, float* out, int count) {
#if POLAR_VECTOR
    if (kVector) return atan2Vector(y, x, out, count);
#endif
    for (int i = 0; i < count; ++i) out[i] = std::atan2(y[i], x[i]);
}

void sinCosArray(const float* p, float* sine, float* cosine, int count) {
#if POLAR_VECTOR
    if (kVector) return sinCosVector(p, sine, cosine, count);
#endif
    for (int i = 0; i < count; ++i) {
        sine[i] = std::sin(p[i]);
        cosine[i] = std::cos(p[i]);
    }
}

}  // namespace polarmath
