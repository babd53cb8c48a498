// rondo: the per-block engine (tempo and bar clock, transports, bar-line
// recording), the loop reader and MIDI. Everything here runs on the audio
// thread: no allocation, no locks, no files, bounded loops.
#include <cmath>
#include <cstring>

#include "effects/rondo/rondo.h"
#include "effects/rondo/rondo_math.h"

namespace rondofx {

using rondomath::clamp01;
using rondomath::kLog2Of30;
using rondomath::toInt;
using rondomath::toInt64;

namespace {
// Beats per second of a bpm parameter value (30 to 480 beats per minute).
double beatsPerSecondFor(float bpmValue) { return std::pow(2.0, double(4.0f * clamp01(bpmValue)) + kLog2Of30) * 0.016666668; }

// Non-finite input is recorded as silence: a captured NaN would replay for as
// long as the layer plays.
inline float recordable(float x) { return std::isfinite(x) ? x : 0.0f; }
}  // namespace

void rondo::releaseLayer(int k, int64_t t) {
    looplayer& l = layers[k];
    l.releaseEnd = t + toInt64(double(releaseTime * rate()));
    l.releaseStart = l.attackEnd = t;
}

void rondo::startLayer(int k, int64_t t) {
    looplayer& l = layers[k];
    l.attackEnd = t + toInt64(double(attackTime * rate()));
    l.releaseStart = l.releaseEnd = t + toInt64(double(rate()) * 10000.0);
}

void rondo::processActual(float** inputs, float** outputs, VstInt32 n, bool replacing) {
    takeLoads();  // a block boundary, also for a block of no frames
    if (n <= 0 || !inputs || !outputs || !inputs[0] || !outputs[0]) return;
    const bool dryOut = bypassed;  // read once: the whole block is bypassed or not
    const bool wetOnly = bypassFade.steady(dryOut) && !dryOut;
    if (replacing && wetOnly) {
        renderBlock(inputs, outputs, n, nullptr);
        return;
    }
    // Accumulating, bypassed or switching: render into scratch blocks, the
    // dry path beside them unless only the layers sound, then store or add
    // the layers, the dry path or their fade.
    for (VstInt32 pos = 0; pos < n; pos += kScratchFrames) {
        const VstInt32 m = n - pos < kScratchFrames ? n - pos : kScratchFrames;
        float* ins[2] = {inputs[0] + pos, inputs[1] ? inputs[1] + pos : nullptr};
        float* outs[2] = {scratch[0], outputs[1] ? scratch[1] : nullptr};
        renderBlock(ins, outs, m, wetOnly ? nullptr : dryScratch);
        const int channels = outputs[1] && activeMode != 0 ? 2 : 1;
        float* to[2] = {outputs[0] + pos, outputs[1] ? outputs[1] + pos : nullptr};
        if (wetOnly) {
            for (int c = 0; c < channels; ++c)
                for (VstInt32 i = 0; i < m; ++i) to[c][i] += scratch[c][i];
        } else {
            bypassFade.mix(dryOut, channels, scratch, dryScratch, to, int(m), !replacing);
        }
    }
}

void rondo::renderBlock(float** inputs, float** outputs, VstInt32 n, float* const* dryTo) {
    const float sr = rate();
    // The RTAS build has no resume: a block at another rate starts afresh, as a resume does.
    if (buildKind == Build::Rtas && sr != blockRate) {
        restart();
        blockRate = sr;
    }
    processedSinceRestart = true;
    const int64_t t = totalSamples;

    // 1. Channel mode: from the host's connections, unless an RTAS process (or
    // the host, through a speaker arrangement) fixed it for the RTAS build.
    if (buildKind == Build::Vst || !arrangementSet)
        channelMode = isInputConnected(1) ? 1 : (isOutputConnected(1) ? 2 : 0);
    windowType = 2;
    // A mode that needs a second output runs mono when the host gives none.
    activeMode = outputs[1] ? int(channelMode) : 0;
    float* in[2] = {inputs[0], inputs[1] ? inputs[1] : inputs[0]};

    // 2. Bypass: the dry path takes every block's input (the second channel
    // what the second output carries), read before any output is written, as
    // hosts may process in place; with dryTo it also plays into dryTo.
    const float* dryIn[2] = {in[0], activeMode == 1 ? in[1] : in[0]};
    if (!dryTo) {
        dry.feed(0, dryIn[0], n);
        dry.feed(1, dryIn[1], n);
    } else {
        dry.play(0, dryIn[0], dryTo[0], n);
        if (activeMode != 0)
            dry.play(1, dryIn[1], dryTo[1], n);
        else
            dry.feed(1, dryIn[1], n);
    }

    // 3. FFT size.
    if (lastBands.take(bands)) {
        const int size = fftSizeFor(bands);
        if (size != fftSize) applyGeometry({size, 3, kBlackman});  // clears the layers' frames
    }
    const int N = fftSize;

    // 4. Loop points.
    for (int k = 0; k < kLayers; ++k) {
        if (lastStart[k].take(start[k])) {
            layers[k].startSample = toInt(clamp01(start[k]) * float(looplayer::kLength - 1));
        }
        if (lastEnd[k].take(end[k])) {
            layers[k].endSample = toInt(clamp01(end[k]) * float(looplayer::kLength - 1));
        }
    }

    // 5. Envelope rates.
    if (lastAttack.take(attack)) {
        attackTime = (0.999f * clamp01(attack) + 0.001f) * 5.0f;
        attackStep = 1.0f / (attackTime * sr);
    }
    if (lastRelease.take(release)) {
        releaseTime = (0.999f * clamp01(release) + 0.001f) * 5.0f;
        releaseStep = -1.0f / (releaseTime * sr);
    }

    // 6. Transport starts and stops.
    for (int k = 0; k < kLayers; ++k) {
        if (playing[k] == lastPlaying[k]) continue;
        const bool wasPlaying = lastPlaying[k] > 0.5f;
        lastPlaying[k] = playing[k];
        if (wasPlaying) {
            releaseLayer(k, t);
        } else {
            shift[k] = float(layers[k].note - 24) / 72.0f;  // snaps to the layer's whole semitone
            startLayer(k, t);
        }
    }

    // 7. Stretch.
    if (lastStretch.take(stretch)) {
        stretchFactor = float(std::pow(10.0, 2.0 * double(rondomath::limitStretch(stretch))));
    }

    // A program change that finished since the last block set the tempo the
    // loops' lengths now count from. While one runs on another thread, the
    // tempo steps wait for the block after it: the host's tempo is not
    // stored, and no tempo change is taken.
    const uint32_t programs = programSerial.load(std::memory_order_acquire);
    const bool programRunning = (programs & 1u) != 0;
    if (!programRunning && programs != seenProgramSerial) {
        seenProgramSerial = programs;
        lastBpm = programBpm;
    }

    // 8. Tempo lock, only at exactly 1.
    if (bpmlock == 1.0f) tempoLock(!programRunning);

    // 9. Tempo.
    const float tempo = bpm;
    beatsPerSecond = float(beatsPerSecondFor(tempo));
    beatsPerSample = beatsPerSecond / sr;
    barsPerSample = beatsPerSample / beatsPerBar;

    // 10. A tempo change keeps the loops' length in beats.
    if (!programRunning && tempo != lastBpm) {
        const float old = lastBpm;
        lastBpm = tempo;
        float f = float(beatsPerSecondFor(old) / double(beatsPerSecond)) * stretchFactor;
        stretchFactor = f >= 1.0f ? f : 1.0f;
        const float s = float(0.5 * std::log10(double(stretchFactor)));
        lastStretch.set(s);
        setParameter(kStretch + indexBase(), s);
    }

    // 11. Hops.
    synthesisHop = N >> 3;
    analysisHop = toInt(float(synthesisHop) / stretchFactor);
    if (analysisHop < 1) analysisHop = 1;
    hopRatio = float(analysisHop) / float(synthesisHop);

    // 12. Windows: Blackman, scaled; they depend only on N, so they are rebuilt when it changes.
    if (windowSize != N) {
        initBlackmanWindows();
        scaleWindows();
        windowSize = N;
    }

    // 13. Beat clock.
    barPosition = beatPosition / beatsPerBar;
    const int32_t beat = toInt(beatPosition);
    if (beat != lastBeat) {
        lastBeat = beat;
        beatFlag = 1;
    }
    barPosition += float(n) * barsPerSample;

    // 14. Loop timing.
    for (looplayer& l : layers) loopTiming(l, N, sr, hopRatio, l.outputLength, l.sourceLength, l.nextRestartBeat);

    // 15.
    blockStartBeat = beatPosition;

    // 16. Bar line: usable for starting a recording while no layer records.
    float g = -1.0f;
    const int32_t bar = toInt(barPosition);
    bool anyRecording = false;
    for (int k = 0; k < kLayers; ++k) anyRecording = anyRecording || lastRecording[k] != 0.0f;
    if (bar != lastBar && !anyRecording) {
        lastBar = bar;
        beatFlag = 1;
        g = float(n) - (barPosition - float(bar)) / barsPerSample;
    }

    // 17. Recording (inputs are read before any output is written: hosts may process in place).
    for (int j = 0; j < kLayers; ++j) recordLayer(j, in, n, g, activeMode);

    // 18.
    pvocStretch(outputs, n);

    // 19.
    if (activeMode == 2) std::memcpy(outputs[1], outputs[0], sizeof(float) * size_t(n));

    // 20.
    beatPosition += float(n) * beatsPerSample;
}

bool rondo::loopTiming(const looplayer& l, int N, float sr, float ratio, float& outputLength, float& sourceLength,
                       float& nextRestartBeat) const {
    const float F = float(l.endSample - l.startSample) / ratio;
    if (F == 0.0f) return false;
    const float beats = (F > 0.0f ? F : -F) * beatsPerSecond / sr;
    const int32_t w = toInt(beats);
    float length;
    if (w >= 1) {
        length = float(w) * sr / beatsPerSecond;
        nextRestartBeat = float(w) + l.lastRestartBeat - float(N) * stretchFactor * beatsPerSample;
    } else {
        length = beats * sr / beatsPerSecond;
        nextRestartBeat = l.lastRestartBeat + beats;
    }
    outputLength = F > 0.0f ? length : -length;
    sourceLength = outputLength * ratio;
    return true;
}

void rondo::recordLayer(int j, float** in, VstInt32 n, float g, int mode) {
    looplayer& l = layers[j];
    if (recording[j] != lastRecording[j] && g != -1.0f) {
        if (recording[j] > 0.5f) {
            l.writeIndex = 0;
            for (Relaxed<float>& bin : l.overview) bin = 0.0f;
            l.captureBars = toInt(524288.0f * barsPerSample);
            l.captureLength = toInt(float(l.captureBars) / barsPerSample);
        }
        lastRecording[j] = recording[j];
    }
    if (!(lastRecording[j] > 0.5f)) return;
    const int32_t from = g < 0.0f ? 0 : toInt(g);
    for (int32_t i = from; i < n; ++i) {
        const int32_t idx = l.writeIndex & l.mask;
        l.capturing = 1;
        l.writeIndex = idx;
        const float left = recordable(in[0][i]);
        float x = left;
        l.bufferL[idx] = left;
        if (mode == 1) {
            const float right = recordable(in[1][i]);
            l.bufferR[idx] = right;
            x = (left + right) * 0.5f;
        }
        Relaxed<float>& bin = l.overview[rondomath::overviewBin(l.writeIndex)];
        if (std::fabs(x) > bin) bin = std::fabs(x);
        l.writeIndex += 1;
        if (l.writeIndex > l.captureLength) {
            // "play" and "play/rec" end as "play", "record" as "stop".
            const int index = kTransport1 + j + indexBase();
            const float m = getParameter(index);
            setParameter(index, m >= 0.25f && (m < 0.5f || m >= 0.75f) ? 0.25f : 0.0f);
            lastRecording[j] = 0.0f;
            l.capturing = 0;
            recording[j] = 0.0f;
            overviewChanged = 1;
            break;
        }
    }
}

void rondo::tempoLock(bool storeTempo) {
    if (buildKind == Build::Rtas) {
        // A tempo that is not a positive number keeps the previous one.
        if (std::isfinite(hostTempo) && hostTempo > 0.0f) beatsPerSecond = hostTempo * 0.016666668f;
    } else if (VstTimeInfo* info = getTimeInfo(kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid)) {
        // Hosts may fill only the fields asked for (Ardour does) and leave the
        // rest zero: each field counts only where the answer marks it valid.
        const bool tempoValid = (info->flags & kVstTempoValid) && std::isfinite(info->tempo) && info->tempo > 0.0;
        if (tempoValid) beatsPerSecond = float(info->tempo * double(0.0166666675f));
        if ((info->flags & kVstPpqPosValid) && std::isfinite(info->ppqPos)) {
            beatPosition = float(info->ppqPos);
        } else if (tempoValid) {
            // No position in quarters: the sample position (always given) at the tempo.
            const double hostRate =
                info->sampleRate >= 1.0 && info->sampleRate <= 1e7 ? info->sampleRate : double(rate());
            const double quarters = info->samplePos / hostRate * info->tempo / 60.0;
            if (std::isfinite(quarters)) beatPosition = float(quarters);
        }
        // Without a time signature the last one stays (4/4 until a host gives one).
        if ((info->flags & kVstTimeSigValid) && info->timeSigNumerator >= 1)
            beatsPerBar = float(info->timeSigNumerator);
    }
    if (!storeTempo) return;
    const float v = float((std::log2(double(60.0f * beatsPerSecond)) - kLog2Of30) * 0.25);
    bpm = v;
    setParameter(kBpm + indexBase(), v);
}

// ---- loop reader -------------------------------------------------------------------------

int32_t rondo::getSamples(float* destination, int32_t count, int k, int channel, int32_t pos) {
    const bool hold = lastStart[k].value() == lastEnd[k].value();
    return readLoop(destination, count, layers[k], hold, channel, pos, endFraction, blockStartBeat);
}

// destination may be null: the walk, without the samples. With neither
// destination nor span, only the end fraction and the beat move on (the layer
// and the position are left as they are).
int32_t rondo::readLoop(float* destination, int32_t count, looplayer& l, bool hold, int channel, int32_t pos,
                        float& fraction, float& beat, int32_t* span) const {
    float e = float(l.startSample) + l.sourceLength + fraction;
    const int32_t loopEnd = toInt(e);
    fraction = e - float(loopEnd);
    const float* buffer = channel == 8 ? l.bufferL : l.bufferR;
    const bool first = channel == 8;
    const bool forward = loopEnd > pos;
    const int N = fftSize;
    float b = beat;
    if (!destination && !span) {
        if (first)
            for (int32_t i = 0; i < count; ++i) b += beatsPerSample;
        beat = b;
        return pos;
    }
    float c = l.nextRestartBeat;
    int32_t lo = pos, hi = pos;
    for (int32_t i = 0; i < count; ++i) {
        if (destination) destination[i] = buffer[pos & l.mask];
        if (span) {
            lo = pos < lo ? pos : lo;
            hi = pos > hi ? pos : hi;
        }
        pos += forward ? 1 : -1;
        bool restart;
        if (first) {
            b += beatsPerSample;
            restart = (forward ? pos >= loopEnd : pos <= loopEnd) || b >= c;
        } else {
            restart = (forward ? pos >= loopEnd : pos <= loopEnd) || c <= b;
        }
        if (!restart) continue;
        if (first) {
            l.lastRestartBeat = std::floor(b + 1.0f);
            c += std::fabs(l.outputLength) * beatsPerSample;
            l.nextRestartBeat = c;
        } else {
            c += std::fabs(l.sourceLength) * beatsPerSample;
        }
        pos = l.startSample;
        if (hold) pos = forward ? l.startSample - N : l.startSample + N;
    }
    if (first) {
        beat = b;
        l.readPosition = pos;
    }
    if (span) {
        span[0] = lo;
        span[1] = hi;
    }
    return pos;
}

// ---- MIDI ------------------------------------------------------------------------------

VstInt32 rondo::processEvents(VstEvents* events) {
    if (!events) return 1;
    const int base = indexBase();
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* ev = events->events[i];
        if (!ev || ev->type != kVstMidiType) continue;
        const char* midi = reinterpret_cast<const VstMidiEvent*>(ev)->midiData;
        const int status = static_cast<unsigned char>(midi[0]);
        const int ch = status & 15;
        const int d1 = midi[1] & 0x7F;
        const int d2 = midi[2] & 0x7F;
        const int64_t t = totalSamples;
        switch (status & 240) {
        case 144:
            if (d2 > 0) {
                if (ch > 3) break;
                noteOn(d1, d2, ch);
                playing[ch] = lastPlaying[ch] = 1.0f;
                moveTransport(ch, 0.75f, 0.25f);
                break;
            }
            [[fallthrough]];
        case 128:
            if (ch > 3 || d1 != layers[ch].note) break;
            playing[ch] = lastPlaying[ch] = 0.0f;
            releaseLayer(ch, t);
            moveTransport(ch, 0.5f, 0.0f);
            break;
        case 176: {
            const float v = float(d2) / 128.0f;
            switch (d1) {
            case 1: setParameter(base + kStretch, v); break;
            case 7:
                // The gain goes to the channel's layer by its index, whatever
                // another thread does to the selection meanwhile.
                setParameter(base + kLayer, float(ch) * 0.25f);
                if (betweenVolumeSteps) betweenVolumeSteps(*this);
                setLayerParameter(base + kGain, layerFor(float(ch) * 0.25f), v);
                break;
            case 70: setParameter(base + kBands, v); break;
            case 72: setParameter(base + kRelease, v); break;
            case 73: setParameter(base + kAttack, v); break;
            case 120:
            case 123:
                for (int k = 0; k < kLayers; ++k) releaseLayer(k, t);
                break;
            default: break;
            }
            break;
        }
        case 224: bendPitch(d2 * 128 + d1); break;
        default: break;
        }
    }
    return 1;
}

// The live transport becomes `armed` when it is at "record" or above, else
// `plain`, from the value it has at the moment it changes: a compare-exchange,
// so a value the host stores meanwhile is never overwritten by one derived
// from the value before it.
void rondo::moveTransport(int k, float armed, float plain) {
    float seen = transport[k];
    while (!transport[k].compareExchange(seen, seen >= 0.5f ? armed : plain)) {
    }
}

void rondo::noteOn(int32_t note, int32_t, int32_t channel) {
    if (channel < 0 || channel > 3) return;
    layers[channel].note = note;
    shift[channel] = float(note - 24) / 72.0f;
    startLayer(channel, totalSamples);
}

void rondo::noteOff(int32_t, int32_t channel) {
    if (channel < 0 || channel > 3) return;
    releaseLayer(channel, totalSamples);
}

void rondo::bendPitch(int32_t value) {
    const double x = double(value) - 8192.0;
    bendFactor = float(x < 0.0 ? std::pow(2.0, x / 98304.0) : std::pow(2.0, x / 98292.0));
}

}  // namespace rondofx
