// swirl: the small signal units of the phaser, each usable and testable alone.
// All of them run on the audio thread: no allocation, no locks, bounded loops.
#pragma once

#include <cstdint>

namespace swirl {

// ---- all-pass section ---------------------------------------------------------------

// The two coefficients of a second-order all-pass section as a polynomial,
// (a2 + a1 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2): poles r e^(+-j theta) with
// a1 = -2 r cos(theta) and a2 = r^2.
struct AllpassCoefficients {
    float a1, a2;
};
// Pole radius r and the two coefficients for centre frequency fc (Hz) and
// bandwidth factor b at sample rate fs.
AllpassCoefficients allpassCoefficients(float fc, float b, float fs, float pi);

// The same section as a normalized lattice (Gray-Markel): reflection
// coefficients k2 = a2 (outer stage) and k1 = a1 / (1 + a2) (inner stage),
// each stage a rotation by the pair (k, c) with c = sqrt(1 - k^2).
struct LatticeCoefficients {
    float k1, c1, k2, c2;
};
// Maps the polynomial's coefficients onto the lattice's: k1 is rounded once
// from double, and c is rounded down, so that c^2 + k^2 never exceeds 1 for
// the floats themselves and neither rotation can lengthen what it turns. A k
// past 1 in size (rounding with both poles at the unit circle's edge for k1, a
// sample rate no host gives for either) is held at 1; a NaN stays NaN.
LatticeCoefficients latticeCoefficients(AllpassCoefficients a);

// One second-order all-pass section, normalized lattice form. Its stored
// values are the lattice's backward values one sample back: g0 enters the
// inner stage, g1 the outer.
//
// Why the form: each stage is the rotation [c -k; k c], which keeps the sum
// of squares of the pair it turns (or, with c rounded down, lowers it). So
// y^2 + g0^2 + g1^2 after a step is at most x^2 + g0^2 + g1^2 before it,
// whatever k1 and k2 are and however they change from one sample to the next:
// a section swept every sample can only pass on or hold the energy it was
// given, never make more (the direct form, whose stored values are scaled by
// the poles, does make more when its poles move near the unit circle). At
// fixed coefficients the response is the all-pass above.
struct AllpassSection {
    float g0, g1;
};

// One sample through a section; returns its output.
inline float allpassStep(AllpassSection& s, float x, const LatticeCoefficients& c) {
    // Outer stage: the input turned against the inner stage's stored output.
    const float f1 = c.c2 * x - c.k2 * s.g1;
    const float y = c.k2 * x + c.c2 * s.g1;
    // Inner stage: what the outer passed in turned against its own stored value.
    const float f0 = c.c1 * f1 - c.k1 * s.g0;
    const float g1 = c.k1 * f1 + c.c1 * s.g0;
    s.g0 = f0;
    s.g1 = g1;
    return y;
}

// True when every value the sections and the feedback carry into the next
// sample is below kQuietFloor in size. Below about 2^24 times the smallest
// normal float, flush-to-zero drops products of the recursion that rounding
// would keep, and a decaying chain can hover near 1e-37 for good instead of
// reaching zero; a chain this far down (600 dB below full scale) is silent,
// and clearing it gives exact zeros from then on.
constexpr float kQuietFloor = 1e-30f;
bool isQuiet(const AllpassSection (&sections)[8], float feedback);

// ---- feedback loop ----------------------------------------------------------------------

// Every section passes every frequency at unit gain and all four taps are in
// phase at DC, so the loop's small-signal gain is 0.5 * feedback * (sum of the
// tap weights), reached at DC. At 1 or more the loop latches a DC or rings on
// its own. The feedback is lowered where that gain would pass kMaxLoopGain and
// returned unchanged up to it. The margin under 1 keeps the loop's slowest
// modes short: its gain at DC, (1 + taps) / (1 - loop gain), stays at most 33,
// and with the widest bandwidth and the default sweep sound dies to exact
// zeros within about 0.6 s.
// The bound holds while the sections are swept too: a section never gives out
// more energy than it was given (AllpassSection), so over any stretch of time
// each tap is at most as large (as a root of summed squares) as what entered
// the chain, the mixed taps at most (sum of the weights) times as large, and a
// loop whose gain stays under 1 cannot keep itself going, however the
// coefficients move; the arctangents only lower the gain.
constexpr float kMaxLoopGain = 0.85f;
inline float limitFeedback(float feedback, float tapSum) {
    // One division, only while limiting (then tapSum is at least 1.7).
    return feedback * tapSum * 0.5f > kMaxLoopGain ? kMaxLoopGain * 2.0f / tapSum : feedback;
}

// ---- envelope follower ----------------------------------------------------------------

// Running mean of |x| over the last kLength values. Values that are not finite,
// or so large that the running sum could overflow, enter as 0: a NaN or Inf in
// the input would otherwise stay in the sum for good. Once values far above
// full scale have left the ring, the sum is added up afresh: their rounding
// residue would otherwise stay in it (and could turn it negative).
struct EnvelopeFollower {
    static constexpr int kLength = 4096;
    static constexpr float kLoud = 64.0f;  // |x| above this is re-added once it has left
    int envIndex = 0;
    float envSum = 0.0f;
    float envRing[kLength] = {};
    int resyncIn = 0;  // steps until the last loud value has left the ring

    void clear();
    // Adds |x|; returns the mean of the ring (envSum / kLength).
    float step(float x);
};

// ---- random source ----------------------------------------------------------------------

// The C library's default rand() sequence (glibc's additive feedback generator
// as left by srand(1)), kept per instance: the library's own rand() takes a
// lock, which the audio thread must not. Values are 0..2^31-1.
class RandomSource {
public:
    RandomSource() { seed(1); }
    void seed(uint32_t s);
    int32_t next();

private:
    uint32_t r_[34];  // the last 34 terms of the recurrence, as a ring
    int pos_ = 0;     // where the next term goes
};

// ---- LFO ---------------------------------------------------------------------------------

// The waveform tables, lfoTableSize entries each, built once and shared by
// every instance (they never change).
constexpr int lfoTableSize = 1 << 20;
const float* sineTable();
const float* triangleTable();

// Left and right LFO of the phaser. The read positions always stay inside the
// table: 0 <= phase < lfoTableSize.
struct Lfo {
    float lfoIncrement = 0.0f;  // table entries per sample
    float lfoPhaseLeft = 0.0f, lfoPhaseRight = 0.0f;
    float lfoLeft = 0.0f, lfoRight = 0.0f;
    float rampStepLeft = 0.0f, rampStepRight = 0.0f;
    RandomSource random;

    // One sample: sets the values for this sample (from the table, or one ramp
    // step further when ramp is true), then advances the phases by increment
    // (0 <= increment < lfoTableSize), drawing a new ramp target at every wrap.
    // rn is the rate over the sample rate; the right channel runs (phase - 0.5)
    // of a cycle from the left (phase 0..1). Mono leaves the right side as it is.
    void step(const float* table, bool ramp, float depth, float rn, float increment, float phase, bool stereo);

private:
    float rampStep(float value, float depth, float rn);
};

}  // namespace swirl
