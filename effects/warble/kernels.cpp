// warble: the per-bin loops of the hop and the sine bank's inner loops, each
// plain and in the vector forms the processor may have (four lanes for any
// processor, eight with AVX2, sixteen with AVX-512). Every vector form does
// per lane exactly the float operations of the plain loop, in the same order
// (exact-rounded multiplies, adds and compares; the build keeps them unfused),
// so all give the same bits. The caller names the form to run.
#include "effects/warble/kernels.h"
#include "engine/wrapturns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include <time.h>

#include <immintrin.h>

namespace warble {

namespace {

// Wraps a phase into [-pi, pi] by whole turns. The values that reach here lie
// within a few turns; the loops are capped so no value can make them spin.
float wrapPhase(float c, float pi, float twoPi) {
    if (!(std::fabs(c) <= 64.0f * pi)) return std::isfinite(c) ? std::remainder(c, twoPi) : 0.0f;
    while (c > pi) c -= twoPi;
    while (c < -pi) c += twoPi;
    return c;
}

// An oscillator phase back into [0, T) for the table length T. fmod by a
// power of two is exact, as subtracting T repeatedly is; a non-finite phase
// restarts at 0. Below 2^30 the positive case is done without the library:
// with T a power of two, p / T and T * trunc(p / T) are exact and so is their
// difference (it is fmod's exact result), bit for bit the same.
float wrapTablePhase(float p, float table) {
    static_assert((pvocpitch::kSineTableSize & (pvocpitch::kSineTableSize - 1)) == 0, "a power of two");
    if (p >= table) p = p < 1073741824.0f ? p - table * float(int(p / table)) : std::fmod(p, table);
    if (p < 0.0f) {
        p = std::fmod(p, table);
        if (p < 0.0f) p += table;
    }
    return std::isfinite(p) ? p : 0.0f;
}

// Rounds a target position to a bin: trunc, plus 1 above a half. Positions out
// of int range (never reached with limited parameters) give -1.
int nearestBin(float x) {
    if (!(x > -1e9f && x < 1e9f)) return -1;
    const int t = int(x);
    return x - float(t) > 0.5f ? t + 1 : t;
}

using Vec4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

// G vectors of oscillators for the bank's vector loops (V of float lanes, I
// of int lanes): each oscillator's amplitude, increment and phase advance lane
// by lane exactly as in the scalar loop, one sample per step.
template <class V, class I, int G>
struct Oscillators {
    V a[G], as[G], st[G], is[G], ph[G];
    I mask;

    __attribute__((always_inline)) Oscillators(const float* amp, const float* ampStep, const float* step,
                                               const float* incStep, const float* phase, const I& tableMask)
        : mask(tableMask) {
        std::memcpy(a, amp, sizeof a);
        std::memcpy(as, ampStep, sizeof as);
        std::memcpy(st, step, sizeof st);
        std::memcpy(is, incStep, sizeof is);
        std::memcpy(ph, phase, sizeof ph);
    }
    __attribute__((always_inline)) void save(float* amp, float* step, float* phase) const {
        std::memcpy(amp, a, sizeof a);
        std::memcpy(step, st, sizeof st);
        std::memcpy(phase, ph, sizeof ph);
    }
    // The table indices of group g's phases.
    __attribute__((always_inline)) void index(int g, I& idx) const { idx = __builtin_convertvector(ph[g], I) & mask; }
    // Group g's terms for the table values s, then one sample's step.
    __attribute__((always_inline)) void term(int g, const V& s, V& t) {
        t = a[g] * s * 0.5f;
        ph[g] += st[g];
        st[g] += is[g];
        a[g] += as[g];
    }
};

// Whole blocks of W samples of the oscillator bank's inner loop, for groups
// of G vectors of W oscillators, one group after another (the arrays hold the
// groups back to back). Each oscillator's recurrences run lane by lane
// exactly as one by one; lookup(idx, s) reads the table at the lanes' indices,
// addTerms(t, sum) transposes the terms of a block (t[j][l]: oscillator l at
// sample j) and adds them to each sample's lane in oscillator order, as the
// scalar loop does. Returns the samples done. The vector forms below call it
// from functions built for their instruction sets and inline it there whole.
template <int W, class V, class I, int G, class Lookup, class AddTerms>
inline int synthesiseBlocksOf(float* out, int hop, int32_t mask, int groups, float* amp, float* step, float* phase,
                              const float* ampStep, const float* incStep, Lookup lookup, AddTerms addTerms) {
    constexpr int L = G * W;  // oscillators per group
    const int whole = hop - hop % W;
    int32_t masks[W];
    std::fill(std::begin(masks), std::end(masks), mask);
    I tableMask;
    std::memcpy(&tableMask, masks, sizeof tableMask);
    for (int n = 0; n < groups; ++n) {
        Oscillators<V, I, G> bank(amp + n * L, ampStep + n * L, step + n * L, incStep + n * L, phase + n * L,
                                  tableMask);
        for (int k = 0; k < whole; k += W) {
            V sum;
            std::memcpy(&sum, out + k, sizeof sum);
#pragma GCC unroll 16
            for (int g = 0; g < G; ++g) {
                V t[W];
#pragma GCC unroll 16
                for (int j = 0; j < W; ++j) {
                    I idx;
                    V s;
                    bank.index(g, idx);
                    lookup(idx, s);
                    bank.term(g, s, t[j]);
                }
                addTerms(t, sum);
            }
            std::memcpy(out + k, &sum, sizeof sum);
        }
        bank.save(amp + n * L, step + n * L, phase + n * L);
    }
    return whole;
}

// Four oscillators per vector, four samples per block, for any processor.
inline void addTerms4(Vec4 (&t)[4], Vec4& sum) {
    const Vec4 lo01 = __builtin_shufflevector(t[0], t[1], 0, 4, 1, 5);
    const Vec4 hi01 = __builtin_shufflevector(t[0], t[1], 2, 6, 3, 7);
    const Vec4 lo23 = __builtin_shufflevector(t[2], t[3], 0, 4, 1, 5);
    const Vec4 hi23 = __builtin_shufflevector(t[2], t[3], 2, 6, 3, 7);
    sum += __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);  // oscillator 0 at the four samples
    sum += __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
    sum += __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
    sum += __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
}

// The table at each lane's index, one load per lane, for any processor.
struct Loads4 {
    const float* sine;
    void operator()(const Int4& idx, Vec4& s) const {
        s = Vec4{sine[idx[0]], sine[idx[1]], sine[idx[2]], sine[idx[3]]};
    }
};

template <int L>
int synthesiseBlocks(float* out, int hop, const float* sine, int32_t mask, int groups, float* amp, float* step,
                     float* phase, const float* ampStep, const float* incStep) {
    return synthesiseBlocksOf<4, Vec4, Int4, L / 4>(out, hop, mask, groups, amp, step, phase, ampStep, incStep,
                                                    Loads4{sine}, addTerms4);
}

// Eight per vector and per block with AVX2, the table read by gathers or by
// loads. Only exact single-precision adds and multiplies in the scalar loop's
// order (AVX2 alone brings no fused multiply-add that could change a rounding).
using Vec8 = float __attribute__((vector_size(32)));
using Int8 = int32_t __attribute__((vector_size(32)));

struct Gather8 {
    const float* sine;
    __attribute__((target("avx2"))) void operator()(const Int8& idx, Vec8& s) const {
        s = Vec8(_mm256_i32gather_ps(sine, __m256i(idx), 4));
    }
};

// The table read without gathers: the lanes' indices are stored, four at a
// time, and loaded one by one (cheaper than taking them out of a vector lane
// by lane; a store of four is forwarded to such loads, where a store of a
// whole wider vector is not on some processors); each table value is loaded
// into its lane.
__attribute__((always_inline)) inline void storeFour(int32_t* at, __m128i four) {
    _mm_store_si128(reinterpret_cast<__m128i*>(at), four);
}

// Four table values at the indices at[0..3].
__attribute__((target("avx2"), always_inline)) inline __m128 loadFour(const float* sine, const int32_t* at) {
    __m128 x = _mm_load_ss(sine + at[0]);
    x = _mm_insert_ps(x, _mm_load_ss(sine + at[1]), 0x10);
    x = _mm_insert_ps(x, _mm_load_ss(sine + at[2]), 0x20);
    return _mm_insert_ps(x, _mm_load_ss(sine + at[3]), 0x30);
}

// Eight table values by plain loads, for processors whose gathers are slow:
// the indices go through memory, and two independent rows of four are joined.
struct Loads8 {
    const float* sine;
    __attribute__((target("avx2"))) void operator()(const Int8& idx, Vec8& s) const {
        alignas(32) int32_t at[8];
        storeFour(at, _mm256_castsi256_si128(__m256i(idx)));
        storeFour(at + 4, _mm256_extracti128_si256(__m256i(idx), 1));
        __asm__("" : "+m"(at));  // read them back from memory
        s = Vec8(_mm256_insertf128_ps(_mm256_castps128_ps256(loadFour(sine, at)), loadFour(sine, at + 4), 1));
    }
};

inline void addTerms8(Vec8 (&t)[8], Vec8& sum) {
    Vec8 p[8], q[8];
#pragma GCC unroll 4
    for (int j = 0; j < 8; j += 2) {
        p[j] = __builtin_shufflevector(t[j], t[j + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        p[j + 1] = __builtin_shufflevector(t[j], t[j + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 2
    for (int h = 0; h < 8; h += 4) {
        q[h] = __builtin_shufflevector(p[h], p[h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        q[h + 1] = __builtin_shufflevector(p[h], p[h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        q[h + 2] = __builtin_shufflevector(p[h + 1], p[h + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        q[h + 3] = __builtin_shufflevector(p[h + 1], p[h + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    // q[l] (l < 4) holds oscillators l and l + 4 of samples 0..3, q[l + 4] of samples 4..7.
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) sum += __builtin_shufflevector(q[l], q[l + 4], 0, 1, 2, 3, 8, 9, 10, 11);
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) sum += __builtin_shufflevector(q[l], q[l + 4], 4, 5, 6, 7, 12, 13, 14, 15);
}

template <int L, class Lookup>
__attribute__((target("avx2"), flatten)) int synthesiseBlocksAvx2(float* out, int hop, const float* sine,
                                                                  int32_t mask, int groups, float* amp,
                                                                  float* step, float* phase, const float* ampStep,
                                                                  const float* incStep) {
    return synthesiseBlocksOf<8, Vec8, Int8, L / 8>(out, hop, mask, groups, amp, step, phase, ampStep, incStep,
                                                    Lookup{sine}, addTerms8);
}

// Sixteen per vector and per block with AVX-512, the terms transposed by four
// rounds of two-vector shuffles. AVX-512 has fused multiply-adds; the build's
// -ffp-contract=off keeps every multiply and add separate, as in the scalar loop.
using Vec16 = float __attribute__((vector_size(64)));
using Int16 = int32_t __attribute__((vector_size(64)));

struct Gather16 {
    const float* sine;
    __attribute__((target("avx512f"))) void operator()(const Int16& idx, Vec16& s) const {
        s = Vec16(_mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, __m512i(idx), sine, 4));
    }
};

// Sixteen table values by plain loads: four independent rows of four, joined.
struct Loads16 {
    const float* sine;
    __attribute__((target("avx512f"))) void operator()(const Int16& idx, Vec16& s) const {
        alignas(64) int32_t at[16];
        const __m512i v = __m512i(idx);
        storeFour(at, __m128i(Int4(__builtin_shufflevector(idx, idx, 0, 1, 2, 3))));
        storeFour(at + 4, _mm512_maskz_extracti32x4_epi32(0xF, v, 1));
        storeFour(at + 8, _mm512_maskz_extracti32x4_epi32(0xF, v, 2));
        storeFour(at + 12, _mm512_maskz_extracti32x4_epi32(0xF, v, 3));
        __asm__("" : "+m"(at));  // read them back from memory
        const Vec8 low =
            Vec8(_mm256_insertf128_ps(_mm256_castps128_ps256(loadFour(sine, at)), loadFour(sine, at + 4), 1));
        const Vec8 high =
            Vec8(_mm256_insertf128_ps(_mm256_castps128_ps256(loadFour(sine, at + 8)), loadFour(sine, at + 12), 1));
        s = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
};

// One round of the 16 x 16 transpose: vectors i and i + W (i without bit W)
// exchange their lanes with bit W set against the other's lanes without it,
// which swaps bit W of the vector index with bit W of the lane index.
template <int W, int... I>
inline void swapLaneBit(Vec16 (&t)[16], std::integer_sequence<int, I...>) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        if (i & W) continue;
        const Vec16 x = t[i], y = t[i + W];
        t[i] = __builtin_shufflevector(x, y, ((I & W) ? I - W + 16 : I)...);
        t[i + W] = __builtin_shufflevector(x, y, ((I & W) ? I + 16 : I + W)...);
    }
}

inline void addTerms16(Vec16 (&t)[16], Vec16& sum) {
    constexpr auto lanes = std::make_integer_sequence<int, 16>();
    swapLaneBit<1>(t, lanes);
    swapLaneBit<2>(t, lanes);
    swapLaneBit<4>(t, lanes);
    swapLaneBit<8>(t, lanes);
    // Now t[l][j] is the term of oscillator l at sample j.
#pragma GCC unroll 16
    for (int l = 0; l < 16; ++l) sum += t[l];
}

template <int L, class Lookup>
__attribute__((target("avx512f"), flatten)) int synthesiseBlocksAvx512(float* out, int hop, const float* sine,
                                                                       int32_t mask, int groups, float* amp,
                                                                       float* step, float* phase,
                                                                       const float* ampStep, const float* incStep) {
    return synthesiseBlocksOf<16, Vec16, Int16, L / 16>(out, hop, mask, groups, amp, step, phase, ampStep, incStep,
                                                        Lookup{sine}, addTerms16);
}

using processor::BankLoop;
using BankRun = pvocpitch::BankRun;

// Lanes per vector of a loop, and whether it reads the table by gathers.
int lanesOf(BankLoop loop) {
    switch (loop) {
    case BankLoop::Scalar: return 1;
    case BankLoop::Vec4: return 4;
    case BankLoop::Avx2Gather:
    case BankLoop::Avx2Loads: return 8;
    default: return 16;
    }
}
bool gathers(BankLoop loop) { return loop == BankLoop::Avx2Gather || loop == BankLoop::Avx512Gather; }

// Whole blocks of samples for groups of L oscillators with the given loop
// (groups narrower than its vectors take the widest that fits); returns the
// samples done.
template <int L>
int synthesiseBlocksWith(BankLoop loop, float* out, int hop, const float* sine, int32_t mask, int groups,
                         float* amp, float* step, float* phase, const float* ampStep, const float* incStep) {
    const int lanes = lanesOf(loop);
    if constexpr (L % 16 == 0)
        if (lanes >= 16)
            return gathers(loop) ? synthesiseBlocksAvx512<L, Gather16>(out, hop, sine, mask, groups, amp, step, phase,
                                                                       ampStep, incStep)
                                 : synthesiseBlocksAvx512<L, Loads16>(out, hop, sine, mask, groups, amp, step, phase,
                                                                      ampStep, incStep);
    if constexpr (L % 8 == 0)
        if (lanes >= 8)
            return gathers(loop) ? synthesiseBlocksAvx2<L, Gather8>(out, hop, sine, mask, groups, amp, step, phase,
                                                                    ampStep, incStep)
                                 : synthesiseBlocksAvx2<L, Loads8>(out, hop, sine, mask, groups, amp, step, phase,
                                                                   ampStep, incStep);
    if constexpr (L % 4 == 0)
        if (lanes >= 4)
            return synthesiseBlocks<L>(out, hop, sine, mask, groups, amp, step, phase, ampStep, incStep);
    return 0;
}

// Samples of a bank run's sounding oscillators from first on, in groups of
// L, for span samples, added into out: whole blocks by the loop's vectors,
// the rest one sample at a time. Sample k of the stretch uses the values
// before the k-th update; the run keeps where they stand.
template <int L>
void synthesiseGroups(BankLoop loop, float* out, int span, const float* sine, int32_t mask,
                      pvocpitch::BankRun& run, int first, int groups) {
    const int whole = synthesiseBlocksWith<L>(loop, out, span, sine, mask, groups, run.amp + first, run.step + first,
                                              run.phase + first, run.ampStep + first, run.incStep + first);
    if (whole == span) return;
    for (int n = first; n < first + groups * L; n += L) {
        float a[L], st[L], ph[L], as[L], is[L];
        std::memcpy(a, run.amp + n, sizeof a);
        std::memcpy(st, run.step + n, sizeof st);
        std::memcpy(ph, run.phase + n, sizeof ph);
        std::memcpy(as, run.ampStep + n, sizeof as);
        std::memcpy(is, run.incStep + n, sizeof is);
        for (int k = whole; k < span; ++k) {
            float sum = out[k];
            for (int l = 0; l < L; ++l) {
                sum += a[l] * sine[int(ph[l]) & mask] * 0.5f;
                ph[l] += st[l];
                st[l] += is[l];
                a[l] += as[l];
            }
            out[k] = sum;
        }
        std::memcpy(run.amp + n, a, sizeof a);
        std::memcpy(run.step + n, st, sizeof st);
        std::memcpy(run.phase + n, ph, sizeof ph);
    }
}

}  // namespace

// A bank run's samples from where it stands up to upTo (limited to its hop):
// the sounding oscillators in groups of sixteen, eight, four and one,
// ascending, so each sample receives their terms in ascending order, as one
// by one. When the hop is done its phases go back, wrapped, and the run ends.
void makeBankSamples(BankLoop loop, const float* sine, int32_t mask, float table, pvocpitch::BankRun& run,
                     int upTo) {
    if (upTo > run.length) upTo = run.length;
    if (upTo > run.made) {
        float* out = run.out + run.made;
        const int span = upTo - run.made;
        int done = 0;
        if (loop != BankLoop::Scalar) {
            const int sixteens = run.sounding / 16;
            synthesiseGroups<16>(loop, out, span, sine, mask, run, 0, sixteens);
            done = 16 * sixteens;
            if (done + 8 <= run.sounding) {
                synthesiseGroups<8>(loop, out, span, sine, mask, run, done, 1);
                done += 8;
            }
            if (done + 4 <= run.sounding) {
                synthesiseGroups<4>(loop, out, span, sine, mask, run, done, 1);
                done += 4;
            }
        }
        synthesiseGroups<1>(loop, out, span, sine, mask, run, done, run.sounding - done);
        run.made = upTo;
    }
    if (run.length > 0 && run.made == run.length) {
        for (int s = 0; s < run.sounding; ++s) run.osc[run.bins[s]] = wrapTablePhase(run.phase[s], table);
        run.made = run.length = run.sounding = 0;
    }
}

namespace {

int64_t threadNanoseconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// ---- per-bin loops of the hop ---------------------------------------------------------------

namespace {

// wrapPhase on the lanes of c selected by m, with AVX-512: those within its
// fast range are wrapped by its loops, lane by lane; the others (beyond the
// range or not finite) are left as they are and returned.
__attribute__((target("avx512f"))) __mmask16 wrapPhases(__m512& c, __mmask16 m, float pi, float twoPi) {
    const __mmask16 near = m & _mm512_cmp_ps_mask(_mm512_abs_ps(c), _mm512_set1_ps(64.0f * pi), _CMP_LE_OQ);
    c = wrapturns::wrap(c, near, pi, twoPi);
    return m & ~near;
}

// Bin j of a (magnitude, phase) array: the phase's advance since the last hop,
// wrapped into [-pi, pi], becomes (advance * perPhase + j * perBin) * scale
// and the phase (0 if not finite) is kept in last.
void advanceBin(float* polar, float* last, int j, const Advance& v) {
    float phase = polar[2 * j + 1];
    if (!std::isfinite(phase)) phase = 0.0f;  // a non-finite bin must not poison the state
    const float d = wrapPhase(last[j] - phase, v.pi, v.twoPi);
    last[j] = phase;
    polar[2 * j + 1] = (d * v.perPhase + float(j) * v.perBin) * v.scale;
}

// Sixteen bins at a time with AVX-512, lane by lane the operations of
// advanceBin. A block with an advance beyond the wrap's fast range (which a
// phase that is not finite always gives) is done bin by bin. Returns the bins
// done.
__attribute__((target("avx512f"))) int advanceBinsAvx512(float* polar, float* last, int count, const Advance& v) {
    const __m512i odd = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    const __m512i toLow = _mm512_set_epi32(7, 0, 6, 0, 5, 0, 4, 0, 3, 0, 2, 0, 1, 0, 0, 0);
    const __m512i toHigh = _mm512_set_epi32(15, 0, 14, 0, 13, 0, 12, 0, 11, 0, 10, 0, 9, 0, 8, 0);
    const Int16 lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    int j = 0;
    for (; j + 16 <= count; j += 16) {
        __m512 lo = _mm512_loadu_ps(polar + 2 * j), hi = _mm512_loadu_ps(polar + 2 * j + 16);
        const __m512 phase = _mm512_permutex2var_ps(lo, odd, hi);
        __m512 c = _mm512_sub_ps(_mm512_loadu_ps(last + j), phase);
        if (wrapPhases(c, 0xFFFF, v.pi, v.twoPi)) {
            for (int b = j; b < j + 16; ++b) advanceBin(polar, last, b, v);
            continue;
        }
        _mm512_storeu_ps(last + j, phase);
        const __m512 bin = __m512(__builtin_convertvector(lanes + j, Vec16));
        const __m512 f = _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(c, _mm512_set1_ps(v.perPhase)),
                                                     _mm512_mul_ps(bin, _mm512_set1_ps(v.perBin))),
                                       _mm512_set1_ps(v.scale));
        _mm512_storeu_ps(polar + 2 * j, _mm512_mask_permutexvar_ps(lo, 0xAAAA, toLow, f));
        _mm512_storeu_ps(polar + 2 * j + 16, _mm512_mask_permutexvar_ps(hi, 0xAAAA, toHigh, f));
    }
    return j;
}

}  // namespace

void advanceBins(pvocpitch::Simd simd, float* polar, float* last, int count, const Advance& v) {
    int j = simd == pvocpitch::Simd::Avx512 ? advanceBinsAvx512(polar, last, count, v) : 0;
    for (; j < count; ++j) advanceBin(polar, last, j, v);
}

namespace {

// Oscillator i: its target amplitude gated (squared below the gate, 0 below
// 0.0001). Returns whether it sounds this hop; a silent one is settled here.
bool gateOscillator(const Bank& b, int i) {
    float a = b.polar[2 * i];
    if (!std::isfinite(a)) a = 0.0f;  // a bad input sample silences the partial, not the bank
    if (a < b.gate) a = a * a;
    if (a < 0.0001f) a = 0.0f;
    b.polar[2 * i] = a;
    // An increment that would carry the phase out of int range within the
    // hop (harmonics at an absurd sample rate) cannot be looked up: silence.
    const bool lookupSafe = b.hop * std::max(std::fabs(b.polar[2 * i + 1]), std::fabs(b.state[2 * i + 1])) < 1e9f;
    if ((a >= b.gate || b.state[2 * i] != 0.0f) && lookupSafe) return true;
    b.state[2 * i] = lookupSafe ? a : 0.0f;
    b.state[2 * i + 1] = float(i) * b.binStep;  // a later start glides from the bin centre
    b.osc[i] = wrapTablePhase(b.osc[i], b.table);
    return false;
}

// Sixteen oscillators at a time with AVX-512, lane by lane the operations of
// gateOscillator, the sounding ones appended to active. A block with a silent
// oscillator whose phase is below 0 or from 2^30 up (wrapTablePhase's library
// cases) is done one by one. Returns the oscillators done.
__attribute__((target("avx512f,popcnt"))) int gateOscillatorsAvx512(const Bank& b, int count, int32_t* active,
                                                                    int& sounding) {
    const __m512i even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    // Pairs (x[k], y[k]) for k from 0 and from 8.
    const __m512i pairsLow = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const __m512i pairsHigh = _mm512_add_epi32(pairsLow, _mm512_set1_epi32(8));
    const Int16 lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const __m512 zero = _mm512_setzero_ps(), inf = _mm512_set1_ps(INFINITY), gate = _mm512_set1_ps(b.gate);
    const __m512 quiet = _mm512_set1_ps(0.0001f), hop = _mm512_set1_ps(b.hop), reach = _mm512_set1_ps(1e9f);
    const __m512 table = _mm512_set1_ps(b.table), fast = _mm512_set1_ps(1073741824.0f);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 plo = _mm512_loadu_ps(b.polar + 2 * i), phi = _mm512_loadu_ps(b.polar + 2 * i + 16);
        const __m512 slo = _mm512_loadu_ps(b.state + 2 * i), shi = _mm512_loadu_ps(b.state + 2 * i + 16);
        __m512 a = _mm512_permutex2var_ps(plo, even, phi);
        a = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(_mm512_abs_ps(a), inf, _CMP_LT_OQ), a);
        a = _mm512_mask_mul_ps(a, _mm512_cmp_ps_mask(a, gate, _CMP_LT_OQ), a, a);
        a = _mm512_mask_mov_ps(a, _mm512_cmp_ps_mask(a, quiet, _CMP_LT_OQ), zero);
        const __m512 increment = _mm512_permutex2var_ps(plo, odd, phi);
        const __m512 stateAmp = _mm512_permutex2var_ps(slo, even, shi);
        const __m512 stateInc = _mm512_permutex2var_ps(slo, odd, shi);
        const __m512 x = _mm512_abs_ps(increment), y = _mm512_abs_ps(stateInc);
        const __m512 larger = _mm512_mask_mov_ps(x, _mm512_cmp_ps_mask(x, y, _CMP_LT_OQ), y);  // std::max(x, y)
        const __mmask16 safe = _mm512_cmp_ps_mask(_mm512_mul_ps(hop, larger), reach, _CMP_LT_OQ);
        const __mmask16 sounds =
            (_mm512_cmp_ps_mask(a, gate, _CMP_GE_OQ) | _mm512_cmp_ps_mask(stateAmp, zero, _CMP_NEQ_UQ)) & safe;
        const __mmask16 silent = __mmask16(~sounds);
        __m512 p = _mm512_loadu_ps(b.osc + i);
        const __mmask16 plain = _mm512_cmp_ps_mask(p, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(p, fast, _CMP_LT_OQ);
        if (silent & ~plain) {
            for (int k = i; k < i + 16; ++k) {
                active[sounding] = k;
                sounding += gateOscillator(b, k);
            }
            continue;
        }
        const __m512 turns = __m512(__builtin_convertvector(
            __builtin_convertvector(Vec16(_mm512_div_ps(p, table)), Int16), Vec16));
        p = _mm512_mask_sub_ps(p, _mm512_cmp_ps_mask(p, table, _CMP_GE_OQ), p, _mm512_mul_ps(table, turns));
        const __m512 settledAmp = _mm512_mask_mov_ps(stateAmp, silent, _mm512_maskz_mov_ps(safe, a));
        const __m512 bin = __m512(__builtin_convertvector(lanes + i, Vec16));
        const __m512 centre = _mm512_mul_ps(bin, _mm512_set1_ps(b.binStep));
        const __m512 settledInc = _mm512_mask_mov_ps(stateInc, silent, centre);
        _mm512_storeu_ps(b.polar + 2 * i, _mm512_permutex2var_ps(a, pairsLow, increment));
        _mm512_storeu_ps(b.polar + 2 * i + 16, _mm512_permutex2var_ps(a, pairsHigh, increment));
        _mm512_storeu_ps(b.state + 2 * i, _mm512_permutex2var_ps(settledAmp, pairsLow, settledInc));
        _mm512_storeu_ps(b.state + 2 * i + 16, _mm512_permutex2var_ps(settledAmp, pairsHigh, settledInc));
        _mm512_mask_storeu_ps(b.osc + i, silent, p);
        // Packed in a register and stored whole (lanes past the sounding ones
        // land where the next block writes): compressing straight to memory
        // is slow on some processors.
        _mm512_storeu_si512(active + sounding, _mm512_maskz_compress_epi32(sounds, __m512i(lanes + i)));
        sounding += _mm_popcnt_u32(sounds);
    }
    return i;
}

}  // namespace

// The sounding oscillators of the bank, ascending, into active; returns their count.
int gateOscillators(pvocpitch::Simd simd, const Bank& b, int count, int32_t* active) {
    int sounding = 0;
    int i = simd == pvocpitch::Simd::Avx512 ? gateOscillatorsAvx512(b, count, active, sounding) : 0;
    for (; i < count; ++i) {
        active[sounding] = i;
        sounding += gateOscillator(b, i);
    }
    return sounding;
}

namespace {

void classifyBin(const Sources& s, int i) {
    const float a = s.in[2 * i];
    const float f = s.in[2 * i + 1];
    int t = nearestBin(float(s.n) * f);
    if (t < 0) t = 0;
    int tier = -1;
    if (a <= 1.0f && a > s.bound[s.tiers] && t < s.count) {
        // The last k with a <= bound[k], by halving steps without branches.
        int k = 0;
        for (int step = s.span / 2; step > 0; step /= 2) k = a <= s.bound[k + step] ? k + step : k;
        tier = k;
        const float u = wrapPhase((float(t) * s.perBin - f) * s.phasePerHop, s.pi, s.twoPi);
        s.phaseOf[i] = wrapPhase(u + s.sum[t], s.pi, s.twoPi);
    }
    s.tierOf[i] = tier;
    s.targetOf[i] = t;
}

// Sixteen bins at a time with AVX-512, lane by lane the operations of
// classifyBin (its phases for every placed lane). A block with a phase beyond
// the wrap's fast range is done bin by bin. Returns the bins done.
__attribute__((target("avx512f"))) int classifyBinsAvx512(const Sources& s) {
    const __m512i even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    const __m512 size = _mm512_set1_ps(float(s.n)), half = _mm512_set1_ps(0.5f);
    const __m512 low = _mm512_set1_ps(-1e9f), high = _mm512_set1_ps(1e9f);
    const __m512 one = _mm512_set1_ps(1.0f), floor = _mm512_set1_ps(s.bound[s.tiers]);
    const __m512 perBin = _mm512_set1_ps(s.perBin), phasePerHop = _mm512_set1_ps(s.phasePerHop);
    const __m512i last = _mm512_set1_epi32(s.count), none = _mm512_set1_epi32(-1), zero = _mm512_setzero_si512();
    int i = 0;
    for (; i + 16 <= s.count; i += 16) {
        const __m512 lo = _mm512_loadu_ps(s.in + 2 * i), hi = _mm512_loadu_ps(s.in + 2 * i + 16);
        const __m512 a = _mm512_permutex2var_ps(lo, even, hi);
        const __m512 f = _mm512_permutex2var_ps(lo, odd, hi);
        const __m512 x = _mm512_mul_ps(size, f);
        const __mmask16 inRange = _mm512_cmp_ps_mask(x, low, _CMP_GT_OQ) & _mm512_cmp_ps_mask(x, high, _CMP_LT_OQ);
        __m512i t = __m512i(__builtin_convertvector(Vec16(x), Int16));
        const __m512 back = __m512(__builtin_convertvector(Int16(t), Vec16));
        const __mmask16 up = _mm512_cmp_ps_mask(_mm512_sub_ps(x, back), half, _CMP_GT_OQ);
        t = _mm512_mask_add_epi32(t, up, t, _mm512_set1_epi32(1));
        t = _mm512_mask_mov_epi32(none, inRange, t);
        t = _mm512_mask_mov_epi32(t, _mm512_cmplt_epi32_mask(t, zero), zero);
        const __mmask16 placed = _mm512_cmp_ps_mask(a, one, _CMP_LE_OQ) & _mm512_cmp_ps_mask(a, floor, _CMP_GT_OQ) &
                                 _mm512_cmplt_epi32_mask(t, last);
        // Unplaced lanes compute from 0 and are not stored.
        const __m512 target = _mm512_maskz_mov_ps(placed, __m512(__builtin_convertvector(Int16(t), Vec16)));
        __m512 u = _mm512_mul_ps(_mm512_sub_ps(_mm512_mul_ps(target, perBin), _mm512_maskz_mov_ps(placed, f)),
                                 phasePerHop);
        __mmask16 far = wrapPhases(u, placed, s.pi, s.twoPi);
        u = _mm512_add_ps(u, _mm512_mask_i32gather_ps(_mm512_setzero_ps(), placed, t, s.sum, 4));
        far |= wrapPhases(u, placed, s.pi, s.twoPi);
        if (far) {
            for (int b = i; b < i + 16; ++b) classifyBin(s, b);
            continue;
        }
        __m512i k = zero;
        for (int step = s.span / 2; step > 0; step /= 2) {
            const __m512i next = _mm512_add_epi32(k, _mm512_set1_epi32(step));
            const __m512 b = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, next, s.bound, 4);
            k = _mm512_mask_mov_epi32(k, _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ), next);
        }
        _mm512_storeu_si512(s.tierOf + i, _mm512_mask_mov_epi32(none, placed, k));
        _mm512_storeu_si512(s.targetOf + i, t);
        _mm512_mask_storeu_ps(s.phaseOf + i, placed, u);
    }
    return i;
}

}  // namespace

void classifyBins(pvocpitch::Simd simd, const Sources& s) {
    int i = simd == pvocpitch::Simd::Avx512 ? classifyBinsAvx512(s) : 0;
    for (; i < s.count; ++i) classifyBin(s, i);
}

processor::BankTimes timeBankLoops() {
    // A small bank: 128 oscillators at scattered phases and increments over
    // the whole table, 512 samples. Each form makes it twice in a row (the
    // first wakes the vector units it uses) and the second is timed; five
    // rounds in turn, and the smallest time of each form counts.
    constexpr int kOscillators = 128, kSamples = 512, kRounds = 5, kTable = pvocpitch::kSineTableSize;
    std::vector<float> sine(kTable), start(5 * kOscillators), arrays(5 * kOscillators), osc(kOscillators);
    std::vector<float> out(kSamples);
    std::vector<int32_t> bins(kOscillators);
    for (int i = 0; i < kTable; ++i) sine[size_t(i)] = std::sin(6.2831855f * float(i) / float(kTable));
    uint32_t seed = 12345u;
    auto unit = [&seed] {
        seed = seed * 196314165u + 907633515u;
        return float(seed >> 8) * (1.0f / 16777216.0f);
    };
    for (int s = 0; s < kOscillators; ++s) {
        bins[size_t(s)] = s;
        start[size_t(s)] = unit();                                     // amplitude
        start[size_t(kOscillators + s)] = 8192.0f * unit();            // increment
        start[size_t(2 * kOscillators + s)] = float(kTable) * unit();  // phase
        start[size_t(3 * kOscillators + s)] = 1e-4f * unit();
        start[size_t(4 * kOscillators + s)] = 1e-2f * unit();
    }
    BankRun run;
    run.out = out.data();
    run.osc = osc.data();
    run.bins = bins.data();
    run.amp = arrays.data();
    run.step = run.amp + kOscillators;
    run.phase = run.step + kOscillators;
    run.ampStep = run.phase + kOscillators;
    run.incStep = run.ampStep + kOscillators;
    processor::BankTimes best{};
    for (int round = 0; round < kRounds; ++round)
        for (int f = 0; f < processor::kBankLoops; ++f) {
            if (!processor::runsHere(BankLoop(f))) continue;
            for (int pass = 0; pass < 2; ++pass) {
                arrays = start;
                std::fill(out.begin(), out.end(), 0.0f);
                run.sounding = kOscillators;
                run.made = 0;
                run.length = kSamples;
                const int64_t t0 = threadNanoseconds();
                makeBankSamples(BankLoop(f), sine.data(), kTable - 1, float(kTable), run, kSamples);
                const int64_t t = std::max<int64_t>(threadNanoseconds() - t0, 1);
                if (pass == 1 && (best[size_t(f)] == 0 || t < best[size_t(f)])) best[size_t(f)] = t;
            }
        }
    return best;
}

}  // namespace warble
