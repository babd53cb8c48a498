// tidewarp: phase-vocoder voices. Each voice reads its capture in analysis
// hops, scales every bin's measured phase advance by synthesis hop / analysis
// hop, and overlap-adds the frames into its own output buffer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/tidewarp/pvocsmear.h"
#include "effects/tidewarp/tidewarp_detail.h"

namespace tidewarp {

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

    const int64_t onTimeBefore = aheadCounts.onTime;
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
    if (computeAhead && n > 0) computeFramesAhead(n, int(aheadCounts.onTime - onTimeBefore));
    sampleClock += n;
    return n;
}

void pvocsmear::pvocBlock(int j) {
    SmearVoice& v = voice[j];
    const int32_t next = v.readPosition + analysisHop;
    const bool aheadLeft = analyseVoiceChannel(v.pvoc[0], 0, v.readPosition, j);
    const bool aheadRight = stereo && analyseVoiceChannel(v.pvoc[1], 1, v.readPosition, j);
    phaseStretch(j, aheadLeft, aheadRight);
    if (stereo) synthesiseVoiceChannel(v.pvoc[1], 1, aheadRight);
    synthesiseVoiceChannel(v.pvoc[0], 0, aheadLeft);
    v.readPosition = next;
}

// Both buffers of a voice channel are rings of N samples that move on by a
// hop per frame instead of being shifted: the input sample that a shifted
// frame would hold at i sits at (analysisIndex + i) mod N, the output sample
// at (synthesisIndex + i) mod N. The oldest hop of input is overwritten by the
// new one; the oldest hop of output, played by now, is cleared.
// Returns true when the channel's frame computed ahead is this frame: it was
// computed from this state with the same sizes and read the same samples.
// Otherwise the frame is analysed here, into spectrumIn[c].
bool pvocsmear::analyseVoiceChannel(pvocinfo& info, int c, int32_t position, int j) {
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

    pvocinfo::Ahead& a = info.ahead;
    const size_t bytes = sizeof(float) * size_t(fresh), rest = sizeof(float) * size_t(analysisHop - fresh);
    const bool useAhead = a.ready && a.fftSize == n && a.analysisHop == analysisHop &&
                          a.synthesisHop == synthesisHop && a.analysisIndex == oldestInput &&
                          std::memcmp(info.inputFrame + oldestInput, a.samples, bytes) == 0 &&
                          std::memcmp(info.inputFrame, a.samples + fresh, rest) == 0;
    a.ready = false;
    if (useAhead) {
        ++aheadCounts.taken;
        return true;
    }
    ++aheadCounts.onTime;
    analyseFrame(info.inputFrame, info.analysisIndex, c);
    return false;
}

// Windows an input ring whose oldest sample sits at start into
// windowedFrame[c] and transforms it into spectrumIn[c].
void pvocsmear::analyseFrame(const float* input, int start, int c) {
    const int n = fftSize;
    // frame[(start + i) mod N] = input[i] * window[i]: the ring is already in
    // frame order, the window starts at start.
    float* frame = windowedFrame[c];
    tidewarp::multiply(frame + start, input + start, analysisWindow, n - start);
    tidewarp::multiply(frame, input, analysisWindow + n - start, start);
    forwardFrame(frame, spectrumIn[c]);
}

void pvocsmear::synthesiseVoiceChannel(pvocinfo& info, int c, bool ahead) {
    const int n = fftSize;
    if (!ahead) inverseFrame(spectrumOut[c], timeOut[c]);
    // output[i] += time[(synthesisIndex + i) mod N] * window[i]: the ring is
    // in frame order, the window starts at synthesisIndex.
    const int start = info.synthesisIndex;
    const float* time = ahead ? info.ahead.time : timeOut[c];
    float* out = info.outputBuffer;
    tidewarp::multiplyAdd(out + start, time + start, synthesisWindow, n - start);
    tidewarp::multiplyAdd(out, time, synthesisWindow + n - start, start);
}

void pvocsmear::phaseStretch(int j, bool aheadLeft, bool aheadRight) {
    const float ratio = float(synthesisHop) / float(analysisHop);
    for (int c = 0; c < (stereo ? 2 : 1); ++c) {
        pvocinfo& info = voice[j].pvoc[c];
        if (c == 0 ? aheadLeft : aheadRight) {
            // The frame computed ahead has done this step; its phase memories are the new ones.
            std::swap(info.lastPhase, info.ahead.lastPhase);
            std::swap(info.sumPhase, info.ahead.sumPhase);
        } else {
            float* polar = c == 0 ? polarL : polarR;
            stretchPhases(info.lastPhase, info.sumPhase, info.lastPhase, info.sumPhase, spectrumIn[c], polar,
                          spectrumOut[c], ratio);
        }
    }
}

// The phase memories are read from lastIn and sumIn and written to lastPhase
// and sumPhase (the same arrays, or new ones for a frame computed ahead).
void pvocsmear::stretchPhases(const float* lastIn, const float* sumIn, float* lastPhase, float* sumPhase,
                              const float* spectrum, float* polar, float* out, float ratio) {
    cartToPolar(spectrum, polar);
    tidewarp::stretchPhaseBins(polar, lastIn, sumIn, lastPhase, sumPhase, halfSize + 1, ratio, pi, twoPi);
    polarToCart(polar, out);
}

// ---- frames computed ahead ---------------------------------------------------------------
// A voice's next frame reads the analysis hop at its read position, which lies
// behind the ring's write point, so it can be computed before its hop comes:
// from the voice's state as the last hop left it and the values of this block.
// Its hop takes it only when nothing it depends on has changed (the sizes, and
// the samples it reads: a restart or a ring overwritten meanwhile change them);
// otherwise the hop computes the frame itself, as it always did. Every stage of
// a frame depends on the analysis hop, so while the sizes keep changing (the
// stretch automated) nothing is computed ahead: it would only be thrown away.

// The frame computed ahead still matches the voice as it is now.
bool pvocsmear::aheadCurrent(int j, int c) const {
    const SmearVoice& v = voice[j];
    const pvocinfo& info = v.pvoc[c];
    const pvocinfo::Ahead& a = info.ahead;
    return a.ready && a.fftSize == fftSize && a.analysisHop == analysisHop && a.synthesisHop == synthesisHop &&
           a.analysisIndex == info.analysisIndex && a.readPosition == v.readPosition &&
           a.captureStart == v.captureStart && a.captureEnd == v.captureEnd;
}

// Channel c of voice j: the frame its next hop computes, with the sizes of
// this block and the samples at its read position as the ring holds them now;
// the phase memories it leaves go to the frame's own arrays.
void pvocsmear::computeFrameAhead(int j, int c) {
    SmearVoice& v = voice[j];
    pvocinfo& info = v.pvoc[c];
    pvocinfo::Ahead& a = info.ahead;
    const int n = fftSize, hop = analysisHop;
    const int oldest = info.analysisIndex;
    getSamples(a.samples, hop, j, c, v.readPosition);
    // The input ring as the hop will leave it holds the new samples over the
    // oldest ones, the last hop of the frame: window the ring, then those.
    const int start = (oldest + hop) & (n - 1);
    float* frame = windowedFrame[c];
    tidewarp::multiply(frame + start, info.inputFrame + start, analysisWindow, n - start);
    tidewarp::multiply(frame, info.inputFrame, analysisWindow + n - start, start);
    const int fresh = std::min(hop, n - oldest);
    tidewarp::multiply(frame + oldest, a.samples, analysisWindow + n - hop, fresh);
    tidewarp::multiply(frame, a.samples + fresh, analysisWindow + n - hop + fresh, hop - fresh);
    forwardFrame(frame, spectrumIn[c]);
    stretchPhases(info.lastPhase, info.sumPhase, a.lastPhase, a.sumPhase, spectrumIn[c], c == 0 ? polarL : polarR,
                  spectrumOut[c], float(synthesisHop) / float(hop));
    inverseFrame(spectrumOut[c], a.time);
    a.ready = true;
    a.fftSize = n;
    a.analysisHop = hop;
    a.synthesisHop = synthesisHop;
    a.analysisIndex = oldest;
    a.readPosition = v.readPosition;
    a.captureStart = v.captureStart;
    a.captureEnd = v.captureEnd;
}

// After the block: the frames still to compute before their hops, earliest hop
// first, as many as keep every one in time when each block still to come
// before its hop (taken to be as long as this one) does as many; in the last
// block before a hop's, what is left beyond a steady share is shared with the
// hop itself. onTime: the frames this block's hops computed themselves.
void pvocsmear::computeFramesAhead(int n, int onTime) {
    if (fftSize != aheadSizes[0] || analysisHop != aheadSizes[1] || synthesisHop != aheadSizes[2]) {
        aheadSizes[0] = fftSize;
        aheadSizes[1] = analysisHop;
        aheadSizes[2] = synthesisHop;
        sizeSettling.changed(sampleClock, synthesisHop);
    }
    if (!sizeSettling.settled(sampleClock + n, synthesisHop)) return;
    struct Job {
        int due;  // samples after this block until the voice's next hop
        int voice, channel;
    };
    Job jobs[2 * kMaxVoices];
    int count = 0;
    const int channels = stereo ? 2 : 1;
    for (int j = 0; j < numVoices; ++j) {
        const int hop = voice[j].pvoc[0].hopReadIndex;
        const int due = hop >= 0 && hop < synthesisHop ? synthesisHop - hop : synthesisHop;
        for (int c = 0; c < channels; ++c) {
            if (aheadCurrent(j, c)) continue;
            int at = count++;
            for (; at > 0 && jobs[at - 1].due > due; --at) jobs[at] = jobs[at - 1];
            jobs[at] = {due, j, c};
        }
    }
    // A steady block's share: every channel frame of a hop spread over its blocks.
    const int64_t perBlock = (int64_t(numVoices) * channels * n + synthesisHop - 1) / synthesisHop;
    int share = 0;
    for (int i = 0; i < count; ++i) {
        const int blocks = int((int64_t(jobs[i].due) + n - 1) / n);  // this one and those before the hop's block
        // The last block before the hop's leaves half of what is left beyond a steady share to the hop.
        const int need =
            blocks > 1 ? (i + blocks) / blocks : std::max((i + 2) / 2, int(std::min<int64_t>(i + 1, perBlock)));
        share = std::max(share, need);
    }
    // No block computes more frames than it would with nothing computed
    // ahead: every channel's frames of as many hops as its length can hold,
    // one hop's for a block up to a hop long. The frames its hops computed
    // themselves count, so a block that had to redo its hops' frames computes
    // none ahead; its frames then come at their hops until a block without a
    // hop of its own has room for them again.
    const int64_t hops = (int64_t(n) + synthesisHop - 1) / synthesisHop;
    const int64_t room = hops * numVoices * channels - onTime;
    share = int(std::min<int64_t>(share, std::max<int64_t>(room, 0)));
    for (int i = 0; i < share; ++i) computeFrameAhead(jobs[i].voice, jobs[i].channel);
    aheadCounts.computed += share;
    aheadCounts.mostInOneBlock = std::max(aheadCounts.mostInOneBlock, share);
}

void pvocsmear::dropFramesAhead() {
    for (SmearVoice& v : voice)
        for (pvocinfo& info : v.pvoc) info.ahead.ready = false;
}

}  // namespace tidewarp
