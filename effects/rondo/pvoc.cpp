// rondo: the per-layer phase vocoder (output mixer and hop scheduler, one hop
// of analysis and resynthesis, and the spectral stretch-and-shift). Audio
// thread only: no allocation, no locks.
#include <cmath>
#include <cstdint>
#include <cstring>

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
            for (VstInt32 j = 0; j < m; ++j) {
                const int64_t t = totalSamples + p + j;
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
        std::memmove(pv->outputBuffer, pv->outputBuffer + S, sizeof(float) * size_t(N - S));
        std::memset(pv->outputBuffer + N - S, 0, sizeof(float) * size_t(S));
    }
    // The second channel reads first from the same position; the first stores the new one.
    if (stereo) analyse(R, 1, k);
    analyse(L, 0, k);
    synthesise(L, 0, layer.pitchRatio);
    if (stereo) synthesise(R, 1, layer.pitchRatio);
}

// Shifts the channel's frame by the analysis hop, reads the next samples of
// the loop, windows the frame rotated and transforms it into spectrumIn[c].
void rondo::analyse(pvocinfo& pv, int c, int k) {
    const int N = fftSize, A = analysisHop;
    std::memmove(pv.inputFrame, pv.inputFrame + A, sizeof(float) * size_t(N - A));
    getSamples(pv.inputFrame + N - A, A, k, c == 0 ? 8 : 16, layers[k].readPosition);
    const int startIndex = pv.analysisIndex & (N - 1);
    const int first = N - startIndex;
    float* frame = windowedFrame[c];
    for (int i = 0; i < first; ++i) frame[startIndex + i] = pv.inputFrame[i] * analysisWindow[i];
    for (int i = first; i < N; ++i) frame[i - first] = pv.inputFrame[i] * analysisWindow[i];
    forwardFrame(frame, spectrumIn[c]);
}

// Re-maps the channel's spectrum, transforms it back and overlap-adds it.
void rondo::synthesise(pvocinfo& pv, int c, float pitch) {
    const int N = fftSize;
    stretchShift(spectrumOut[c], spectrumIn[c], pv.lastPhase, pv.sumPhase, pitch);
    inverseFrame(spectrumOut[c], timeOut[c]);
    const int startIndex = pv.synthesisIndex & (N - 1);
    const int first = N - startIndex;
    const float* time = timeOut[c];
    for (int m = 0; m < first; ++m) pv.outputBuffer[m] += time[startIndex + m] * synthesisWindow[m];
    for (int m = first; m < N; ++m) pv.outputBuffer[m] += time[m - first] * synthesisWindow[m];
}

void rondo::stretchShift(float* out, const float* in, float* lastPhase, float* sumPhase, float pitch) {
    const int N = fftSize, half = N / 2, S = synthesisHop, A = analysisHop;
    const float Nf = float(N);
    const float p = pitch * bendFactor;

    // 1. Only bins below count are moved or written.
    int count = half;
    if (p > 1.0f) count = toInt(float(half) / p);
    if (!(p == p) || count < 0) count = 0;

    // 2.
    std::memset(polarOut, 0, sizeof(float) * size_t(2 * (half + 1)));
    cartToPolar(in, polarIn);

    // 3. Instantaneous frequency of every bin, in cycles per sample.
    const float ratio = float(S) / float(A);
    const float perRadian = 1.0f / (float(S) * twoPi);
    const float binStep = 1.0f / Nf;
    for (int i = 0; i < half; ++i) {
        float phase = polarIn[2 * i + 1];
        if (!std::isfinite(phase)) phase = 0.0f;
        float last = lastPhase[i];
        if (!std::isfinite(last)) last = 0.0f;  // non-finite phase state is reset
        float d = last - phase;
        lastPhase[i] = phase;
        d = wrapPhase(d, pi, twoPi);
        polarIn[2 * i + 1] = (d * ratio * perRadian + float(i) * binStep) * p;
    }

    // 4. Magnitude tiers, loudest first; within a tier in increasing bin order.
    int32_t* binTier = tierOrder.get();
    int32_t* order = binTier + kPolarSize / 2;
    int tierCount[Tiers::kMax + 1] = {};
    for (int i = 0; i < count; ++i) {
        const int tier = kTiers.of(polarIn[2 * i]);
        binTier[i] = tier;
        if (tier >= 0) ++tierCount[tier + 1];
    }
    for (int j = 1; j <= kTiers.count; ++j) tierCount[j] += tierCount[j - 1];
    for (int i = 0; i < count; ++i)
        if (binTier[i] >= 0) order[tierCount[binTier[i]]++] = i;
    const int placed = tierCount[kTiers.count - 1];
    const float phaseScale = float(S) * twoPi;
    for (int o = 0; o < placed; ++o) {
        const int i = order[o];
        const float mag = polarIn[2 * i];
        const float f = polarIn[2 * i + 1];
        const float x = Nf * f;
        if (!(x > -2.0f && x < float(count) + 1.0f)) continue;  // outside every target (or NaN)
        const int32_t whole = int32_t(x);
        const int t = x - float(whole) > 0.5f ? whole + 1 : whole;
        if (t < 0 || t >= count) continue;
        if (polarOut[2 * t] != 0.0f) {
            polarOut[2 * t] += mag;
            continue;
        }
        float ph = wrapPhase((float(t) * binStep - f) * phaseScale, pi, twoPi);
        float sum = sumPhase[t];
        if (!std::isfinite(sum)) sum = 0.0f;
        ph = wrapPhase(ph + sum, pi, twoPi);
        polarOut[2 * t] = mag;
        polarOut[2 * t + 1] = ph;
        sumPhase[t] = ph;
    }

    // 5.
    polarToCart(polarOut, out);
}
