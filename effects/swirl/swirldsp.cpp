#include "effects/swirl/swirldsp.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>

namespace swirl {

AllpassCoefficients allpassCoefficients(float fc, float b, float fs, float pi) {
    const float r = float(std::pow(2.7182818, -double(pi) * double(float(b * fc)) * (1.0 / double(fs))));
    const float theta = float(double(pi) * fc * 2 * (1.0 / double(fs)));
    return {float(double(r) * std::cos(double(theta)) * -2.0), r * r};
}

namespace {

// k held within -1..1; a NaN stays NaN (the chain then starts afresh).
float reflection(float k) {
    if (k > 1.0f) return 1.0f;
    if (k < -1.0f) return -1.0f;
    return k;
}

// c = sqrt(1 - k^2) for |k| <= 1, rounded down to a float: c^2 + k^2 <= 1 then
// holds for the floats themselves. For a float k of 2^-29 or more in size, q is
// 1 - k^2 exactly (both factors and their product are exact in double), and so
// is the square of c; below that q is 1 to double precision.
float rotationCosine(float k) {
    const double q = (1.0 - double(k)) * (1.0 + double(k));
    const float c = float(std::sqrt(q > 0.0 ? q : 0.0));
    // One float step down where rounding went up (then c > 0). Without a
    // branch: which way rounding goes is as good as random from sample to sample.
    return std::bit_cast<float>(std::bit_cast<uint32_t>(c) - (double(c) * double(c) > q ? 1u : 0u));
}

}  // namespace

LatticeCoefficients latticeCoefficients(AllpassCoefficients a) {
    const float k1 = reflection(float(double(a.a1) / (1.0 + double(a.a2))));
    const float k2 = reflection(a.a2);
    return {k1, rotationCosine(k1), k2, rotationCosine(k2)};
}

bool isQuiet(const AllpassSection (&sections)[8], float feedback) {
    bool quiet = std::fabs(feedback) < kQuietFloor;
    for (const AllpassSection& s : sections)
        quiet = quiet && std::fabs(s.g0) < kQuietFloor && std::fabs(s.g1) < kQuietFloor;
    return quiet;
}

// ---- envelope follower ----------------------------------------------------------------

void EnvelopeFollower::clear() {
    for (float& v : envRing) v = 0.0f;
    envSum = 0.0f;
    resyncIn = 0;
}

float EnvelopeFollower::step(float x) {
    // Larger values could carry the sum of the whole ring past the float range.
    constexpr float kLargest = FLT_MAX / float(kLength);
    if (envIndex >= kLength || envIndex < 0) envIndex = 0;
    float a = std::fabs(x);
    if (!(a <= kLargest)) a = 0.0f;
    envSum = envSum - envRing[envIndex] + a;
    envRing[envIndex] = a;
    envIndex += 1;
    if (a > kLoud) {
        resyncIn = kLength;
    } else if (resyncIn > 0 && --resyncIn == 0) {
        envSum = 0.0f;
        for (float v : envRing) envSum += v;
    }
    return envSum / float(kLength);
}

// ---- random source ----------------------------------------------------------------------

void RandomSource::seed(uint32_t s) {
    // Terms 0..30 by the multiplicative generator x -> 16807 x mod (2^31 - 1),
    // then the additive recurrence r[i] = r[i-31] + r[i-3]; the first 310
    // additive terms are discarded.
    int64_t term = s == 0 ? 1 : s;
    uint32_t all[34];
    all[0] = uint32_t(term);
    for (int i = 1; i < 31; ++i) {
        term = (16807 * term) % 2147483647;
        all[i] = uint32_t(term);
    }
    for (int i = 31; i < 34; ++i) all[i] = all[i - 31];
    for (int i = 0; i < 34; ++i) r_[i] = all[i];
    pos_ = 0;  // term 34 overwrites term 0
    for (int i = 34; i < 344; ++i) next();
}

int32_t RandomSource::next() {
    // With 34 slots, term i-31 sits 3 slots ahead of term i's slot and term i-3 31 ahead.
    const uint32_t t = r_[(pos_ + 3) % 34] + r_[(pos_ + 31) % 34];
    r_[pos_] = t;
    pos_ = (pos_ + 1) % 34;
    return int32_t(t >> 1);
}

// ---- LFO ---------------------------------------------------------------------------------

namespace {

struct Tables {
    std::unique_ptr<float[]> sine{new float[lfoTableSize]};
    std::unique_ptr<float[]> triangle{new float[lfoTableSize]};

    Tables() {
        const float twoPi = 6.2831855f;
        const float step = 1.0f / float(lfoTableSize);
        sine[0] = 0.0f;
        triangle[0] = -1.0f;
        for (int i = 1; i < lfoTableSize; ++i) {
            sine[i] = std::sin(float(i) * twoPi * step);
            const double t = double(float(i) * step);
            triangle[i] = i < lfoTableSize / 2 ? float(t * 4.0 - 1.0) : float(t * -4.0 + 3.0);
        }
    }
};

const Tables& tables() {
    static const Tables built;
    return built;
}

}  // namespace

const float* sineTable() { return tables().sine.get(); }
const float* triangleTable() { return tables().triangle.get(); }

float Lfo::rampStep(float value, float depth, float rn) {
    const float u = float(random.next()) * 4.656613e-10f;
    const float target = float((double(u) * 2 - 1.0) * double(depth));
    return (target - value) * rn;
}

void Lfo::step(const float* table, bool ramp, float depth, float rn, float increment, float phase, bool stereo) {
    constexpr float size = float(lfoTableSize);
    if (ramp) {
        // A rate change within a segment makes the ramp overshoot its target;
        // it stops at the depth, so the centre frequency stays positive.
        lfoLeft = std::fmin(std::fmax(lfoLeft + rampStepLeft, -depth), depth);
        if (stereo) lfoRight = std::fmin(std::fmax(lfoRight + rampStepRight, -depth), depth);
    } else {
        lfoLeft = table[int(lfoPhaseLeft)] * depth;
        if (stereo) lfoRight = table[int(lfoPhaseRight)] * depth;
    }
    lfoIncrement = increment;
    lfoPhaseLeft += increment;
    float q = 0.0f;
    if (stereo) {
        q = float(double(lfoPhaseLeft) + double(lfoTableSize) * (double(phase) - 0.5));
        if (q < 0.0f) q += size;
        if (q >= size) q -= size;
        if (q >= size) q -= size;  // reachable only with increments above half the table
    }
    if (lfoPhaseLeft >= size) {
        lfoPhaseLeft -= size;
        rampStepLeft = rampStep(lfoLeft, depth, rn);
    }
    if (stereo) {
        if (q < lfoPhaseRight) rampStepRight = rampStep(lfoRight, depth, rn);
        lfoPhaseRight = q;
    }
}

}  // namespace swirl
