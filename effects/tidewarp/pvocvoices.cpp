// tidewarp: phase-vocoder voices. Each voice reads its capture in analysis
// hops, scales every bin's measured phase advance by synthesis hop / analysis
// hop, and overlap-adds the frames into its own output buffer.
#include <cmath>
#include <cstring>

#include "effects/tidewarp/pvocsmear.h"
#include "effects/tidewarp/tidewarp_detail.h"

namespace {

// Wraps a phase into [-pi, pi] by whole turns, one turn at a time as the
// arithmetic is defined. The values reaching here are a few hundred turns at
// most; anything beyond (or not finite) is folded at once so no value can make
// the loop spin.
float wrapPhase(float v, float pi, float twoPi) {
    if (!(std::fabs(v) <= 4096.0f)) return std::isfinite(v) ? std::remainder(v, twoPi) : 0.0f;
    while (v > pi) v -= twoPi;
    while (v < -pi) v += twoPi;
    return v;
}

}  // namespace

// The hops and the time ratio of the block are set by processActual.
int pvocsmear::pvocStretch(float** outputs, int n) {
    std::memset(outputs[0], 0, sizeof(float) * size_t(n));
    if (stereo) std::memset(outputs[1], 0, sizeof(float) * size_t(n));

    for (int j = 0; j < numVoices; ++j) {
        pvocinfo& left = voice[j].pvoc[0];
        pvocinfo& right = voice[j].pvoc[1];
        for (int done = 0; done < n;) {
            if (left.hopReadIndex < 0 || left.hopReadIndex >= synthesisHop) left.hopReadIndex = 0;
            const int hop = left.hopReadIndex;
            int piece = n - done;
            if (piece + hop >= synthesisHop) piece = synthesisHop - hop;
            float* out0 = outputs[0] + done;
            const float* voice0 = left.outputBuffer + hop;
            for (int k = 0; k < piece; ++k) out0[k] += voiceGain * voice0[k];
            if (stereo) {
                float* out1 = outputs[1] + done;
                const float* voice1 = right.outputBuffer + hop;
                for (int k = 0; k < piece; ++k) out1[k] += voiceGain * voice1[k];
            }
            left.hopReadIndex += piece;
            right.hopReadIndex = left.hopReadIndex;
            if (left.hopReadIndex >= synthesisHop) {
                left.hopReadIndex = 0;
                right.hopReadIndex = 0;
                pvocBlock(j);
            }
            done += piece;
        }
    }
    sampleClock += n;
    return n;
}

void pvocsmear::pvocBlock(int j) {
    SmearVoice& v = voice[j];
    const int32_t next = v.readPosition + analysisHop;
    analyseVoiceChannel(v.pvoc[0], 0, v.readPosition, j);
    if (stereo) analyseVoiceChannel(v.pvoc[1], 1, v.readPosition, j);
    phaseStretch(j);
    if (stereo) synthesiseVoiceChannel(v.pvoc[1], 1);
    synthesiseVoiceChannel(v.pvoc[0], 0);
    v.readPosition = next;
}

void pvocsmear::analyseVoiceChannel(pvocinfo& info, int c, int32_t position, int j) {
    const int n = fftSize;
    const int mask = n - 1;
    info.analysisIndex = (info.analysisIndex + analysisHop) & mask;
    info.synthesisIndex = (info.synthesisIndex + synthesisHop) & mask;
    // The output buffer moves on by one synthesis hop, the input frame by one analysis hop.
    std::memmove(info.outputBuffer, info.outputBuffer + synthesisHop, sizeof(float) * size_t(n - synthesisHop));
    std::memset(info.outputBuffer + n - synthesisHop, 0, sizeof(float) * size_t(synthesisHop));
    std::memmove(info.inputFrame, info.inputFrame + analysisHop, sizeof(float) * size_t(n - analysisHop));
    getSamples(info.inputFrame + n - analysisHop, analysisHop, j, c, position);

    // frame[(analysisIndex + i) mod N] = input[i] * window[i], in two straight runs.
    const int start = info.analysisIndex;
    const int first = n - start;
    float* frame = windowedFrame[c];
    for (int i = 0; i < first; ++i) frame[start + i] = info.inputFrame[i] * analysisWindow[i];
    for (int i = first; i < n; ++i) frame[i - first] = info.inputFrame[i] * analysisWindow[i];
    forwardFrame(frame, spectrumIn[c]);
}

void pvocsmear::synthesiseVoiceChannel(pvocinfo& info, int c) {
    const int n = fftSize;
    inverseFrame(spectrumOut[c], timeOut[c]);
    // output[i] += time[(synthesisIndex + i) mod N] * window[i], in two straight runs.
    const int start = info.synthesisIndex;
    const int first = n - start;
    const float* time = timeOut[c];
    float* out = info.outputBuffer;
    for (int i = 0; i < first; ++i) out[i] += time[start + i] * synthesisWindow[i];
    for (int i = first; i < n; ++i) out[i] += time[i - first] * synthesisWindow[i];
}

void pvocsmear::phaseStretch(int j) {
    const float ratio = float(synthesisHop) / float(analysisHop);
    stretchPhases(voice[j].pvoc[0], spectrumIn[0], polarL, spectrumOut[0], ratio);
    if (stereo) stretchPhases(voice[j].pvoc[1], spectrumIn[1], polarR, spectrumOut[1], ratio);
}

void pvocsmear::stretchPhases(pvocinfo& info, const float* spectrum, float* polar, float* out, float ratio) {
    cartToPolar(spectrum, polar);
    const int bins = halfSize;
    for (int k = 0; k <= bins; ++k) {
        const float mag = polar[2 * k];
        const float phase = polar[2 * k + 1];
        if (double(mag) < 0.00001) {
            // A silent bin forgets its history and keeps its analysis phase.
            info.lastPhase[k] = 0.0f;
            info.sumPhase[k] = 0.0f;
            continue;
        }
        // The measured advance itself is scaled (no expected advance is removed).
        const float d = wrapPhase(phase - info.lastPhase[k], pi, twoPi);
        info.lastPhase[k] = phase;
        const float stretched = wrapPhase(d * ratio + info.sumPhase[k], pi, twoPi);
        polar[2 * k + 1] = stretched;
        info.sumPhase[k] = stretched;
    }
    polarToCart(polar, out);
}
