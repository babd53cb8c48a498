// tidewarp: phase-vocoder voices. Each voice reads its capture in analysis
// hops, scales every bin's measured phase advance by synthesis hop / analysis
// hop, and overlap-adds the frames into its own output buffer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/tidewarp/pvocsmear.h"
#include "effects/tidewarp/tidewarp_detail.h"

// out[k] += voiceGain x the voice channel's output sample hop + k, k < count.
void pvocsmear::mixVoice(float* out, const pvocinfo& info, int hop, int count) {
    const int mask = fftSize - 1;
    const int from = (info.synthesisIndex + hop) & mask;
    const int first = std::min(count, fftSize - from);
    tidewarp::addScaled(out, info.outputBuffer + from, voiceGain, first);
    tidewarp::addScaled(out + first, info.outputBuffer, voiceGain, count - first);
}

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
            mixVoice(outputs[0] + done, left, hop, piece);
            if (stereo) mixVoice(outputs[1] + done, right, hop, piece);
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

// Both buffers of a voice channel are rings of N samples that move on by a
// hop per frame instead of being shifted: the input sample that a shifted
// frame would hold at i sits at (analysisIndex + i) mod N, the output sample
// at (synthesisIndex + i) mod N. The oldest hop of input is overwritten by the
// new one; the oldest hop of output, played by now, is cleared.
void pvocsmear::analyseVoiceChannel(pvocinfo& info, int c, int32_t position, int j) {
    const int n = fftSize;
    const int mask = n - 1;
    const int oldestInput = info.analysisIndex;
    const int playedOutput = info.synthesisIndex;
    info.analysisIndex = (info.analysisIndex + analysisHop) & mask;
    info.synthesisIndex = (info.synthesisIndex + synthesisHop) & mask;
    const int played = std::min(synthesisHop, n - playedOutput);
    std::memset(info.outputBuffer + playedOutput, 0, sizeof(float) * size_t(played));
    std::memset(info.outputBuffer, 0, sizeof(float) * size_t(synthesisHop - played));
    const int fresh = std::min(analysisHop, n - oldestInput);
    getSamples(info.inputFrame + oldestInput, fresh, j, c, position);
    getSamples(info.inputFrame, analysisHop - fresh, j, c, position + fresh);
    // The voice's next frame reads the hop after this one, long after the ring
    // was written: have it fetched meanwhile.
    const float* ring = c == 0 ? ringL : ringR;
    for (int k = 0; k < analysisHop; k += 16)
        __builtin_prefetch(ring + ((uint32_t(position) + uint32_t(analysisHop + k)) & uint32_t(ringMask)));

    // frame[(analysisIndex + i) mod N] = input[i] * window[i]: the ring is
    // already in frame order, the window starts at analysisIndex.
    const int start = info.analysisIndex;
    float* frame = windowedFrame[c];
    tidewarp::multiply(frame + start, info.inputFrame + start, analysisWindow, n - start);
    tidewarp::multiply(frame, info.inputFrame, analysisWindow + n - start, start);
    forwardFrame(frame, spectrumIn[c]);
}

void pvocsmear::synthesiseVoiceChannel(pvocinfo& info, int c) {
    const int n = fftSize;
    inverseFrame(spectrumOut[c], timeOut[c]);
    // output[i] += time[(synthesisIndex + i) mod N] * window[i]: the ring is
    // in frame order, the window starts at synthesisIndex.
    const int start = info.synthesisIndex;
    const float* time = timeOut[c];
    float* out = info.outputBuffer;
    tidewarp::multiplyAdd(out + start, time + start, synthesisWindow, n - start);
    tidewarp::multiplyAdd(out, time, synthesisWindow + n - start, start);
}

void pvocsmear::phaseStretch(int j) {
    const float ratio = float(synthesisHop) / float(analysisHop);
    stretchPhases(voice[j].pvoc[0], spectrumIn[0], polarL, spectrumOut[0], ratio);
    if (stereo) stretchPhases(voice[j].pvoc[1], spectrumIn[1], polarR, spectrumOut[1], ratio);
}

void pvocsmear::stretchPhases(pvocinfo& info, const float* spectrum, float* polar, float* out, float ratio) {
    cartToPolar(spectrum, polar);
    tidewarp::stretchPhaseBins(polar, info.lastPhase, info.sumPhase, halfSize + 1, ratio, pi, twoPi);
    polarToCart(polar, out);
}
