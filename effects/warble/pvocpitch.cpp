#include "effects/warble/pvocpitch.h"
#include "engine/wrapturns.h"

#include "effects/warble/pvocpitcheditor.h"
#include "effects/parameter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include <time.h>

#include <immintrin.h>

namespace {


enum class Display { Step, Octave, Bands, Decibels, Cents, Harmonics, OutputPath, OnOff, Tuning };

struct ParamInfo {
    const char* name;
    const char* label;
    Display display;
    Relaxed<float> pvocpitchprogram::*record;  // the field of the program record
    Relaxed<float> pvocpitch::*live;           // the live member
};

// Table order is the VST index; the RTAS build adds 2.
const ParamInfo kParams[] = {
    {"pitchshift", "", Display::Step, &pvocpitchprogram::pitchShift, &pvocpitch::pitchShift},
    {"octave", "", Display::Octave, &pvocpitchprogram::octave, &pvocpitch::octave},
    {"bands", "", Display::Bands, &pvocpitchprogram::bands, &pvocpitch::bands},
    {"partialgate", "dB", Display::Decibels, &pvocpitchprogram::partialGate, &pvocpitch::partialGate},
    {"cents", "c", Display::Cents, &pvocpitchprogram::cents, &pvocpitch::cents},
    {"midiharmonics", "", Display::Harmonics, &pvocpitchprogram::midiHarmonics, &pvocpitch::midiHarmonics},
    {"sine|fft", "", Display::OutputPath, &pvocpitchprogram::sineFft, &pvocpitch::sineFft},
    {"midivocoder", "", Display::OnOff, &pvocpitchprogram::midiVocoder, &pvocpitch::midiVocoder},
    {"tuning", "", Display::Tuning, &pvocpitchprogram::tuning, &pvocpitch::tuning},
};
static_assert(std::size(kParams) == pvocpitch::kNumEffectParams, "one description per parameter");

// The order in which a program's values are pushed through setParameter.
const int kPushOrder[] = {pvocpitch::kPitchShift, pvocpitch::kOctave,      pvocpitch::kPartialGate,
                          pvocpitch::kBands,      pvocpitch::kCents,       pvocpitch::kSineFft,
                          pvocpitch::kMidiVocoder, pvocpitch::kTuning,     pvocpitch::kMidiHarmonics};
static_assert(std::size(kPushOrder) == pvocpitch::kNumEffectParams, "every parameter pushed once");

struct FactoryProgram {
    const char* name;
    float value[pvocpitch::kNumEffectParams];  // in parameter order
};

const FactoryProgram kFactory[pvocpitch::kNumPrograms] = {
    {"Two Three", {0.23f, 0.5f, 0.75f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f}},
    {"Three Two", {0.77f, 0.5f, 0.75f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f}},
    {"Octave Down", {0.5f, 0.3f, 0.75f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"Octave Up", {0.5f, 0.7f, 0.75f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"Shift Gate", {0.5f, 0.7f, 1.0f, 0.75f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f}},
    {"Low Ambience", {0.5f, 0.0f, 0.9f, 0.1f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"MIDI Vocoder", {0.5f, 0.5f, 0.7f, 0.1f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f}},
    {"Poutine", {0.5f, 0.7f, 0.4f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"Xylo", {0.5f, 0.85f, 0.8f, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f}},
    {"FFTMurk", {0.52f, 0.3f, 1.0f, 0.61f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f}},
    {"Turnbot", {0.4f, 0.5f, 0.0f, 0.87f, 0.6645f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"ResorAcid", {0.5f, 1.0f, 0.55f, 0.44f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f}},
    {"UnderMetal", {0.06f, 0.0f, 0.45f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"SpectralOzone", {0.42f, 1.0f, 1.0f, 0.16666f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"TopTable", {0.75f, 1.0f, 0.7f, 0.77f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f}},
    {"MarbleGate", {0.5f, 0.85f, 0.3f, 0.07f, 0.95f, 1.0f, 0.0f, 0.0f, 0.0f}},
};

const char* const kJustNames[25] = {"1:2",  "8:15", "5:9",  "3:5",  "5:8",   "2:3",  "32:45", "3:4",  "4:5",
                                    "5:6",  "8:9",  "15:16", "1:1", "16:15", "9:8",  "6:5",   "5:4",  "4:3",
                                    "45:32", "3:2", "8:5",  "5:3",  "9:5",   "15:8", "2:1"};

// The VST/AU build stores three ratios one unit in the last place above the
// nearest float of their fraction (5:6, 5:3, 9:5); the RTAS build the nearest.
const float kJustRatiosVst[25] = {0.5f,       0.53333336f, 0.5555556f, 0.6f,  0.625f, 0.6666667f, 0.7111111f,
                                  0.75f,      0.8f,        0.8333334f, 0.8888889f, 0.9375f, 1.0f, 1.0666667f,
                                  1.125f,     1.2f,        1.25f,      1.3333334f, 1.40625f, 1.5f, 1.6f,
                                  1.6666667f, 1.8000001f,  1.875f,     2.0f};
const float kJustRatiosRtas[25] = {0.5f,       0.53333336f, 0.5555556f, 0.6f,  0.625f, 0.6666667f, 0.7111111f,
                                   0.75f,      0.8f,        0.8333333f, 0.8888889f, 0.9375f, 1.0f, 1.0666667f,
                                   1.125f,     1.2f,        1.25f,      1.3333334f, 1.40625f, 1.5f, 1.6f,
                                   1.6666666f, 1.8f,        1.875f,     2.0f};

// MIDI controller -> parameter; -1 for controllers without one.
int parameterForController(int controller) {
    switch (controller) {
    case 1: return pvocpitch::kPitchShift;
    case 12: return pvocpitch::kOctave;
    case 13: return pvocpitch::kBands;
    case 16: return pvocpitch::kCents;
    case 17: return pvocpitch::kPartialGate;
    default: return -1;
    }
}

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

// Step index of a pitchshift value: trunc(25v) limited to 0..24.
int stepFor(float v) {
    const int s = int(25.0f * clamp01(v));
    return s > 24 ? 24 : s;
}

// Octaves of an octave value: trunc(6v - 3) in double precision, -3..3.
int octavesFor(float v) { return int(6.0 * double(clamp01(v)) - 3.0); }

// Harmonics per held note: trunc(38 |v - 0.5| + 1), 1..20.
int harmonicsFor(float v) {
    const float x = clamp01(v) - 0.5f;
    const int n = x >= 0.0f ? int(38.0f * x + 1.0f) : int(-38.0f * x + 1.0f);
    return n < 1 ? 1 : (n > pvocpitch::kHarmonics ? pvocpitch::kHarmonics : n);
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

using BankLoop = pvocpitch::BankLoop;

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

int64_t threadNanoseconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// ---- per-bin loops of the hop ---------------------------------------------------------------

// The phase terms of one hop's frequency estimate.
struct Advance {
    float pi, twoPi;
    float perPhase, perBin, scale;
};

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

void advanceBins(pvocpitch::Simd simd, float* polar, float* last, int count, const Advance& v) {
    int j = simd == pvocpitch::Simd::Avx512 ? advanceBinsAvx512(polar, last, count, v) : 0;
    for (; j < count; ++j) advanceBin(polar, last, j, v);
}

// The sine bank's oscillators at the start of a hop: targets (amplitude,
// increment), state (amplitude, increment), table phases.
struct Bank {
    float* polar;
    float* state;
    float* osc;
    float hop, gate, binStep, table;
};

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

// The FFT path's source bins below count of one hop: their (magnitude,
// frequency) pairs in, their loudness tiers (bound[k] for k < span, a power of
// two above the tier count; tier k holds magnitudes in (bound[k + 1],
// bound[k]], padded with -1), the phase terms and the phase sums of the
// target bins. Out per source bin: its tier (-1 for none: outside the tiers
// or a target at or above count), its target bin, and the phase it sets when
// it is the first to reach its target (sum, the only state it reads, changes
// only at first placements, so the value is the same as found then).
struct Sources {
    const float* in;
    int n, count;
    const float* bound;
    int tiers, span;
    float pi, twoPi, perBin, phasePerHop;
    const float* sum;
    int32_t* tierOf;
    int32_t* targetOf;
    float* phaseOf;
};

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

void classifyBins(pvocpitch::Simd simd, const Sources& s) {
    int i = simd == pvocpitch::Simd::Avx512 ? classifyBinsAvx512(s) : 0;
    for (; i < s.count; ++i) classifyBin(s, i);
}

}  // namespace

pvocpitch::Simd pvocpitch::widestSimd() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Simd::Avx512;
    if (__builtin_cpu_supports("avx2")) return Simd::Avx2;
    return Simd::Vec4;
}

bool pvocpitch::runsHere(BankLoop loop) {
    __builtin_cpu_init();
    switch (loop) {
    case BankLoop::Scalar:
    case BankLoop::Vec4: return true;
    case BankLoop::Avx2Gather:
    case BankLoop::Avx2Loads: return __builtin_cpu_supports("avx2");
    case BankLoop::Avx512Gather:
    case BankLoop::Avx512Loads: return __builtin_cpu_supports("avx512f");
    }
    return false;
}

std::array<int64_t, pvocpitch::kBankLoops> pvocpitch::timeBankLoops() {
    // A small bank: 128 oscillators at scattered phases and increments over
    // the whole table, 512 samples. Each form makes it twice in a row (the
    // first wakes the vector units it uses) and the second is timed; five
    // rounds in turn, and the smallest time of each form counts.
    constexpr int kOscillators = 128, kSamples = 512, kRounds = 5, kTable = kSineTableSize;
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
    std::array<int64_t, kBankLoops> best{};
    for (int round = 0; round < kRounds; ++round)
        for (int f = 0; f < kBankLoops; ++f) {
            if (!runsHere(BankLoop(f))) continue;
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

pvocpitch::BankLoop pvocpitch::fastestBankLoop() {
    // Once per process, on the thread that makes the first effect (never the audio thread).
    // The widest gathering form the processor has stands unless another is
    // faster by more than a tenth, so a busy machine's noise does not swap
    // forms that run about as fast.
    static const BankLoop fastest = [] {
        const std::array<int64_t, kBankLoops> times = timeBankLoops();
        BankLoop chosen = runsHere(BankLoop::Avx512Gather) ? BankLoop::Avx512Gather
                          : runsHere(BankLoop::Avx2Gather) ? BankLoop::Avx2Gather
                                                           : BankLoop::Vec4;
        int64_t best = times[size_t(chosen)] * 9 / 10;
        for (int f = 0; f < kBankLoops; ++f)
            if (times[size_t(f)] > 0 && times[size_t(f)] < best) {
                chosen = BankLoop(f);
                best = times[size_t(f)];
            }
        return chosen;
    }();
    return fastest;
}

pvocpitch::pvocpitch(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams, Build build)
    : spect(audioMaster, numPrograms, numParams, 2, true), build_(build) {
    // One block: the sine table, then per channel the polar, state and phase buffers.
    binScratch.reset(new int32_t[3 * kPhaseSize]());
    binPhases.reset(new float[kPhaseSize]());
    // Per channel, the bank run's arrays for the most oscillators (N / 2 bins).
    constexpr size_t kBank = size_t(kMaxFFTSize / 2);
    bankStorage.reset(new float[2 * 5 * kBank]());
    bankBins.reset(new int32_t[2 * kBank]());
    for (int c = 0; c < 2; ++c) {
        BankRun& run = bankRuns[c];
        float* arrays = bankStorage.get() + size_t(c) * 5 * kBank;
        run.bins = bankBins.get() + size_t(c) * kBank;
        run.amp = arrays;
        run.step = arrays + kBank;
        run.phase = arrays + 2 * kBank;
        run.ampStep = arrays + 3 * kBank;
        run.incStep = arrays + 4 * kBank;
    }
    const size_t perChannel = 3 * size_t(kPolarSize) + 3 * size_t(kPhaseSize);
    storage.reset(new float[size_t(kSineTableSize) + 2 * perChannel]());
    float* next = storage.get();
    auto take = [&next](int count) {
        float* part = next;
        next += count;
        return part;
    };
    sineTable = take(kSineTableSize);
    for (int c = 0; c < 2; ++c) {
        polarIn[c] = take(kPolarSize);
        polarOut[c] = take(kPolarSize);
        partialState[c] = take(kPolarSize);
        oscPhase[c] = take(kPhaseSize);
        lastPhase[c] = take(kPhaseSize);
        sumPhase[c] = take(kPhaseSize);
    }
    const float step = 1.0f / 16384.0f;
    for (int i = 0; i < kSineTableSize; ++i) sineTable[i] = std::sin(float(i) * twoPi * step);

    releaseNotes();
    buildHarmonicTables(getSampleRate());

    const int records = getNumPrograms();
    programs.reset(new pvocpitchprogram[records > 0 ? records : 1]());
    for (int r = 0; r < kNumPrograms && r < records; ++r) {
        for (int k = 0; k < kNumEffectParams; ++k) programs[r].*kParams[k].record = kFactory[r].value[k];
        std::strcpy(programs[r].name, kFactory[r].name);
    }

    for (int s = 0; s < 25; ++s) {
        std::snprintf(tetNames[s], sizeof(tetNames[s]), "%d c", 100 * s - 1200);
        tetRatios[s] = float(std::pow(2.0, double(s - 12) * 0.08333333333333333));
        std::strcpy(justNames[s], kJustNames[s]);
        justRatios[s] = build_ == Build::Rtas ? kJustRatiosRtas[s] : kJustRatiosVst[s];
    }

    setUniqueID(build_ == Build::Rtas ? fourCC('+', 'w', 'b', 't') : fourCC('+', 'w', 'b', 'x'));
    pitchRatio = 1.0f;
    setProgram(0);
    lastBands = firstHopBands();  // program 0's bands + 0.01: the first hop sets up the FFT size
    // Output is input through N samples of frames, and the first hop switches
    // to the program's size: the host gets that delay from the start.
    setFrameDelay(fftSizeFor(bands));
    if (build_ == Build::Vst) new pvocpitcheditor(this);  // registers itself as the editor
    ++constructionStage;
}

pvocpitch::~pvocpitch() { constructionStage = 0; }

float pvocpitch::firstHopBands() { return kFactory[0].value[kBands] + 0.01f; }

void pvocpitch::resume() {
    // The bank's hop in progress is dropped: its samples would go with the FIFO.
    for (BankRun& run : bankRuns) run.made = run.length = run.sounding = 0;
    spect::resume();
    restoreConstructedFrames();
    lastBands = firstHopBands();
    for (int c = 0; c < 2; ++c) {
        for (float* buffer : {polarIn[c], polarOut[c], partialState[c]}) std::fill_n(buffer, kPolarSize, 0.0f);
        for (float* buffer : {oscPhase[c], lastPhase[c], sumPhase[c]}) std::fill_n(buffer, kPhaseSize, 0.0f);
    }
    outputPath = OutputPath::None;
    bankBinsUsed = 0;
    pitchRatio = 1.0f;
    gateAmplitude = 0.0f;
    releaseNotes();
}

// ---- parameters and programs -------------------------------------------------------

void pvocpitch::storeParameter(VstInt32 index, float value) {
    const int k = index - paramBase();
    if (k < 0 || k >= kNumEffectParams) return;
    if (curProgram >= 0 && curProgram < getNumPrograms()) programs[curProgram].*kParams[k].record = value;
    this->*kParams[k].live = value;
}

// The plug-in build's editor follows every change, stored or not.
void pvocpitch::setParameter(VstInt32 index, float value) {
    storeParameter(index, value);
    // The size this value selects is the delay the host should compensate: tell it now, so a host
    // that changes programs hears of it before its call returns, not only after the hop applies it.
    if (index == kBands + paramBase()) announceDelay(fftSizeFor(value));
    if (build_ == Build::Vst && editor) static_cast<pvocpitcheditor*>(editor)->setParameter(index, value);
}

float pvocpitch::getParameter(VstInt32 index) {
    const int k = index - paramBase();
    if (k < 0 || k >= kNumEffectParams) return 0.0f;
    return clamp01(this->*kParams[k].live);
}

void pvocpitch::setProgram(VstInt32 program) {
    if (program < 0 || program >= getNumPrograms()) return;
    curProgram = program;
    for (int k : kPushOrder) setParameter(k + paramBase(), programs[program].*kParams[k].record);
    if (build_ == Build::Vst && editor) editor->idle();
}

void pvocpitch::setProgramName(char* name) {
    if (curProgram < 0 || curProgram >= getNumPrograms()) return;
    // Longer names are cut to what the record holds.
    char* stored = programs[curProgram].name;
    std::strncpy(stored, name, sizeof(programs[curProgram].name) - 1);
    stored[sizeof(programs[curProgram].name) - 1] = 0;
}

void pvocpitch::getProgramName(char* name) { getProgramNameIndexed(0, curProgram, name); }

bool pvocpitch::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
    if (index < 0 || index >= getNumPrograms()) return false;
    programDisplayName(programs[index].name, index, text);
    return true;
}

void pvocpitch::getParameterName(VstInt32 index, char* text) {
    const int k = index - paramBase();
    if (k >= 0 && k < kNumEffectParams) std::strcpy(text, kParams[k].name);
}

void pvocpitch::getParameterLabel(VstInt32 index, char* label) {
    const int k = index - paramBase();
    if (k >= 0 && k < kNumEffectParams) std::strcpy(label, kParams[k].label);
}

void pvocpitch::getParameterDisplay(VstInt32 index, char* text) {
    const int k = index - paramBase();
    if (k < 0 || k >= kNumEffectParams) return;
    const float v = clamp01(this->*kParams[k].live);
    switch (kParams[k].display) {
    case Display::Step:
        std::strcpy(text, clamp01(tuning) < 0.5f ? tetNames[stepFor(v)] : justNames[stepFor(v)]);
        break;
    case Display::Octave: std::snprintf(text, kTextScratch, "%d", octavesFor(v)); break;
    case Display::Bands: std::snprintf(text, kTextScratch, "%d", fftSizeFor(v) / 2); break;
    case Display::Decibels: std::snprintf(text, kTextScratch, "%3.0f", double(120.0f * v - 120.0f)); break;
    case Display::Cents: std::snprintf(text, kTextScratch, "%3.1f", double(200.0f * v - 100.0f)); break;
    case Display::Harmonics:
        std::snprintf(text, kTextScratch, v - 0.5f >= 0.0f ? "%d" : "%d o", harmonicsFor(v));
        break;
    case Display::OutputPath: std::strcpy(text, v < 0.5f ? "fft out" : "sinebank out"); break;
    case Display::OnOff: std::strcpy(text, v < 0.5f ? "off" : "on"); break;
    case Display::Tuning: std::strcpy(text, v < 0.5f ? "12tet" : "just"); break;
    }
}

bool pvocpitch::getEffectName(char* name) {
    std::strcpy(name, "+warble");
    return true;
}

bool pvocpitch::getVendorString(char* text) {
    std::strcpy(text, "Murrelet");
    return true;
}

bool pvocpitch::getProductString(char* text) {
    std::strcpy(text, "Murrelet +warble");
    return true;
}

int pvocpitch::fftSizeFor(float value) {
    const int exponent = int(10.0f * clamp01(value) + 3.0f);  // single precision, as the display
    return 2 * int(float(std::pow(2.0, double(exponent))));
}

float pvocpitch::ratioFor(float shift, float oct, float cent, float tune) const {
    const int s = stepFor(shift);
    const float step = clamp01(tune) < 0.5f ? tetRatios[s] : justRatios[s];
    const int o = octavesFor(oct);
    const float c = (200.0f * clamp01(cent) - 100.0f) * 0.00083333335f;
    return float(double(step) * std::pow(2.0, double(o)) * std::pow(2.0, double(c)));
}

// ---- sample rate and MIDI --------------------------------------------------------------

void pvocpitch::setSampleRate(float rate) {
    spect::setSampleRate(rate);
    // Notes already held keep the harmonics copied at their note-on.
    if (rate != tableRate) buildHarmonicTables(rate);
}

void pvocpitch::buildHarmonicTables(float rate) {
    tableRate = rate;
    // A rate that is not a positive number builds nothing usable: keep the tables.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    for (int j = 0; j < kNotes; ++j) {
        const float f = std::pow(2.0f, float(j) * 0.083333336f) * 8.175799f / rate;
        for (int k = 1; k <= kHarmonics; ++k) {
            harmonicTable[j][k - 1] = float(k) * f;
            oddHarmonicTable[j][k - 1] = (k % 2 == 1) ? float(k) * f : 0.0f;
        }
    }
}

VstInt32 pvocpitch::processEvents(VstEvents* events) {
    if (!events) return 1;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* e = events->events[i];
        if (!e || e->type != kVstMidiType) continue;
        const unsigned char* midi = reinterpret_cast<const unsigned char*>(
            reinterpret_cast<const VstMidiEvent*>(e)->midiData);
        const int d1 = midi[1] & 0x7F;
        const int d2 = midi[2] & 0x7F;
        switch (midi[0] & 0xF0) {
        case 0x80: noteOff(d1); break;
        case 0x90:
            if (d2 != 0)
                noteOn(d1);
            else
                noteOff(d1);
            break;
        case 0xE0: bendPitch(d2 * 128 + d1); break;
        case 0xB0: {
            const int k = midi[1] < 128 ? parameterForController(midi[1]) : -1;
            if (k >= 0) setParameter(k + paramBase(), float(d2) / 128.0f);
            break;
        }
        default: break;
        }
    }
    return 1;
}

void pvocpitch::noteOn(int note) {
    if (note < 0 || note >= kNotes) return;
    // A note struck again while held gives up its slot first, so no slot is
    // left behind that no note-off can free.
    if (noteVoice[note] >= 0) noteOff(note);
    int slot = -1;
    for (int s = 0; s < kVoices && slot < 0; ++s)
        if (voiceHarmonics[s][0] == 0.0f) slot = s;
    if (slot >= 0) {
        const int n = harmonicsFor(midiHarmonics);
        const float* source = midiHarmonics < 0.5f ? oddHarmonicTable[note] : harmonicTable[note];
        for (int k = 0; k < n; ++k) voiceHarmonics[slot][k] = source[k];
        noteVoice[note] = slot;
        heldNotes += 1;
        rebuildHarmonicList();
    }
    if (heldNotes > kVoices) heldNotes = kVoices;
}

void pvocpitch::noteOff(int note) {
    if (note < 0 || note >= kNotes) return;
    const int s = noteVoice[note];
    if (s < 0 || s >= kVoices) return;
    for (float& h : voiceHarmonics[s]) h = 0.0f;
    rebuildHarmonicList();
    noteVoice[note] = -1;
    heldNotes = heldNotes - 1 > 0 ? heldNotes - 1 : 0;
}

void pvocpitch::releaseNotes() {
    for (auto& slot : voiceHarmonics) std::fill(std::begin(slot), std::end(slot), 0.0f);
    std::fill(std::begin(harmonicList), std::end(harmonicList), 0.0f);
    std::fill(std::begin(noteVoice), std::end(noteVoice), -1);
    heldNotes = 0;
    bendFactor = 1.0f;
}

void pvocpitch::bendPitch(int value14) {
    const int v = value14 < 0 ? 0 : (value14 > 16383 ? 16383 : value14);
    const int d = v - 8192;
    bendFactor = d >= 0 ? std::pow(2.0f, float(d) / 98292.0f) : std::pow(2.0f, float(d) / 98304.0f);
}

void pvocpitch::rebuildHarmonicList() {
    std::memcpy(harmonicList, voiceHarmonics, sizeof(harmonicList));
    // Exchange sort into descending order: fixed work (320 entries), no allocation.
    const int n = kVoices * kHarmonics;
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (harmonicList[i] > harmonicList[j]) {
                const float t = harmonicList[i];
                harmonicList[i] = harmonicList[j];
                harmonicList[j] = t;
            }
}

int pvocpitch::filledHarmonics() const {
    int e = 0;
    while (e < kVoices * kHarmonics && harmonicList[e] != 0.0f) ++e;
    return e;
}

void pvocpitch::vocode(float& amplitude, float& frequency, float scale, int filled) const {
    if (heldNotes == 0 || filled == 0) {
        amplitude = 0.0f;
        return;
    }
    const float* list = harmonicList;
    if (frequency < scale * list[filled - 1] || frequency > scale * list[0]) {
        amplitude = 0.0f;
        return;
    }
    // Down onto the nearest harmonic below, never onto the highest.
    for (int k = 1; k <= filled - 2; ++k)
        if (frequency > scale * list[k]) {
            frequency = scale * list[k] * bendFactor;
            return;
        }
}

// ---- the hop ------------------------------------------------------------------------------

void pvocpitch::updateFFT() {
    const float hopBands = clamp01(bands);
    if (hopBands == lastBands) return;
    lastBands = hopBands;
    const int n = fftSizeFor(hopBands);
    if (n != fftSize) {
        overlapShift = 3;
        setFFTSize(n);  // also clears the engine's buffers
        for (int c = 0; c < 2; ++c) {
            std::memset(sumPhase[c], 0, sizeof(float) * kPhaseSize);
            std::memset(lastPhase[c], 0, sizeof(float) * kPhaseSize);
        }
    }
    analysisIndex[0] = analysisIndex[1] = 0;
    synthesisIndex[0] = synthesisIndex[1] = 0;
    initBlackmanWindows();
    scaleWindows();
}

void pvocpitch::processActual(float** inputs, float** outputs, VstInt32 sampleFrames, bool replacing) {
    if (sampleFrames <= 0 || !inputs || !outputs || !inputs[0] || !outputs[0]) return;
    float* in[2] = {inputs[0], inputs[1]};
    float* out[2] = {outputs[0], outputs[1]};
    for (VstInt32 left = sampleFrames; left > 0;) {
        // A stretch up to the end of the current hop (the driver starts a
        // fresh hop where a size change left the fill beyond it).
        const int fill = hopFill >= 0 && hopFill < hopSize ? hopFill : 0;
        const int k = int(std::min<VstInt32>(left, hopSize - fill));
        // The bank's hop in progress is made as far as the stretch reaches
        // into this hop, rounded up to whole vectors; the stretch that ends
        // the hop finishes it.
        const int upTo = (fill + k + kBankRounding - 1) / kBankRounding * kBankRounding;
        for (BankRun& run : bankRuns) advanceBank(run, upTo);
        spect::processActual(in, out, k, replacing);
        for (int c = 0; c < 2; ++c) {
            if (in[c]) in[c] += k;
            if (out[c]) out[c] += k;
        }
        left -= k;
    }
}

void pvocpitch::suspend() {
    // The hop in progress ends as a whole hop would have: its oscillators
    // move on, and its samples are cleared with the rest of the FIFO.
    for (BankRun& run : bankRuns) advanceBank(run, run.length);
    spect::suspend();
}

void pvocpitch::processBlock() {
    // The stretch that ended this hop has finished the bank's run; this keeps other callers safe.
    for (BankRun& run : bankRuns) advanceBank(run, run.length);
    // 1. FFT size.
    updateFFT();
    // 2. Ratio and gate of this hop.
    pitchRatio = ratioFor(pitchShift, octave, cents, tuning);
    const float gateExponent = (120.0f * clamp01(partialGate) - 120.0f) * 0.05f;
    gateAmplitude = float(std::pow(10.0, double(gateExponent)));
    const bool sineBank = clamp01(sineFft) >= 0.5f;
    const OutputPath path = sineBank ? OutputPath::Bank : OutputPath::Fft;
    if (path != outputPath) startPath(path);

    const int n = fftSize;
    const int hop = hopSize;
    // 3. Rotation, every hop, whatever the channel mode.
    rotateIndices();
    const int channels = channelMode == 1 ? 2 : 1;
    // 4. Output FIFO.
    for (int c = 0; c < channels; ++c) shiftOutput(c);
    // 5-7. Analysis and output, channel by channel.
    for (int c = 0; c < channels; ++c) {
        takeInputHop(c);
        analyseChannel(c);
        if (!sineBank) {
            fftPitchShift(spectrumOut[c], spectrumIn[c], polarIn[c], polarOut[c], lastPhase[c], sumPhase[c]);
            synthesiseChannel(c);
        } else {
            cartToPolar(spectrumIn[c], polarIn[c], bankCount());  // the bank reads no bin above
            // Made over the next hop; the FIFO plays its first hop meanwhile.
            beginBank(bankRuns[c], outputFifo[c] + n - hop, polarIn[c], partialState[c], lastPhase[c], oscPhase[c]);
        }
    }
}

void pvocpitch::startPath(OutputPath path) {
    if (path == OutputPath::Fft) {
        // lastPhase holds the previous hop's analysis phases (the bank keeps
        // them too); the synthesis phases accumulated from there follow the input's.
        for (int c = 0; c < 2; ++c) std::memcpy(sumPhase[c], lastPhase[c], sizeof(float) * size_t(halfSize));
    } else {
        // No hop of the bank is in progress: the previous hop ran the FFT path, or none ran.
        const size_t bins = size_t(bankBinsUsed);
        for (int c = 0; c < 2; ++c) {
            std::memset(partialState[c], 0, sizeof(float) * 2 * bins);
            std::memset(oscPhase[c], 0, sizeof(float) * bins);
        }
        bankBinsUsed = 0;
    }
    outputPath = path;
}

void pvocpitch::fftPitchShift(float* outSpectrum, const float* inSpectrum, float* in, float* out, float* last,
                              float* sum) {
    const int n = fftSize;
    const int half = halfSize;
    const int hop = hopSize;
    const float ratio = pitchRatio;
    const float gate = gateAmplitude;
    cartToPolar(inSpectrum, in);
    const int count = ratio > 1.0f ? int(float(half) / ratio) : half;
    std::memset(out, 0, sizeof(float) * size_t(n + 2));

    const float perRadian = 1.0f / (float(hop) * twoPi);
    const float perBin = 1.0f / float(n);
    advanceBins(simd, in, last, half, {pi, twoPi, perRadian, perBin, ratio});
    if (clamp01(midiVocoder) >= 0.5f) {
        const int filled = filledHarmonics();
        for (int j = 0; j < half; ++j) vocode(in[2 * j], in[2 * j + 1], 1.0f, filled);
    }

    // Loudest tier first; within a tier lower source bins first. The first
    // partial to reach a target bin sets its phase. Tier k holds the
    // magnitudes in (bound[k + 1], bound[k]]: 1.0 down by 0.707106 to the gate.
    // Padded with -1 (below every magnitude) for the search below.
    float bound[kTierSearch];
    int tiers = 0;
    bound[0] = 1.0f;
    for (float upper = 1.0f; upper > gate && tiers < kMaxTiers;) {
        float lower = upper * 0.707106f;
        if (lower < gate) lower = gate;
        bound[++tiers] = lower;
        upper = lower;
    }
    int span = 1;  // the smallest power of two above the tier count
    while (span <= tiers) span *= 2;
    for (int k = tiers + 1; k < span; ++k) bound[k] = -1.0f;
    // One pass finds each source bin's tier, target and phase; the bins that
    // land below count are sorted by tier, ascending within each (counting
    // sort). The others are counted in a spare slot and stored past the
    // sorted ones. The count runs as four runs of ascending bins with their
    // own counters, which keeps the counts of one tier from waiting on each
    // other; a tier's place holds its bins of the first run, then of the
    // second, and so on, ascending as one run would.
    int32_t* tierOf = binScratch.get();
    int32_t* targetOf = tierOf + kPhaseSize;
    int32_t* order = targetOf + kPhaseSize;
    float* phaseOf = binPhases.get();
    const float phasePerHop = twoPi * float(hop);
    classifyBins(simd, {in, n, count, bound, tiers, span, pi, twoPi, perBin, phasePerHop, sum, tierOf, targetOf,
                        phaseOf});
    constexpr int kSpare = kMaxTiers;
    constexpr int kRuns = 4;
    const int length = (count + kRuns - 1) / kRuns;
    for (int i = count; i < kRuns * length; ++i) tierOf[i] = -1;
    auto slot = [tierOf](int i) { return tierOf[i] >= 0 ? tierOf[i] : kSpare; };
    int32_t next[kRuns][kSpare + 1] = {};  // counts, then places
    for (int i = 0; i < length; ++i)
#pragma GCC unroll 4
        for (int r = 0; r < kRuns; ++r) ++next[r][slot(r * length + i)];
    int place = 0;
    auto toPlaces = [&next, &place](int k) {
        for (auto& run : next) {
            const int counted = run[k];
            run[k] = place;
            place += counted;
        }
    };
    for (int k = 0; k < tiers; ++k) toPlaces(k);
    const int placed = place;
    toPlaces(kSpare);
    for (int i = 0; i < length; ++i)
#pragma GCC unroll 4
        for (int r = 0; r < kRuns; ++r) order[next[r][slot(r * length + i)]++] = r * length + i;

    // Magnitudes add up in that order; every placed one is above the gate,
    // so the first, 0 + a, is a. Phases written in reverse order leave the
    // first one's.
    for (int m = 0; m < placed; ++m) out[2 * targetOf[order[m]]] += in[2 * order[m]];
    for (int m = placed - 1; m >= 0; --m) {
        const int i = order[m];
        out[2 * targetOf[i] + 1] = phaseOf[i];
        sum[targetOf[i]] = phaseOf[i];
    }
    polarToCart(out, outSpectrum);
}

// Oscillators of the bank: the bins whose shifted frequency stays below Nyquist.
int pvocpitch::bankCount() const {
    const float r = pitchRatio;
    return r > 1.0f ? int(float(halfSize) / r) : halfSize;
}

void pvocpitch::beginBank(BankRun& run, float* out, float* polar, float* state, float* last, float* osc) {
    advanceBank(run, run.length);  // a run still in progress is finished first
    const int n = fftSize;
    const int hop = hopSize;
    const float r = pitchRatio;
    const float table = sineTableLength;
    const float gate = gateAmplitude;
    const float binStep = r * table / float(n);
    const float phaseStep = r * table / (float(hop) * twoPi);
    const int count = bankCount();
    if (count <= 0) return;
    bankBinsUsed = std::max(bankBinsUsed, count);

    // (x * 1 is x, bit for bit.)
    advanceBins(simd, polar, last, count, {pi, twoPi, phaseStep, binStep, 1.0f});
    if (clamp01(midiVocoder) >= 0.5f) {
        const int filled = filledHarmonics();
        for (int i = 0; i < count; ++i) vocode(polar[2 * i], polar[2 * i + 1], table, filled);
    }

    // Which oscillators sound this hop; the silent ones are settled here. The
    // sounding ones glide linearly over the hop from their state to the
    // targets, which their state holds from now on (nothing reads it before
    // the hop is done).
    const int sounding = gateOscillators(simd, {polar, state, osc, float(hop), gate, binStep, table}, count, run.bins);
    const float recip = hopRecip;
    for (int s = 0; s < sounding; ++s) {
        const int i = run.bins[s];
        run.amp[s] = state[2 * i];
        run.step[s] = state[2 * i + 1];
        run.phase[s] = osc[i];
        run.ampStep[s] = (polar[2 * i] - run.amp[s]) * recip;
        run.incStep[s] = (polar[2 * i + 1] - run.step[s]) * recip;
        state[2 * i] = polar[2 * i];  // the exact targets, whatever rounding the steps leave
        state[2 * i + 1] = polar[2 * i + 1];
    }
    run.out = out;
    run.osc = osc;
    run.sounding = sounding;
    run.made = 0;
    run.length = hop;
}

void pvocpitch::advanceBank(BankRun& run, int upTo) const {
    makeBankSamples(bankLoop, sineTable, sineTableMask, sineTableLength, run, upTo);
}

void pvocpitch::addSynth(float* out, float* polar, float* state, float* last, float* osc) {
    BankRun& run = bankRuns[0];
    beginBank(run, out, polar, state, last, osc);
    advanceBank(run, run.length);
}
