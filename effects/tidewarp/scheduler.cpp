// tidewarp: the block processing. Parameter changes are applied once per
// block, every input sample goes into the capture ring, and the voices are
// started in turn at the retrigger rate; then one of the two voice engines
// mixes the voices into the outputs.
#include <cmath>
#include <cstring>

#include "effects/tidewarp/pvocsmear.h"
#include "effects/tidewarp/tidewarp_detail.h"

namespace tidewarp {

namespace {

// What the ring keeps of an input sample: non-finite input (NaN and both
// infinities) becomes silence and absurd finite levels are limited (120 dB
// above full scale), so a burst of bad input cannot poison the transforms of
// the voices that replay it later, nor replay as a blast for seconds.
float ringSample(float x) {
    constexpr float kLimit = 1.0e6f;
    if (!std::isfinite(x)) return 0.0f;
    return x > kLimit ? kLimit : (x < -kLimit ? -kLimit : x);
}

void copyOrAdd(float* out, const float* in, int n, bool replacing) {
    if (replacing) {
        if (out != in) std::memmove(out, in, sizeof(float) * size_t(n));
    } else {
        for (int i = 0; i < n; ++i) out[i] += in[i];
    }
}

}  // namespace

void pvocsmear::processActual(float** inputs, float** outputs, VstInt32 sampleFrames, bool replacing) {
    if (processing == 1) return;
    if (sampleFrames < 0 || !inputs || !outputs || !inputs[0] || !outputs[0]) return;
    processing = 1;
    const int n = sampleFrames;

    // Channel mode: derived from the buffers unless the layout was given.
    const float* inL = inputs[0];
    const float* inR = inputs[1] ? inputs[1] : inputs[0];
    if (!arrangementSet) {
        channelMode = outputs[1] && outputs[1] != outputs[0] ? 1 : 0;
    }
    // A stereo layout without a second output buffer runs mono.
    stereo = channelMode == 1 && outputs[1];
    // Bypassed, the voices run on underneath and the host hears the dry path.
    const bool dryOut = bypassed;

    // The RTAS adapter sets the rate before every block; resume does not run
    // there, so a new rate starts clean here, as a resume does.
    if (build_ == Build::rtas) {
        const float rateNow = getSampleRate();
        if (rateNow != loadedRate && !(std::isnan(rateNow) && std::isnan(loadedRate))) {
            restart();
            loadSampleRate();
        }
    }
    processedSinceRestart = true;

    blockStretch = stretch;
    if (tempolock > 0.5f) tempoLock();

    if (lastPvocbands.take(pvocbands)) {
        const int size = fftSizeFor(pvocbands);
        if (size != fftSize) applyGeometry({size, 3, windowType});  // clears the voices' frames
    }
    if (lastVoices.take(voices)) {
        numVoices = voicesFor(voices);
        voiceGain = std::sqrt(1.0f / float(numVoices));
    }
    if (lastRate.take(rate)) applyRate(1.20412);

    appliedType = clamp01(type);
    timeRatio = float(std::pow(10.0, -2.0 * double(clamp01(blockStretch))));
    if (appliedType >= 0.5f) {
        // The phase vocoder reads whole analysis hops (at least one sample);
        // the ratio is the one the hops give.
        synthesisHop = fftSize >> 3;
        const int k = int(timeRatio * float(synthesisHop));
        analysisHop = k != 0 ? k : 1;
        timeRatio = float(analysisHop) / float(synthesisHop);
    }
    appliedGrainsize = clamp01(grainsize);
    appliedGrainshimmer = clamp01(grainshimmer);
    if (lastWindowSelector.take(windowSelector)) {
        if (windowSelector < 0.25f)
            initHammingWindows();
        else if (windowSelector < 0.5f)
            initVonHannWindows();
        else if (windowSelector >= 0.75f)
            initBlackmanWindows();
        else
            initKaiserWindows();
        scaleWindows();
        dropFramesAhead();  // they were windowed with the old windows
    }
    captureLength = float(numVoices) * timeRatio;
    if (captureLength > float(numVoices) * 0.5f) captureLength = float(numVoices) * 0.5f;

    const bool granular = appliedType < 0.5f;
    for (int i = 0; i < n; ++i) {
        writeIndex &= ringMask;
        // Bounded: the increment is below one voice per sample, and a shrunk
        // voice count leaves the phase below 8.
        while (triggerPhase >= float(numVoices)) triggerPhase -= float(numVoices);
        const int v = int(triggerPhase);
        if (v != currentVoice) {
            currentVoice = v;
            startCapture(i, granular ? writeIndex : writeIndex - fftSize);
        }
        ringL[writeIndex] = ringSample(inL[i]);
        if (stereo) ringR[writeIndex] = ringSample(inR[i]);
        triggerPhase += phaseIncrement;
        writeIndex += 1;
    }

    // The dry path takes every block's input, before any output is written
    // (hosts may process in place).
    const bool wetOnly = bypassFade.steady(dryOut) && !dryOut;
    if (wetOnly) {
        dry.feed(0, inL, n);
        dry.feed(1, inR, n);
    }

    if (replacing && wetOnly) {
        runEngine(outputs, n);
    } else {
        // In pieces through the scratch buffers: accumulating hosts get the
        // samples added onto theirs; bypassed or switching, the voices'
        // samples give way to the dry path's, or fade with them.
        for (int done = 0; done < n;) {
            const int piece = n - done < tidewarp::kScratch ? n - done : tidewarp::kScratch;
            float* pieceOut[2] = {scratch[0], scratch[1]};
            runEngine(pieceOut, piece);
            if (wetOnly) {
                copyOrAdd(outputs[0] + done, scratch[0], piece, replacing);
                if (stereo) copyOrAdd(outputs[1] + done, scratch[1], piece, replacing);
            } else {
                dry.play(0, inL + done, dryScratch[0], piece);
                dry.play(1, inR + done, dryScratch[1], piece);
                float* to[2] = {outputs[0] + done, stereo ? outputs[1] + done : nullptr};
                bypassFade.mix(dryOut, stereo ? 2 : 1, scratch, dryScratch, to, piece, !replacing);
            }
            done += piece;
        }
    }
    processing = 0;
}

void pvocsmear::runEngine(float** outputs, int n) {
    if (appliedType < 0.5f)
        grainStretch(outputs, n);
    else
        pvocStretch(outputs, n);
}

void pvocsmear::tempoLock() {
    double tempo = 0.0;
    if (build_ == Build::rtas) {
        tempo = hostTempo;
    } else {
        const VstTimeInfo* info = getTimeInfo(kVstTempoValid);
        if (!info || !(info->flags & kVstTempoValid)) return;
        tempo = info->tempo;
    }
    // Hosts may report 0 (or worse) with the valid flag; the RTAS field is 0 until written.
    if (!(std::isfinite(tempo) && tempo > 0.0)) return;
    const double x = (std::log10(tempo / 60.0) + 0.60205999133) * 0.83048202372;
    setParameter(kRate + indexBase(), float(x));
}

void pvocsmear::startCapture(int offset, int32_t position) {
    SmearVoice& v = voice[currentVoice];
    v.readPosition = position;
    v.captureStart = position;
    v.captureEnd = tidewarp::toInt(float(v.captureStart) + captureLength * periodSamples);
    v.triggerTime = sampleClock + offset;
}

int32_t pvocsmear::getSamples(float* destination, int count, int voiceIndex, int channel, int32_t position) {
    const SmearVoice& v = voice[voiceIndex];
    const float* ring = channel == 0 ? ringL : ringR;
    for (int k = 0; k < count; ++k) {
        const int64_t c = int64_t(position) + k;
        if (c >= v.captureEnd) {
            destination[k] = 0.0f;
            continue;
        }
        float s = ring[c & ringMask];
        const int64_t in = c - v.captureStart;
        const int64_t out = v.captureEnd - c;
        if (in >= 0 && in < fadeLength)
            s *= fadeTable[in];
        else if (out >= 0 && out < fadeLength)
            s *= fadeTable[out];
        destination[k] = s;
    }
    return position + count;
}

}  // namespace tidewarp
