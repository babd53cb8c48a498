// tidewarp: granular voices. Every voice starts a Hann-windowed grain each
// spacing (an eighth of the grain length), delayed by a random jitter, and
// moves its read position on by spacing x time ratio per grain.
#include <cmath>

#include "effects/tidewarp/pvocsmear.h"
#include "effects/tidewarp/tidewarp_detail.h"

namespace {

// The ring sample a grain reads at p. Grain positions start on a whole sample
// and move by whole samples (a float above 2^23 is whole too), so the cubic
// read meets f = 0 and gives y0; the ring holds finite samples only, so the
// cubic's zero terms could at most change the sign of a zero sample, which
// no grain sum can show (the sums start at +0 and never become -0).
float grainSample(const pvocsmear& fx, const float* ring, float p) {
    const int i = tidewarp::toInt(p);
    return float(i) == p ? ring[i & fx.ringMask] : fx.cubicRead(ring, p);
}

// Adds the started grains of a voice at grain time t into sums[0] (and
// sums[1] in stereo), each grain advanced by a sample. Grain k of both channels
// shares its times, so the window is computed once for both. The terms are
// gathered first and summed in grain order afterwards, so that the window
// calls do not wait on the running sums.
void sumGrains(SmearVoice& v, const pvocsmear& fx, float t, bool stereo, float sums[2]) {
    double terms[2][SmearVoice::kGrains];
    int count = 0;
    for (int k = 0; k < SmearVoice::kGrains; ++k) {
        SmearGrain& left = v.grains[0][k];
        if (!left.active || !(left.start <= t)) continue;
        const float angle = (t - left.start) * fx.twoPi * left.windowStep;
        const double w = 0.5 - 0.5 * std::cos(double(angle));
        terms[0][count] = double(grainSample(fx, fx.ringL, left.readPosition)) * w * 0.5;
        left.readPosition += left.step;
        if (stereo) {
            SmearGrain& right = v.grains[1][k];
            terms[1][count] = double(grainSample(fx, fx.ringR, right.readPosition)) * w * 0.5;
            right.readPosition += right.step;
        }
        ++count;
    }
    for (int k = 0; k < count; ++k) sums[0] = float(double(sums[0]) + terms[0][k]);
    if (stereo)
        for (int k = 0; k < count; ++k) sums[1] = float(double(sums[1]) + terms[1][k]);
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

    for (int i = 0; i < n; ++i) {
        const int64_t t = sampleClock;
        if (t - grainEpoch > kEpochLimit) shiftGrainEpoch(t - grainEpoch);
        const int64_t relative = t - grainEpoch;
        const float now = float(relative);
        outputs[0][i] = 0.0f;
        if (stereo) outputs[1][i] = 0.0f;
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
            float sums[2] = {0.0f, 0.0f};
            sumGrains(v, *this, now, stereo, sums);
            outputs[0][i] += sums[0] * voiceGain;
            if (stereo) outputs[1][i] += sums[1] * voiceGain;
        }
        sampleClock = t + 1;
    }
    return n;
}
