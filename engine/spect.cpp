#include "engine/spect.h"

#include "engine/polarmath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
constexpr size_t kBufferBytes = sizeof(float) * spect::kMaxFFTSize;

// Largest power of two not above size, within the engine's range.
int log2Below(long size) {
    const long clamped = std::clamp<long>(size, spect::kMinFFTSize, spect::kMaxFFTSize);
    int log2 = 0;
    while ((2L << log2) <= clamped) ++log2;
    return log2;
}
}  // namespace

spect::spect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams, VstInt32 numInputs,
             bool unitSum)
    : AudioEffectX(audioMaster, numPrograms, numParams), unitWindowSum(unitSum) {
    // Every buffer has the largest size from the start, so size changes never allocate.
    analysisWindow = allocate(storage[storageUsed++]);
    synthesisWindow = allocate(storage[storageUsed++]);
    for (int c = 0; c < 2; ++c) {
        inputFifo[c] = allocate(storage[storageUsed++]);
        outputFifo[c] = allocate(storage[storageUsed++]);
        inputHistory[c] = allocate(storage[storageUsed++]);
        windowedFrame[c] = allocate(storage[storageUsed++]);
        spectrumIn[c] = allocate(storage[storageUsed++]);
        spectrumOut[c] = allocate(storage[storageUsed++]);
        timeOut[c] = allocate(storage[storageUsed++]);
    }
    // N 1024, hop 256, Hamming windows scaled, gain 1, frames cleared; each
    // effect puts its own geometry in place with restart.
    overlapShift = 2;
    windowType = kHamming;
    outputGain = 1.0f;
    setFFTSize(1024);
    setFrameDelay(fftSize);
    setNumInputs(numInputs);
    setNumOutputs(2);
    canMono(true);
    canProcessReplacing(true);
    suspend();
    constructionStage = 1;
}

spect::~spect() = default;

void spect::setFrameDelay(int samples) {
    setInitialDelay(samples);
    reportedDelay = samples;
}

float* spect::allocate(Buffer& slot) {
    slot.reset(fft::allocateFloats(kMaxFFTSize));
    return slot.get();
}

// ---- host entry points ---------------------------------------------------------

void spect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    if (constructionStage > 1) processActual(inputs, outputs, sampleFrames, true);
}

void spect::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    if (constructionStage > 1) processActual(inputs, outputs, sampleFrames, false);
}

void spect::suspend() { clearFrames(); }

void spect::resume() {
    wantEvents(1);
    restart();
}

void spect::restart() {
    hopFill = 0;
    for (int c = 0; c < 2; ++c) analysisIndex[c] = synthesisIndex[c] = 0;
    outputGain = 1.0f;
    bypassFade.reset();  // the first block settles where the bypass stands
    restartEffect();
    applyGeometry(selectedGeometry());  // also clears the frames
    inputTaken = false;
}

void spect::applyGeometry(const Geometry& g) {
    overlapShift = g.overlapShift;
    windowType = g.windowType;
    setFFTSize(g.size);
    frameSizeChanged();
}

void spect::applyGeometryWhileFresh() {
    if (inputTaken) return;
    const Geometry g = selectedGeometry();
    if (!(g == Geometry{fftSize, overlapShift, windowType})) applyGeometry(g);
}

void spect::clearFrames() {
    for (int c = 0; c < 2; ++c) {
        std::memset(inputFifo[c], 0, kBufferBytes);
        std::memset(outputFifo[c], 0, kBufferBytes);
        std::memset(inputHistory[c], 0, kBufferBytes);
        std::memset(timeOut[c], 0, kBufferBytes);
        std::memset(spectrumIn[c], 0, kBufferBytes);
        std::memset(spectrumOut[c], 0, kBufferBytes);
    }
}

bool spect::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
    arrangementSet = true;
    channelMode = (input->numChannels == 1 && output->numChannels == 1) ? 0 : 1;
    return true;
}

bool spect::setBypass(bool onOff) {
    bypassed = onOff;
    return onOff;
}

VstInt32 spect::canDo(char* text) {
    static const char* const yes[] = {"bypass", "receiveVstEvents", "receiveVstMidiEvent"};
    for (const char* y : yes)
        if (std::strcmp(text, y) == 0) return 1;
    return -1;
}

// ---- driver ------------------------------------------------------------------------

void spect::processActual(float** inputs, float** outputs, VstInt32 sampleFrames, bool replacing) {
    if (sampleFrames <= 0 || !inputs || !outputs || !inputs[0] || !outputs[0]) return;
    applyGeometryWhileFresh();
    inputTaken = true;

    if (!arrangementSet) {
        channelMode = (!outputs[1] || outputs[1] == outputs[0]) ? 0 : 1;
    }
    // Modes that need a second output run as mono when the host gives none.
    int mode = channelMode;
    if (mode != 0 && !outputs[1]) mode = 0;
    const float* in0 = inputs[0];
    const float* in1 = inputs[1] ? inputs[1] : inputs[0];
    float* out0 = outputs[0];
    float* out1 = mode != 0 ? outputs[1] : nullptr;
    const bool dryOut = bypassed;  // read once: a switch fades from this block's start

    long remaining = sampleFrames;
    while (remaining > 0) {
        // A size change may leave the fill beyond the new hop: start a fresh hop.
        if (hopFill >= hopSize || hopFill < 0) hopFill = 0;
        long k = remaining;
        if (hopFill + remaining >= hopSize) k = hopSize - hopFill;

        // Read every input sample of this span before writing any output, so
        // in-place hosts never feed one channel's output into the other.
        std::memcpy(inputFifo[0] + hopFill, in0, sizeof(float) * size_t(k));
        if (mode == 1) std::memcpy(inputFifo[1] + hopFill, in1, sizeof(float) * size_t(k));

        const float* fifo0 = outputFifo[0] + hopFill;
        const float* fifo1 = (mode == 1 ? outputFifo[1] : outputFifo[0]) + hopFill;
        if (bypassFade.steady(dryOut) && !dryOut) {
            if (replacing) {
                std::memcpy(out0, fifo0, sizeof(float) * size_t(k));
                if (out1) std::memcpy(out1, fifo1, sizeof(float) * size_t(k));
            } else {
                for (long i = 0; i < k; ++i) out0[i] += fifo0[i];
                if (out1)
                    for (long i = 0; i < k; ++i) out1[i] += fifo1[i];
            }
        } else {
            // The dry path: the input N samples before each sample of this
            // hop, the start of the history once the last hop's input is in.
            const float* wet[2] = {fifo0, fifo1};
            const float* dry[2] = {inputHistory[0] + hopFill,
                                   (mode == 1 ? inputHistory[1] : inputHistory[0]) + hopFill};
            float* outs[2] = {out0, out1};
            bypassFade.mix(dryOut, out1 ? 2 : 1, wet, dry, outs, int(k), !replacing);
        }

        // Bypassed or not, the hop runs: the effect goes on underneath, ready
        // for the fade back, and the size follows the settings, so bypass
        // keeps the delay the host was told.
        hopFill += int(k);
        if (hopFill >= hopSize) {
            hopFill = 0;
            processBlock();
        }
        in0 += k;
        in1 += k;
        out0 += k;
        if (out1) out1 += k;
        remaining -= k;
    }
    // Output here is input through N samples of frames: tell the host when the
    // size the settings select changed. Not the size in use: before the first
    // hop that is the constructed size, not the one the first hop switches to.
    // Also when the delay announced last is another: two host threads that
    // change the size at once can announce their sizes in the other order.
    const int selected = selectedFrameSize();
    const VstInt32 announced = lastAnnouncedDelay();
    if (selected != reportedDelay || (announced >= 0 && announced != selected)) {
        reportedDelay = selected;
        announceDelay(selected);
    }
}

void spect::processBlock() {
    updateFFT();
    rotateIndices();
    const int channels = channelMode == 1 ? 2 : 1;
    for (int c = 0; c < channels; ++c) shiftOutput(c);
    for (int c = 0; c < channels; ++c) {
        takeInputHop(c);
        analyseChannel(c);
    }
    processSpect();
    for (int c = 0; c < channels; ++c) synthesiseChannel(c);
}

void spect::rotateIndices() {
    const int mask = fftSize - 1;
    for (int c = 0; c < 2; ++c) {
        analysisIndex[c] = (analysisIndex[c] + hopSize) & mask;
        synthesisIndex[c] = (synthesisIndex[c] + hopSize) & mask;
    }
}

void spect::shiftOutput(int c) {
    std::memmove(outputFifo[c], outputFifo[c] + hopSize, sizeof(float) * size_t(fftSize - hopSize));
    std::memset(outputFifo[c] + fftSize - hopSize, 0, sizeof(float) * size_t(hopSize));
}

void spect::takeInputHop(int c) {
    std::memmove(inputHistory[c], inputHistory[c] + hopSize, sizeof(float) * size_t(fftSize - hopSize));
    std::memcpy(inputHistory[c] + fftSize - hopSize, inputFifo[c], sizeof(float) * size_t(hopSize));
}

void spect::processSpect() {
    std::memcpy(spectrumOut[0], spectrumIn[0], sizeof(float) * size_t(fftSize));
    std::memcpy(spectrumOut[1], spectrumIn[1], sizeof(float) * size_t(fftSize));
}

void spect::analyseChannel(int c) {
    // frame[(analysisIndex + i) mod N] = history[i] * window[i], in two straight runs.
    const int n = fftSize;
    const int start = analysisIndex[c] & (n - 1);
    const int first = n - start;
    float* frame = windowedFrame[c];
    const float* history = inputHistory[c];
    const float* window = analysisWindow;
    for (int i = 0; i < first; ++i) frame[start + i] = history[i] * window[i];
    for (int i = first; i < n; ++i) frame[i - first] = history[i] * window[i];
    forwardFrame(frame, spectrumIn[c]);
}

void spect::synthesiseChannel(int c) {
    // fifo[m] += time[(synthesisIndex + m) mod N] * window[m] * gain, in two straight runs.
    const int n = fftSize;
    const int start = synthesisIndex[c] & (n - 1);
    const int first = n - start;
    inverseFrame(spectrumOut[c], timeOut[c]);
    const float* time = timeOut[c];
    const float* window = synthesisWindow;
    const float gain = outputGain;
    float* fifo = outputFifo[c];
    for (int m = 0; m < first; ++m) fifo[m] += time[start + m] * window[m] * gain;
    for (int m = first; m < n; ++m) fifo[m] += time[m - first] * window[m] * gain;
}

void spect::forwardFrame(const float* frame, float* spectrum) { fftSetup.forward(log2Size, frame, spectrum); }
void spect::inverseFrame(const float* spectrum, float* frame) { fftSetup.inverse(log2Size, spectrum, frame); }

// ---- size and windows ------------------------------------------------------------------

void spect::setFFTSize(long size) {
    log2Size = log2Below(size);
    const int n = 1 << log2Size;
    // Keep the hop at least one sample whatever the effect put in overlapShift.
    const int shift = std::clamp(overlapShift, 0, log2Size);
    hopSize = n >> shift;
    fftSize = n;
    halfSize = n / 2;
    hopRecip = 1.0f / float(hopSize);
    suspend();
    if (windowType >= 0 && windowType <= 3) fillWindows(windowType);
    scaleWindows();
}

void spect::fillWindows(int type) {
    switch (type) {
    case 0: initHammingWindows(); break;
    case 1: initVonHannWindows(); break;
    case 2: initBlackmanWindows(); break;
    case 3: initKaiserWindows(); break;
    default: break;
    }
}

namespace {
// Shapes of the form c0 - c1 cos a + c2 cos 2a, a = 2 pi i / (N - 1) in single precision.
void cosineWindow(float* w, int n, float twoPi, float c0, float c1, float c2) {
    const float step = 1.0f / float(n - 1);
    for (int i = 0; i < n; ++i) {
        const float a = float(i) * twoPi * step;
        float v = c0 - c1 * std::cos(a);
        if (c2 != 0.0f) v = v + c2 * std::cos(2.0f * a);
        w[i] = v;
    }
}
}  // namespace

void spect::initHammingWindows() {
    windowType = 0;
    cosineWindow(analysisWindow, fftSize, twoPi, 0.54f, 0.46f, 0.0f);
    std::memcpy(synthesisWindow, analysisWindow, sizeof(float) * size_t(fftSize));
}

void spect::initVonHannWindows() {
    windowType = 1;
    cosineWindow(analysisWindow, fftSize, twoPi, 0.5f, 0.4f, 0.0f);
    std::memcpy(synthesisWindow, analysisWindow, sizeof(float) * size_t(fftSize));
}

void spect::initBlackmanWindows() {
    windowType = 2;
    cosineWindow(analysisWindow, fftSize, twoPi, 0.42f, 0.5f, 0.08f);
    std::memcpy(synthesisWindow, analysisWindow, sizeof(float) * size_t(fftSize));
}

float spect::kaiserIno(float x) {
    const float half = x / 2.0f;
    float sum = 1.0f;
    float term = 1.0f;
    for (int k = 1; k <= 25; ++k) {
        term = term * half / float(k);
        const float square = term * term;
        sum += square;
        if (square < 1e-8f * sum) break;
    }
    return sum;
}

void spect::initKaiserWindows() {
    windowType = 3;
    const int n = fftSize;
    const int half = n / 2;
    const double norm = kaiserIno(6.8f);
    const double denom = double(n - 1) * double(n - 1);
    for (int j = 0; j < half; ++j) {
        const double r = std::sqrt(1.0 - 4.0 * double(j) * double(j) / denom);
        const float x = float(6.8 * r);
        const float w = float(double(kaiserIno(x)) / norm);
        analysisWindow[half + j] = w;
        analysisWindow[half - j] = w;
    }
    analysisWindow[0] = 0.0f;
    analysisWindow[n - 1] = 0.0f;
    std::memcpy(synthesisWindow, analysisWindow, sizeof(float) * size_t(n));
}

void spect::scaleWindows() {
    const int n = fftSize;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += analysisWindow[i];
    float b = 1.0f / sum;
    if (!unitWindowSum) b *= 2.0f;
    for (int i = 0; i < n; ++i) {
        analysisWindow[i] *= b;
        synthesisWindow[i] *= b;
    }
    float q = 0.0f;
    for (int k = 0; k < n; k += hopSize) q += synthesisWindow[k] * synthesisWindow[k];
    const float s = 0.5f / (float(n) * q);
    for (int i = 0; i < n; ++i) synthesisWindow[i] *= s;
}

// ---- polar conversion ----------------------------------------------------------------------

// hypot in double precision, stored as float. The squares of floats are exact
// in double and cannot overflow there, so the plain root of their sum gives
// the same float as the library's hypot at a fraction of its cost; only an
// infinite part needs hypot's rule (infinite even beside a NaN).
void spect::cartToPolar(const float* spectrum, float* polar) const { cartToPolar(spectrum, polar, fftSize / 2 + 1); }

void spect::cartToPolar(const float* spectrum, float* polar, int bins) const {
    polarmath::cartToPolar(spectrum, fftSize, std::min(bins, fftSize / 2 + 1), polar);
}

void spect::polarToCart(const float* polar, float* spectrum) const { polarmath::polarToCart(polar, fftSize, spectrum); }

void spect::programDisplayName(const char* stored, int index, char* text) {
    if (std::strcmp(stored, "Init") == 0)
        std::snprintf(text, kTextScratch, "%s %d", stored, index + 1);
    else
        std::snprintf(text, kTextScratch, "%s", stored);
}
