// rondo: the per-layer phase vocoder (output mixer and hop scheduler, one hop
// of analysis and resynthesis, and the spectral stretch-and-shift). Audio
// thread only: no allocation, no locks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "effects/rondo/kernels.h"
#include "effects/rondo/rondo.h"
#include "effects/rondo/rondo_math.h"

namespace rondofx {

using rondomath::clamp01;
using rondomath::toInt;

namespace {

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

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
    const int64_t onTimeBefore = 2 * aheadCounts.onTime + aheadCounts.analysed;  // stages computed at hops
    for (int k = 0; k < kLayers; ++k) {
        looplayer& layer = layers[k];
        if (lastGain[k].take(gain[k])) {
            layer.gainFactor = float(std::pow(10.0, double(1.0f - clamp01(gain[k])) * -4.8));
        }
        if (lastShift[k].take(shift[k])) {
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
            const bool avx2 = useAvx2;
            for (VstInt32 j = 0; j < m; ++j) {
                const int64_t t = totalSamples + p + j;
                // Released (0) or between attack and release (1), the envelope
                // holds for a run of samples.
                VstInt32 run = 0;
                if (t > layer.releaseEnd) {
                    e = 0.0f;
                    run = m - j;
                } else if (t <= layer.releaseStart && t > layer.attackEnd) {
                    e = 1.0f;
                    const int64_t until = layer.releaseStart < layer.releaseEnd ? layer.releaseStart : layer.releaseEnd;
                    run = until - t + 1 < m - j ? VstInt32(until - t + 1) : m - j;
                }
                if (run > 0) {
                    addEnveloped(avx2, out0 + j, left + j, e, gf, run);
                    if (out1) addEnveloped(avx2, out1 + j, right + j, e, gf, run);
                    j += run - 1;
                    continue;
                }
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
    if (computeAhead) computeFramesAhead(n, int(2 * aheadCounts.onTime + aheadCounts.analysed - onTimeBefore));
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
    }
    // The second channel reads first from the same position; the first stores the new one.
    const Taken right = stereo ? analyse(R, 1, k) : Taken::nothing;
    const Taken left = analyse(L, 0, k);
    const float p = pitchOf(k);
    synthesise(L, 0, p, left);
    if (stereo) synthesise(R, 1, p, right);
}

// Moves the channel's frame on by the analysis hop and reads the next samples
// of the loop. Returns what is current of the channel's frame computed ahead:
// its analysis when it was computed from this state with the same sizes and
// read the same samples, and its re-mapping too when that was at the same
// pitch. Without it, windows the frame rotated and transforms it into
// spectrumIn[c].
rondo::Taken rondo::analyse(pvocinfo& pv, int c, int k) {
    const int N = fftSize, A = analysisHop;
    float* fresh = pv.advanceFrame(A, N);
    getSamples(fresh, A, k, c == 0 ? 8 : 16, layers[k].readPosition);
    pvocinfo::Ahead& a = pv.ahead;
    const bool analysed = a.analysed && a.fftSize == N && a.analysisHop == A && a.synthesisHop == synthesisHop &&
                          a.analysisIndex == pv.analysisIndex &&
                          std::memcmp(fresh, a.samples, sizeof(float) * size_t(A)) == 0;
    const bool whole = analysed && a.remapped && sameBits(a.pitch, pitchOf(k));
    a.analysed = a.remapped = false;
    if (whole) {
        ++aheadCounts.taken;
        return Taken::whole;
    }
    if (analysed) {
        ++aheadCounts.analysed;
        return Taken::analysis;
    }
    ++aheadCounts.onTime;
    windowFrame(pv.inputFrame, N, nullptr, pv.analysisIndex & (N - 1), c);
    return Taken::nothing;
}

// Windows an input frame of N samples, oldest first (the first count from
// head, the rest from tail), into windowedFrame[c] from startIndex on
// (rotated) and transforms it into spectrumIn[c].
void rondo::windowFrame(const float* head, int count, const float* tail, int startIndex, int c) {
    const int N = fftSize;
    float* frame = windowedFrame[c];
    const bool avx2 = useAvx2;
    // frame[(startIndex + i) mod N] = x[i - from] * window[i] for i in [from, to).
    auto place = [&](const float* x, int from, int to) {
        const int at = (startIndex + from) & (N - 1);
        const int first = to - from < N - at ? to - from : N - at;
        products(avx2, frame + at, x, analysisWindow + from, first);
        products(avx2, frame, x + first, analysisWindow + from + first, to - from - first);
    };
    place(head, 0, count);
    if (count < N) place(tail, count, N);
    forwardFrame(frame, spectrumIn[c]);
}

// Re-maps the channel's spectrum at pitch p (or takes what is current of the
// frame computed ahead), shifts the output buffer by the synthesis hop (zeros
// enter) and overlap-adds the frame, the shift and the sum in one pass.
void rondo::synthesise(pvocinfo& pv, int c, float p, Taken taken) {
    const int N = fftSize, S = synthesisHop;
    pvocinfo::Ahead& a = pv.ahead;
    const float* time = timeOut[c];
    if (taken == Taken::whole) {
        // The frame computed ahead has been re-mapped already; its phase memories are the new ones.
        std::swap(pv.lastPhase, a.lastPhase);
        std::swap(pv.sumPhase, a.sumPhase);
        time = a.time;
    } else {
        if (taken == Taken::analysis) {
            // Its analysis left the new phase memory; the re-mapping is this hop's.
            std::swap(pv.lastPhase, a.lastPhase);
            remapBins(spectrumOut[c], a.polar, a.frequency, p, pv.sumPhase, pv.sumPhase);
        } else {
            measureBins(spectrumIn[c], polarIn, remap->frequency, pv.lastPhase, pv.lastPhase);
            remapBins(spectrumOut[c], polarIn, remap->frequency, p, pv.sumPhase, pv.sumPhase);
        }
        inverseFrame(spectrumOut[c], timeOut[c]);
    }
    const int startIndex = pv.synthesisIndex & (N - 1);
    float* out = pv.outputBuffer;
    const bool avx2 = useAvx2;
    // Output m takes time[(startIndex + m) mod N]; it keeps out[m + S] below N - S and 0 from there.
    auto add = [&](int lo, int hi, const float* t) {
        const int split = lo > N - S ? lo : (hi < N - S ? hi : N - S);
        overlapAdd(avx2, out + lo, out + lo + S, t, synthesisWindow + lo, split - lo);
        overlapAdd(avx2, out + split, nullptr, t + (split - lo), synthesisWindow + split, hi - split);
    };
    add(0, N - startIndex, time + startIndex);
    add(N - startIndex, N, time);
}

// ---- frames computed ahead ---------------------------------------------------------------
// A layer's next frame reads the loop buffer from its read position, so it can
// be computed before its hop comes: from the layer's state as the last hop left
// it, with the values of this block, and the loop reader's walk as the hop's
// block will take it (this block's length taken for the blocks to come). It is
// computed in two stages. Its analysis depends on the sizes and the samples it
// reads (a recording into them, a restart on another beat, a changed loop all
// change them); its re-mapping also on the pitch (the layer's shift and the
// bend). Its hop takes what is still current and computes the rest itself, as
// it always did; the loop reader always runs at the hop. While the sizes keep
// changing (the stretch automated, say) nothing is computed ahead, and while a
// layer's pitch keeps changing (a pitch wheel) its re-mappings are not: work
// computed ahead would only be thrown away.

// The analysis computed ahead still matches the layer as it is now.
bool rondo::analysisCurrent(int k, int c) const {
    const pvocinfo& pv = *layers[k].pvoc[c];
    const pvocinfo::Ahead& a = pv.ahead;
    const int N = fftSize;
    return a.analysed && a.fftSize == N && a.analysisHop == analysisHop && a.synthesisHop == synthesisHop &&
           a.analysisIndex == ((pv.analysisIndex + analysisHop) & (N - 1));
}

// And so does the re-mapping computed ahead.
bool rondo::remapCurrent(int k, int c) const {
    const pvocinfo::Ahead& a = layers[k].pvoc[c]->ahead;
    return analysisCurrent(k, c) && a.remapped && sameBits(a.pitch, pitchOf(k));
}

// Channel c of layer k: the analysis its next hop computes, from the analysis
// hop in pv.ahead.samples and this block's sizes; the phase memory it leaves
// goes to the frame's own array. A re-mapping computed before goes with it.
void rondo::analyseAhead(int k, int c) {
    pvocinfo& pv = *layers[k].pvoc[c];
    pvocinfo::Ahead& a = pv.ahead;
    const int N = fftSize, A = analysisHop;
    // The frame as the hop will leave it: the last N - A samples, then the new ones.
    const float* end = pv.inputHistory + pvocinfo::kHistorySize;
    const float* frame = pv.inputFrame > end - N ? end - N : pv.inputFrame;
    const int index = (pv.analysisIndex + A) & (N - 1);
    windowFrame(frame + A, N - A, a.samples, index, c);
    measureBins(spectrumIn[c], a.polar, a.frequency, pv.lastPhase, a.lastPhase);
    a.analysed = true;
    a.remapped = false;
    a.fftSize = N;
    a.analysisHop = A;
    a.synthesisHop = synthesisHop;
    a.analysisIndex = index;
}

// The re-mapping of that analysis at the layer's pitch now; the phase sums it
// leaves go to the frame's own array.
void rondo::remapAhead(int k, int c) {
    pvocinfo& pv = *layers[k].pvoc[c];
    pvocinfo::Ahead& a = pv.ahead;
    const float p = pitchOf(k);
    remapBins(spectrumOut[c], a.polar, a.frequency, p, pv.sumPhase, a.sumPhase);
    inverseFrame(spectrumOut[c], a.time);
    a.remapped = true;
    a.pitch = p;
}

// Whether layer k's recording may write a buffer position in span (lowest
// and highest, not masked) within the next `samples` samples: while it
// records, from its write index on; when one is armed, from the start, once
// the next bar line that can start it has come, give or take margin samples
// (at once while another layer records).
bool rondo::mayRecordOver(int k, const int32_t* span, int32_t samples, int32_t margin) const {
    const looplayer& l = layers[k];
    const bool capturing = lastRecording[k] > 0.5f;
    const bool armed = recording[k] > 0.5f && recording[k] != lastRecording[k];
    if (!capturing && !armed) return false;
    const int64_t length = int64_t(span[1]) - int64_t(span[0]) + 1;
    if (length >= l.length || samples >= l.length) return true;
    const int32_t lo = span[0] & l.mask;
    // The cyclic runs [lo, lo + length) and [from, from + count) of buffer positions meet.
    auto meets = [&](int32_t from, int64_t count) {
        return count > 0 && (((lo - from) & l.mask) < count || ((from - lo) & l.mask) < length);
    };
    if (capturing) {
        const int64_t left = int64_t(l.captureLength) - int64_t(l.writeIndex) + 1;  // samples before it ends
        if (meets(l.writeIndex & l.mask, std::min<int64_t>(samples, left))) return true;
    }
    if (armed) {
        bool anyRecording = false;
        for (int j = 0; j < kLayers; ++j) anyRecording = anyRecording || lastRecording[j] != 0.0f;
        // barPosition is where this block ends; the margin covers the rounding of the bar clock.
        const float untilBar = anyRecording ? 0.0f : (std::floor(barPosition) + 1.0f - barPosition) / barsPerSample;
        const float late = float(samples) - untilBar + float(margin);
        if (!(late <= 0.0f) && meets(0, late < float(l.length) ? int64_t(late) + 1 : l.length)) return true;
    }
    return false;
}

// After the block: the stages of the layer frames still to compute before
// their hop (an analysis, a re-mapping), as many as keep every one in time
// when each block still to come before the hop (taken to be as long as this
// one) does as many; in the last block before the hop's, what is left beyond a
// steady share is shared with the hop itself. The layers' hops fall together,
// so their frames' reads follow one another in layer order, the second channel
// first; each read starts from where the one before would leave the loop
// reader's end fraction and beat. A frame that reads where a recording may
// write before its hop's block has run waits for a later block, or for its hop.
// onTime: the stages this block's hops computed themselves.
void rondo::computeFramesAhead(VstInt32 n, int onTime) {
    const bool stereo = activeMode == 1;
    const int channels = stereo ? 2 : 1;
    const int S = synthesisHop;
    const int64_t now = totalSamples + n;  // where this block ends
    if (fftSize != aheadSizes[0] || analysisHop != aheadSizes[1] || S != aheadSizes[2]) {
        aheadSizes[0] = fftSize;
        aheadSizes[1] = analysisHop;
        aheadSizes[2] = S;
        sizeSettling.changed(totalSamples, S);
    }
    const bool analyseMay = sizeSettling.settled(now, S);
    bool remapMay[kLayers];
    for (int k = 0; k < kLayers; ++k) {
        const float p = pitchOf(k);
        if (!sameBits(p, aheadPitch[k])) {
            aheadPitch[k] = p;
            pitchSettling[k].changed(totalSamples, S);
        }
        remapMay[k] = pitchSettling[k].settled(now, S);
    }

    const int hop = layers[0].pvoc[0]->hopReadIndex;
    const int due = hop >= 0 && hop < S ? S - hop : S;  // samples after this block until the hop
    const int blocks = int((int64_t(due) + n - 1) / n);  // this one and those before the hop's block
    int pending = 0;
    for (int k = 0; k < kLayers; ++k)
        for (int c = 0; c < channels; ++c) {
            const bool analysed = analysisCurrent(k, c);
            pending += !analysed && analyseMay ? 1 : 0;
            pending += remapMay[k] && (analysed || analyseMay) && !remapCurrent(k, c) ? 1 : 0;
        }
    int share = (pending + blocks - 1) / blocks;
    if (blocks == 1) {
        // The last block before the hop's: beyond a steady block's share, half
        // of what is left is left to the hop.
        const int64_t perBlock = (int64_t(kLayers) * channels * 2 * n + S - 1) / S;
        share = std::max((pending + 1) / 2, int(std::min<int64_t>(pending, perBlock)));
    }
    // No block computes more stages than it would with nothing computed
    // ahead: both stages of every channel's frames of as many hops as its
    // length can hold, one hop's for a block up to a hop long. The stages its
    // hops computed themselves count, so a block that had to redo its hop's
    // frames computes nothing ahead; its frames then come at their hops until
    // a block without a hop has room for them again.
    const int64_t hops = (int64_t(n) + S - 1) / S;
    const int64_t room = hops * kLayers * channels * 2 - onTime;
    share = int(std::min<int64_t>(share, std::max<int64_t>(room, 0)));
    if (share == 0) return;

    // The beat the hop's block starts at, and the loop timing it gives the layers.
    float beat = beatPosition;
    for (int b = 0; b < blocks; ++b) beat += float(n) * beatsPerSample;
    const int32_t timingHop = toInt(float(S) / stretchFactor);
    const float ratio = float(timingHop < 1 ? 1 : timingHop) / float(S);
    const float sr = rate();
    const int32_t written = int32_t(std::min<int64_t>(int64_t(blocks) * n, looplayer::kLength));
    float fraction = endFraction;
    int computed = 0;
    for (int k = 0; k < kLayers && computed < share; ++k) {
        looplayer l = layers[k];
        loopTiming(l, fftSize, sr, ratio, l.outputLength, l.sourceLength, l.nextRestartBeat);
        const bool hold = lastStart[k].value() == lastEnd[k].value();
        for (int c = stereo ? 1 : 0; c >= 0; --c) {
            pvocinfo& pv = *l.pvoc[c];
            const bool analyse = analyseMay && computed < share && !analysisCurrent(k, c);
            int32_t span[2];
            readLoop(analyse ? pv.ahead.samples : nullptr, analysisHop, l, hold, c == 0 ? 8 : 16,
                     layers[k].readPosition, fraction, beat, analyse ? span : nullptr);
            if (analyse) {
                if (mayRecordOver(k, span, written, n)) continue;
                analyseAhead(k, c);
                ++computed;
            }
            if (remapMay[k] && computed < share && analysisCurrent(k, c) && !remapCurrent(k, c)) {
                remapAhead(k, c);
                ++computed;
            }
        }
    }
    aheadCounts.stages += computed;
    aheadCounts.mostInOneBlock = std::max(aheadCounts.mostInOneBlock, computed);
}

void rondo::stretchShift(float* out, const float* in, float* lastPhase, float* sumPhase, float pitch,
                         const float* lastIn, const float* sumIn) {
    measureBins(in, polarIn, remap->frequency, lastIn ? lastIn : lastPhase, lastPhase);
    remapBins(out, polarIn, remap->frequency, pitch * bendFactor, sumIn ? sumIn : sumPhase, sumPhase);
}

void rondo::measureBins(const float* in, float* polar, float* frequency, const float* lastIn, float* lastPhase) {
    const int half = fftSize / 2, S = synthesisHop, A = analysisHop;

    // 2.
    cartToPolar(in, polar);

    // 3. Instantaneous frequency of every bin, in cycles per sample, before the pitch ratio.
    RemapConstants c{};
    c.pi = pi;
    c.twoPi = twoPi;
    c.ratio = float(S) / float(A);
    c.perRadian = 1.0f / (float(S) * twoPi);
    c.binStep = 1.0f / float(fftSize);
    rondofx::frequencies(useAvx2, polar, lastIn, lastPhase, frequency, half, c);
}

void rondo::remapBins(float* out, const float* polar, const float* frequency, float p, const float* sumIn,
                      float* sumPhase) {
    const int N = fftSize, half = N / 2, S = synthesisHop;
    const float Nf = float(N);

    // 1. Only bins below count are moved or written.
    int count = half;
    if (p > 1.0f) count = toInt(float(half) / p);
    if (!(p == p) || count < 0) count = 0;

    RemapConstants c{};
    c.pi = pi;
    c.twoPi = twoPi;
    c.binStep = 1.0f / Nf;
    c.p = p;
    c.Nf = Nf;
    c.phaseScale = float(S) * twoPi;
    c.count = count;
    remapscratch& r = *remap;

    // 3. (continued) Each bin's frequency at the pitch, its tier, target and phase offset.
    rondofx::placeBins(useAvx2, polar, frequency, r, c);

    // 4. Magnitude tiers, loudest first; within a tier in increasing bin order.
    // The first bin to reach a target gives it its phase; later ones add their
    // magnitudes in that order.
    // A counting sort by key over kRuns runs of bins taken in turn, so that
    // consecutive cursor updates are independent; run q's bins of a tier
    // follow those of runs before it.
    constexpr int kRuns = 8;
    const int runLength = count / kRuns;
    const int32_t* key[kRuns];
    for (int q = 0; q < kRuns; ++q) key[q] = r.key + q * runLength;
    const int lastEnd = count - (kRuns - 1) * runLength;  // the last run also takes the leftover bins
    int cursor[kRuns][Tiers::kMax + 1] = {};
    for (int j = 0; j < runLength; ++j)
#pragma GCC unroll 8
        for (int q = 0; q < kRuns; ++q) ++cursor[q][key[q][j]];
    for (int j = runLength; j < lastEnd; ++j) ++cursor[kRuns - 1][key[kRuns - 1][j]];
    for (int k = 0, sum = 0; k <= kTiers.count; ++k)
        for (int q = 0; q < kRuns; ++q) {
            const int n = cursor[q][k];
            cursor[q][k] = sum;
            sum += n;
        }
    const int placed = cursor[0][kTiers.count];
    for (int j = 0; j < runLength; ++j)
#pragma GCC unroll 8
        for (int q = 0; q < kRuns; ++q) r.order[cursor[q][key[q][j]]++] = q * runLength + j;
    for (int j = runLength; j < lastEnd; ++j)
        r.order[cursor[kRuns - 1][key[kRuns - 1][j]]++] = (kRuns - 1) * runLength + j;
    std::memset(r.mag, 0, sizeof(float) * size_t(count));
    for (int o = 0; o < placed; ++o) {
        const int i = r.order[o];
        const int t = r.target[i];
        const float m = r.mag[t];
        r.mag[t] = m + polar[2 * i];  // a placed magnitude is above 0, so 0 marks a free target
        const float first = r.phase[i], kept = r.phaseOut[t];
        r.phaseOut[t] = m == 0.0f ? first : kept;
    }

    // 5. Targets take their running phase sums; the rest of the frame is silent.
    rondofx::writeTargets(useAvx2, r, sumIn, sumPhase, polarOut, c);
    // Sums of targets above count are kept for later frames.
    if (sumIn != sumPhase) std::memcpy(sumPhase + count, sumIn + count, sizeof(float) * size_t(half - count));
    std::memset(polarOut + 2 * count, 0, sizeof(float) * size_t(2 * (half + 1 - count)));

    // 6.
    polarToCart(polarOut, out);
}

}  // namespace rondofx
