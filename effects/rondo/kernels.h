// rondo's kernels (kernels.cpp): the per-bin loops of the spectral re-mapping
// and the per-sample loops of windowing, overlap-add, the layers' output mix
// and the waveform overview, each plain and, for processors with AVX2, eight
// lanes at a time with the same bits. The effect (pvoc.cpp, files.cpp) keeps
// the hop's logic and calls them by name, saying with `avx2` which form runs.
// Audio thread (the overview: any thread): no allocation, no locks.
#pragma once

#include <cstdint>
#include <cstring>

#include "effects/rondo/rondo.h"

namespace rondofx {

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

extern const Tiers kTiers;

// ---- the spectral re-mapping, one frame ------------------------------------------------

// frequency[i] for bins 0..half-1: the instantaneous frequency before the
// pitch ratio (cycles per sample) from the bin's phase and the last frame's
// (non-finite phases count as 0, the last ones read from lastIn); the phases
// are stored in lastPhase.
void frequencies(bool avx2, const float* polar, const float* lastIn, float* lastPhase, float* frequency, int half,
                 const RemapConstants& c);
// Bins 0..c.count-1: each bin's frequency at the pitch (frequency[i] times
// c.p), its tier key (kTiers.count for a bin outside every tier or target),
// its target (the nearest bin to that frequency) and the phase offset it
// gives the target, into r.
void placeBins(bool avx2, const float* polar, const float* frequency, remapscratch& r, const RemapConstants& c);
// Targets 0..c.count-1 of the output frame: a reached target gets its summed
// magnitude and its first bin's phase added to its running sum (read from
// sumIn; non-finite sums restart from 0); the others stay silent and keep
// their sums.
void writeTargets(bool avx2, remapscratch& r, const float* sumIn, float* sumPhase, float* polarOut,
                  const RemapConstants& c);

// ---- per-sample loops --------------------------------------------------------------------

// out[j] += e * (in[j] * e) * gain: a layer's output under a held envelope
// (it acts squared).
void addEnveloped(bool avx2, float* out, const float* in, float e, float gain, int n);
// out[m] = a[m] * b[m].
void products(bool avx2, float* out, const float* a, const float* b, int n);
// out[m] = c + a[m] * b[m] with c = carry[m], or 0 without a carry (as a
// sum into a cleared buffer). carry may lie ahead of out in the same buffer:
// every element is read before it is written.
void overlapAdd(bool avx2, float* out, const float* carry, const float* a, const float* b, int n);
// The largest |(right + left) * 0.5| of n samples, at least 0; NaN never counts.
float peak(bool avx2, const float* left, const float* right, int n);

}  // namespace rondofx
