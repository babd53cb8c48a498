// tidewarp: granular voices. Every voice starts a Hann-windowed grain each
// spacing (an eighth of the grain length), delayed by a random jitter, and
// moves its read position on by spacing x time ratio per grain.
#include <cmath>

#include "effects/tidewarp/pvocsmear.h"
#include "effects/tidewarp/tidewarp_detail.h"

namespace tidewarp {

namespace {

// The ring sample a grain reads at p. Grain positions start on a whole sample
// and move by whole samples (a float above 2^23 is whole too), so the cubic
// read meets f = 0 and gives y0; the ring holds finite samples only, so the
// cubic's zero terms could at most change the sign of a zero sample, which
// no grain sum can show (the sums start at +0 and never become -0).
inline float grainSample(const pvocsmear& fx, const float* ring, float p) {
    const int i = int(p);
    if (!(p >= 0.0f && p < 16777216.0f && float(i) == p)) return fx.cubicRead(ring, p);
    if ((i & 15) == 0) __builtin_prefetch(ring + ((i + 64) & fx.ringMask));
    return ring[i & fx.ringMask];
}

// The terms of a voice's grains at grain time t for both channels (the right
// one in stereo only), each grain advanced by a sample; a grain not sounding
// gives +0. Grain k of both channels shares its times, so the window is
// computed once for both.
void grainTerms(SmearVoice& v, const pvocsmear& fx, float t, bool stereo, double terms[2][SmearVoice::kGrains]) {
    for (int k = 0; k < SmearVoice::kGrains; ++k) {
        terms[0][k] = 0.0;
        terms[1][k] = 0.0;
        SmearGrain& left = v.grains[0][k];
        if (!left.active || !(left.start <= t)) continue;
        const float angle = (t - left.start) * fx.twoPi * left.windowStep;
        const double w = 0.5 - 0.5 * std::cos(double(angle));
        terms[0][k] = double(grainSample(fx, fx.ringL, left.readPosition)) * w * 0.5;
        left.readPosition += left.step;
        if (stereo) {
            SmearGrain& right = v.grains[1][k];
            terms[1][k] = double(grainSample(fx, fx.ringR, right.readPosition)) * w * 0.5;
            right.readPosition += right.step;
        }
    }
}

}  // namespace

uint32_t pvocsmear::randomULong() {
    randomSeed = randomSeed * 196314165u + 907633515u;
    return randomSeed;
}

float pvocsmear::cubicRead(const float* ring, float p) const {
    const int i0 = tidewarp::toInt(p);
    const float f = p - float(i0);
    const float ym1 = ring[(i0 - 1) & ringMask];
    const float y0 = ring[i0 & ringMask];
    const float y1 = ring[(i0 + 1) & ringMask];
    const float y2 = ring[(i0 + 2) & ringMask];
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * f + c2) * f + c1) * f + y0;
}

void pvocsmear::shiftGrainEpoch(int64_t relative) {
    // Whole steps of 2^23: the stored times (below 2^25 in magnitude for any
    // grain still sounding) move exactly.
    const int64_t shift = ((relative - kEpochLimit) / kEpochStep + 1) * kEpochStep;
    grainEpoch += shift;
    const float s = float(shift);
    for (SmearVoice& v : voice)
        for (auto& channel : v.grains)
            for (SmearGrain& g : channel) {
                g.start -= s;
                g.end -= s;
            }
}

// The time ratio of the block is set by processActual.
int pvocsmear::grainStretch(float** outputs, int n) {
    const float a = float(std::pow(10.0, 2.0 * double(appliedGrainsize) - 1.5) * double(fs));
    const float b = a * 0.125f;
    const bool shared = stereo && outputs[1] == outputs[0];

    for (int i = 0; i < n; ++i) {
        const int64_t t = sampleClock;
        if (t - grainEpoch > kEpochLimit) shiftGrainEpoch(t - grainEpoch);
        const int64_t relative = t - grainEpoch;
        const float now = float(relative);
        double terms[kMaxVoices][2][SmearVoice::kGrains];
        for (int j = 0; j < numVoices; ++j) {
            SmearVoice& v = voice[j];
            if (float(v.triggerTime - grainEpoch) + b < now) {
                for (int k = 0; k < SmearVoice::kGrains; ++k) {
                    SmearGrain& left = v.grains[0][k];
                    if (left.active) {
                        // Ended grains are retired here; the search moves on without starting one.
                        if (left.end <= now) {
                            left.active = false;
                            v.grains[1][k].active = false;
                        }
                        continue;
                    }
                    v.triggerTime = t;
                    const float r = float(randomULong());
                    const double jitter = double(r) * double(b) * double(appliedGrainshimmer) * (1.0 / 4294967296.0);
                    const float start = float(double(relative) + jitter);
                    for (auto& channel : v.grains) {
                        SmearGrain& g = channel[k];
                        g.active = true;
                        g.start = start;
                        g.length = a;
                        g.end = a + start;
                        g.windowStep = a > 0.0f ? 1.0f / a : 1.0f;
                        // Masked: the same ring samples, with the precision a float has near 0.
                        g.readPosition = float(v.readPosition & ringMask);
                        g.step = 1.0f;
                    }
                    v.readPosition = tidewarp::toInt(float(v.readPosition) + b * timeRatio);
                    break;
                }
            }
            grainTerms(v, *this, now, stereo, terms[j]);
        }
        // Each voice sums its grains in grain order (a grain not sounding adds
        // +0, which leaves a sum unchanged: the sums start at +0 and never
        // become -0); the voices' sums run side by side, then add up in voice
        // order. One buffer for both channels gets them in turn, voice by voice.
        float sums[2][kMaxVoices];
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < numVoices; ++j) sums[c][j] = 0.0f;
        for (int k = 0; k < SmearVoice::kGrains; ++k)
            for (int j = 0; j < numVoices; ++j) {
                sums[0][j] = float(double(sums[0][j]) + terms[j][0][k]);
                sums[1][j] = float(double(sums[1][j]) + terms[j][1][k]);
            }
        float left = 0.0f, right = 0.0f;
        for (int j = 0; j < numVoices; ++j) {
            left += sums[0][j] * voiceGain;
            if (shared)
                left += sums[1][j] * voiceGain;
            else
                right += sums[1][j] * voiceGain;
        }
        outputs[0][i] = left;
        if (stereo) outputs[1][i] = shared ? left : right;
        sampleClock = t + 1;
    }
    return n;
}

}  // namespace tidewarp
