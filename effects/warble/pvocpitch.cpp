#include "effects/warble/pvocpitch.h"
#include "effects/warble/kernels.h"

#include "effects/warble/pvocpitcheditor.h"
#include "effects/parameter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace warble {

namespace {

enum class Display { Step, Octave, Bands, Decibels, Cents, Harmonics, OutputPath, OnOff, Tuning };

struct ParamInfo {
    const char* name;
    const char* label;
    Display display;
    Relaxed<float> pvocpitchprogram::*record;  // the field of the program record
    Relaxed<float> pvocpitch::*live;           // the live member
};

// Table order is the VST index; the RTAS build adds 2.
const ParamInfo kParams[] = {
    {"pitchshift", "", Display::Step, &pvocpitchprogram::pitchShift, &pvocpitch::pitchShift},
    {"octave", "", Display::Octave, &pvocpitchprogram::octave, &pvocpitch::octave},
    {"bands", "", Display::Bands, &pvocpitchprogram::bands, &pvocpitch::bands},
    {"partialgate", "dB", Display::Decibels, &pvocpitchprogram::partialGate, &pvocpitch::partialGate},
    {"cents", "c", Display::Cents, &pvocpitchprogram::cents, &pvocpitch::cents},
    {"midiharmonics", "", Display::Harmonics, &pvocpitchprogram::midiHarmonics, &pvocpitch::midiHarmonics},
    {"sine|fft", "", Display::OutputPath, &pvocpitchprogram::sineFft, &pvocpitch::sineFft},
    {"midivocoder", "", Display::OnOff, &pvocpitchprogram::midiVocoder, &pvocpitch::midiVocoder},
    {"tuning", "", Display::Tuning, &pvocpitchprogram::tuning, &pvocpitch::tuning},
};
static_assert(std::size(kParams) == pvocpitch::kNumEffectParams, "one description per parameter");

// The order in which a program's values are pushed through setParameter.
const int kPushOrder[] = {pvocpitch::kPitchShift, pvocpitch::kOctave,      pvocpitch::kPartialGate,
                          pvocpitch::kBands,      pvocpitch::kCents,       pvocpitch::kSineFft,
                          pvocpitch::kMidiVocoder, pvocpitch::kTuning,     pvocpitch::kMidiHarmonics};
static_assert(std::size(kPushOrder) == pvocpitch::kNumEffectParams, "every parameter pushed once");

struct FactoryProgram {
    const char* name;
    float value[pvocpitch::kNumEffectParams];  // in parameter order
};

const FactoryProgram kFactory[pvocpitch::kNumPrograms] = {
    {"Two Three", {0.23f, 0.5f, 0.75f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f}},
    {"Three Two", {0.77f, 0.5f, 0.75f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f}},
    {"Octave Down", {0.5f, 0.3f, 0.75f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"Octave Up", {0.5f, 0.7f, 0.75f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"Shift Gate", {0.5f, 0.7f, 1.0f, 0.75f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f}},
    {"Low Ambience", {0.5f, 0.0f, 0.9f, 0.1f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"MIDI Vocoder", {0.5f, 0.5f, 0.7f, 0.1f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f}},
    {"Poutine", {0.5f, 0.7f, 0.4f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"Xylo", {0.5f, 0.85f, 0.8f, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f}},
    {"FFTMurk", {0.52f, 0.3f, 1.0f, 0.61f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f}},
    {"Turnbot", {0.4f, 0.5f, 0.0f, 0.87f, 0.6645f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"ResorAcid", {0.5f, 1.0f, 0.55f, 0.44f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f}},
    {"UnderMetal", {0.06f, 0.0f, 0.45f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"SpectralOzone", {0.42f, 1.0f, 1.0f, 0.16666f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}},
    {"TopTable", {0.75f, 1.0f, 0.7f, 0.77f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f}},
    {"MarbleGate", {0.5f, 0.85f, 0.3f, 0.07f, 0.95f, 1.0f, 0.0f, 0.0f, 0.0f}},
};

const char* const kJustNames[25] = {"1:2",  "8:15", "5:9",  "3:5",  "5:8",   "2:3",  "32:45", "3:4",  "4:5",
                                    "5:6",  "8:9",  "15:16", "1:1", "16:15", "9:8",  "6:5",   "5:4",  "4:3",
                                    "45:32", "3:2", "8:5",  "5:3",  "9:5",   "15:8", "2:1"};

// The VST/AU build stores three ratios one unit in the last place above the
// nearest float of their fraction (5:6, 5:3, 9:5); the RTAS build the nearest.
const float kJustRatiosVst[25] = {0.5f,       0.53333336f, 0.5555556f, 0.6f,  0.625f, 0.6666667f, 0.7111111f,
                                  0.75f,      0.8f,        0.8333334f, 0.8888889f, 0.9375f, 1.0f, 1.0666667f,
                                  1.125f,     1.2f,        1.25f,      1.3333334f, 1.40625f, 1.5f, 1.6f,
                                  1.6666667f, 1.8000001f,  1.875f,     2.0f};
const float kJustRatiosRtas[25] = {0.5f,       0.53333336f, 0.5555556f, 0.6f,  0.625f, 0.6666667f, 0.7111111f,
                                   0.75f,      0.8f,        0.8333333f, 0.8888889f, 0.9375f, 1.0f, 1.0666667f,
                                   1.125f,     1.2f,        1.25f,      1.3333334f, 1.40625f, 1.5f, 1.6f,
                                   1.6666666f, 1.8f,        1.875f,     2.0f};

// MIDI controller -> parameter; -1 for controllers without one.
int parameterForController(int controller) {
    switch (controller) {
    case 1: return pvocpitch::kPitchShift;
    case 12: return pvocpitch::kOctave;
    case 13: return pvocpitch::kBands;
    case 16: return pvocpitch::kCents;
    case 17: return pvocpitch::kPartialGate;
    default: return -1;
    }
}

// Step index of a pitchshift value: trunc(25v) limited to 0..24.
int stepFor(float v) {
    const int s = int(25.0f * clamp01(v));
    return s > 24 ? 24 : s;
}

// Octaves of an octave value: trunc(6v - 3) in double precision, -3..3.
int octavesFor(float v) { return int(6.0 * double(clamp01(v)) - 3.0); }

// Harmonics per held note: trunc(38 |v - 0.5| + 1), 1..20.
int harmonicsFor(float v) {
    const float x = clamp01(v) - 0.5f;
    const int n = x >= 0.0f ? int(38.0f * x + 1.0f) : int(-38.0f * x + 1.0f);
    return n < 1 ? 1 : (n > pvocpitch::kHarmonics ? pvocpitch::kHarmonics : n);
}

}  // namespace

pvocpitch::Simd pvocpitch::widestSimd() {
    const processor::Features cpu = processor::features();
    if (cpu.avx512f) return Simd::Avx512;
    if (cpu.avx2) return Simd::Avx2;
    return Simd::Vec4;
}

pvocpitch::pvocpitch(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams, Build build)
    : spect(audioMaster, numPrograms, numParams, 2, true), build_(build) {
    // Times the bank's forms if this is the first effect made in the process.
    bankLoop = processor::sineBankLoop(warble::timeBankLoops);
    // One block: the sine table, then per channel the polar, state and phase buffers.
    binScratch.reset(new int32_t[3 * kPhaseSize]());
    binPhases.reset(new float[kPhaseSize]());
    // Per channel, the bank run's arrays for the most oscillators (N / 2 bins).
    constexpr size_t kBank = size_t(kMaxFFTSize / 2);
    bankStorage.reset(new float[2 * 5 * kBank]());
    bankBins.reset(new int32_t[2 * kBank]());
    for (int c = 0; c < 2; ++c) {
        BankRun& run = bankRuns[c];
        float* arrays = bankStorage.get() + size_t(c) * 5 * kBank;
        run.bins = bankBins.get() + size_t(c) * kBank;
        run.amp = arrays;
        run.step = arrays + kBank;
        run.phase = arrays + 2 * kBank;
        run.ampStep = arrays + 3 * kBank;
        run.incStep = arrays + 4 * kBank;
    }
    const size_t perChannel = 3 * size_t(kPolarSize) + 3 * size_t(kPhaseSize);
    storage.reset(new float[size_t(kSineTableSize) + 2 * perChannel]());
    float* next = storage.get();
    auto take = [&next](int count) {
        float* part = next;
        next += count;
        return part;
    };
    sineTable = take(kSineTableSize);
    for (int c = 0; c < 2; ++c) {
        polarIn[c] = take(kPolarSize);
        polarOut[c] = take(kPolarSize);
        partialState[c] = take(kPolarSize);
        oscPhase[c] = take(kPhaseSize);
        lastPhase[c] = take(kPhaseSize);
        sumPhase[c] = take(kPhaseSize);
    }
    const float step = 1.0f / 16384.0f;
    for (int i = 0; i < kSineTableSize; ++i) sineTable[i] = std::sin(float(i) * twoPi * step);

    releaseNotes();
    buildHarmonicTables(getSampleRate());

    const int records = getNumPrograms();
    programs.reset(new pvocpitchprogram[records > 0 ? records : 1]());
    for (int r = 0; r < kNumPrograms && r < records; ++r) {
        for (int k = 0; k < kNumEffectParams; ++k) programs[r].*kParams[k].record = kFactory[r].value[k];
        std::strcpy(programs[r].name, kFactory[r].name);
    }

    for (int s = 0; s < 25; ++s) {
        std::snprintf(tetNames[s], sizeof(tetNames[s]), "%d c", 100 * s - 1200);
        tetRatios[s] = float(std::pow(2.0, double(s - 12) * 0.08333333333333333));
        std::strcpy(justNames[s], kJustNames[s]);
        justRatios[s] = build_ == Build::Rtas ? kJustRatiosRtas[s] : kJustRatiosVst[s];
    }

    setUniqueID(build_ == Build::Rtas ? fourCC('+', 'w', 'b', 't') : fourCC('+', 'w', 'b', 'x'));
    pitchRatio = 1.0f;
    setProgram(0);
    restart();  // program 0's size in place before any input; its first hop applies the rest
    // Output is input through N samples of frames: the host gets that delay from the start.
    setFrameDelay(selectedFrameSize());
    if (build_ == Build::Vst) new pvocpitcheditor(this);  // registers itself as the editor
    ++constructionStage;
}

pvocpitch::~pvocpitch() { constructionStage = 0; }

void pvocpitch::restartEffect() {
    // The bank's hop in progress is dropped: its samples would go with the FIFO.
    for (BankRun& run : bankRuns) run.made = run.length = run.sounding = 0;
    lastBands.forget();
    for (int c = 0; c < 2; ++c) {
        for (float* buffer : {polarIn[c], polarOut[c], partialState[c]}) std::fill_n(buffer, kPolarSize, 0.0f);
        for (float* buffer : {oscPhase[c], lastPhase[c], sumPhase[c]}) std::fill_n(buffer, kPhaseSize, 0.0f);
    }
    outputPath = OutputPath::None;
    bankBinsUsed = 0;
    phasesFromFrame = true;
    fillingHops = 0;
    pitchRatio = 1.0f;
    gateAmplitude = 0.0f;
    releaseNotes();
}

void pvocpitch::frameSizeChanged() {
    for (int c = 0; c < 2; ++c) {
        std::memset(sumPhase[c], 0, sizeof(float) * kPhaseSize);
        std::memset(lastPhase[c], 0, sizeof(float) * kPhaseSize);
    }
    phasesFromFrame = true;
    fillingHops = 0;
}

// ---- parameters and programs -------------------------------------------------------

void pvocpitch::storeParameter(VstInt32 index, float value) {
    const int k = index - paramBase();
    if (k < 0 || k >= kNumEffectParams) return;
    if (curProgram >= 0 && curProgram < getNumPrograms()) programs[curProgram].*kParams[k].record = value;
    this->*kParams[k].live = value;
}

// The plug-in build's editor follows every change, stored or not.
void pvocpitch::setParameter(VstInt32 index, float value) {
    storeParameter(index, value);
    // The size this value selects is the delay the host should compensate: tell it now, so a host
    // that changes programs hears of it before its call returns, not only after the hop applies it.
    if (index == kBands + paramBase()) announceDelay(fftSizeFor(value));
    if (build_ == Build::Vst && editor) static_cast<pvocpitcheditor*>(editor)->setParameter(index, value);
}

float pvocpitch::getParameter(VstInt32 index) {
    const int k = index - paramBase();
    if (k < 0 || k >= kNumEffectParams) return 0.0f;
    return clamp01(this->*kParams[k].live);
}

void pvocpitch::setProgram(VstInt32 program) {
    if (program < 0 || program >= getNumPrograms()) return;
    curProgram = program;
    for (int k : kPushOrder) setParameter(k + paramBase(), programs[program].*kParams[k].record);
    if (build_ == Build::Vst && editor) editor->idle();
}

void pvocpitch::setProgramName(char* name) {
    if (curProgram < 0 || curProgram >= getNumPrograms()) return;
    // Longer names are cut to what the record holds.
    char* stored = programs[curProgram].name;
    std::strncpy(stored, name, sizeof(programs[curProgram].name) - 1);
    stored[sizeof(programs[curProgram].name) - 1] = 0;
}

void pvocpitch::getProgramName(char* name) { getProgramNameIndexed(0, curProgram, name); }

bool pvocpitch::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
    if (index < 0 || index >= getNumPrograms()) return false;
    programDisplayName(programs[index].name, index, text);
    return true;
}

void pvocpitch::getParameterName(VstInt32 index, char* text) {
    const int k = index - paramBase();
    if (k >= 0 && k < kNumEffectParams) std::strcpy(text, kParams[k].name);
}

void pvocpitch::getParameterLabel(VstInt32 index, char* label) {
    const int k = index - paramBase();
    if (k >= 0 && k < kNumEffectParams) std::strcpy(label, kParams[k].label);
}

void pvocpitch::getParameterDisplay(VstInt32 index, char* text) {
    const int k = index - paramBase();
    if (k < 0 || k >= kNumEffectParams) return;
    const float v = clamp01(this->*kParams[k].live);
    switch (kParams[k].display) {
    case Display::Step:
        std::strcpy(text, clamp01(tuning) < 0.5f ? tetNames[stepFor(v)] : justNames[stepFor(v)]);
        break;
    case Display::Octave: std::snprintf(text, kTextScratch, "%d", octavesFor(v)); break;
    case Display::Bands: std::snprintf(text, kTextScratch, "%d", fftSizeFor(v) / 2); break;
    case Display::Decibels: std::snprintf(text, kTextScratch, "%3.0f", double(120.0f * v - 120.0f)); break;
    case Display::Cents: std::snprintf(text, kTextScratch, "%3.1f", double(200.0f * v - 100.0f)); break;
    case Display::Harmonics:
        std::snprintf(text, kTextScratch, v - 0.5f >= 0.0f ? "%d" : "%d o", harmonicsFor(v));
        break;
    case Display::OutputPath: std::strcpy(text, v < 0.5f ? "fft out" : "sinebank out"); break;
    case Display::OnOff: std::strcpy(text, v < 0.5f ? "off" : "on"); break;
    case Display::Tuning: std::strcpy(text, v < 0.5f ? "12tet" : "just"); break;
    }
}

bool pvocpitch::getEffectName(char* name) {
    std::strcpy(name, "+warble");
    return true;
}

bool pvocpitch::getVendorString(char* text) {
    std::strcpy(text, "Murrelet");
    return true;
}

bool pvocpitch::getProductString(char* text) {
    std::strcpy(text, "Murrelet +warble");
    return true;
}

int pvocpitch::fftSizeFor(float value) {
    const int exponent = int(10.0f * clamp01(value) + 3.0f);  // single precision, as the display
    return 2 * int(float(std::pow(2.0, double(exponent))));
}

float pvocpitch::ratioFor(float shift, float oct, float cent, float tune) const {
    const int s = stepFor(shift);
    const float step = clamp01(tune) < 0.5f ? tetRatios[s] : justRatios[s];
    const int o = octavesFor(oct);
    const float c = (200.0f * clamp01(cent) - 100.0f) * 0.00083333335f;
    return float(double(step) * std::pow(2.0, double(o)) * std::pow(2.0, double(c)));
}

// ---- sample rate and MIDI --------------------------------------------------------------

void pvocpitch::setSampleRate(float rate) {
    spect::setSampleRate(rate);
    // Notes already held keep the harmonics copied at their note-on.
    if (rate != tableRate) buildHarmonicTables(rate);
}

void pvocpitch::buildHarmonicTables(float rate) {
    tableRate = rate;
    // A rate that is not a positive number builds nothing usable: keep the tables.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    for (int j = 0; j < kNotes; ++j) {
        const float f = std::pow(2.0f, float(j) * 0.083333336f) * 8.175799f / rate;
        for (int k = 1; k <= kHarmonics; ++k) {
            harmonicTable[j][k - 1] = float(k) * f;
            oddHarmonicTable[j][k - 1] = (k % 2 == 1) ? float(k) * f : 0.0f;
        }
    }
}

VstInt32 pvocpitch::processEvents(VstEvents* events) {
    if (!events) return 1;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* e = events->events[i];
        if (!e || e->type != kVstMidiType) continue;
        const unsigned char* midi = reinterpret_cast<const unsigned char*>(
            reinterpret_cast<const VstMidiEvent*>(e)->midiData);
        const int d1 = midi[1] & 0x7F;
        const int d2 = midi[2] & 0x7F;
        switch (midi[0] & 0xF0) {
        case 0x80: noteOff(d1); break;
        case 0x90:
            if (d2 != 0)
                noteOn(d1);
            else
                noteOff(d1);
            break;
        case 0xE0: bendPitch(d2 * 128 + d1); break;
        case 0xB0: {
            const int k = midi[1] < 128 ? parameterForController(midi[1]) : -1;
            if (k >= 0) setParameter(k + paramBase(), float(d2) / 128.0f);
            break;
        }
        default: break;
        }
    }
    return 1;
}

void pvocpitch::noteOn(int note) {
    if (note < 0 || note >= kNotes) return;
    // A note struck again while held gives up its slot first, so no slot is
    // left behind that no note-off can free.
    if (noteVoice[note] >= 0) noteOff(note);
    int slot = -1;
    for (int s = 0; s < kVoices && slot < 0; ++s)
        if (voiceHarmonics[s][0] == 0.0f) slot = s;
    if (slot >= 0) {
        const int n = harmonicsFor(midiHarmonics);
        const float* source = midiHarmonics < 0.5f ? oddHarmonicTable[note] : harmonicTable[note];
        for (int k = 0; k < n; ++k) voiceHarmonics[slot][k] = source[k];
        noteVoice[note] = slot;
        heldNotes += 1;
        rebuildHarmonicList();
    }
    if (heldNotes > kVoices) heldNotes = kVoices;
}

void pvocpitch::noteOff(int note) {
    if (note < 0 || note >= kNotes) return;
    const int s = noteVoice[note];
    if (s < 0 || s >= kVoices) return;
    for (float& h : voiceHarmonics[s]) h = 0.0f;
    rebuildHarmonicList();
    noteVoice[note] = -1;
    heldNotes = heldNotes - 1 > 0 ? heldNotes - 1 : 0;
}

void pvocpitch::releaseNotes() {
    for (auto& slot : voiceHarmonics) std::fill(std::begin(slot), std::end(slot), 0.0f);
    std::fill(std::begin(harmonicList), std::end(harmonicList), 0.0f);
    std::fill(std::begin(noteVoice), std::end(noteVoice), -1);
    heldNotes = 0;
    bendFactor = 1.0f;
}

void pvocpitch::bendPitch(int value14) {
    const int v = value14 < 0 ? 0 : (value14 > 16383 ? 16383 : value14);
    const int d = v - 8192;
    bendFactor = d >= 0 ? std::pow(2.0f, float(d) / 98292.0f) : std::pow(2.0f, float(d) / 98304.0f);
}

void pvocpitch::rebuildHarmonicList() {
    std::memcpy(harmonicList, voiceHarmonics, sizeof(harmonicList));
    // Exchange sort into descending order: fixed work (320 entries), no allocation.
    const int n = kVoices * kHarmonics;
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (harmonicList[i] > harmonicList[j]) {
                const float t = harmonicList[i];
                harmonicList[i] = harmonicList[j];
                harmonicList[j] = t;
            }
}

int pvocpitch::filledHarmonics() const {
    int e = 0;
    while (e < kVoices * kHarmonics && harmonicList[e] != 0.0f) ++e;
    return e;
}

void pvocpitch::vocode(float& amplitude, float& frequency, float scale, int filled) const {
    if (heldNotes == 0 || filled == 0) {
        amplitude = 0.0f;
        return;
    }
    const float* list = harmonicList;
    if (frequency < scale * list[filled - 1] || frequency > scale * list[0]) {
        amplitude = 0.0f;
        return;
    }
    // Down onto the nearest harmonic below, never onto the highest.
    for (int k = 1; k <= filled - 2; ++k)
        if (frequency > scale * list[k]) {
            frequency = scale * list[k] * bendFactor;
            return;
        }
}

// ---- the hop ------------------------------------------------------------------------------

void pvocpitch::updateFFT() {
    const float hopBands = clamp01(bands);
    if (!lastBands.take(hopBands)) return;
    const int n = fftSizeFor(hopBands);
    if (n != fftSize) applyGeometry({n, 3, kBlackman});  // clears the engine's buffers and the phases
    analysisIndex[0] = analysisIndex[1] = 0;
    synthesisIndex[0] = synthesisIndex[1] = 0;
    initBlackmanWindows();
    scaleWindows();
}

void pvocpitch::processActual(float** inputs, float** outputs, VstInt32 sampleFrames, bool replacing) {
    if (sampleFrames <= 0 || !inputs || !outputs || !inputs[0] || !outputs[0]) return;
    applyGeometryWhileFresh();  // before the stretches are cut to the hop
    float* in[2] = {inputs[0], inputs[1]};
    float* out[2] = {outputs[0], outputs[1]};
    for (VstInt32 left = sampleFrames; left > 0;) {
        // A stretch up to the end of the current hop (the driver starts a
        // fresh hop where a size change left the fill beyond it).
        const int fill = hopFill >= 0 && hopFill < hopSize ? hopFill : 0;
        const int k = int(std::min<VstInt32>(left, hopSize - fill));
        // The bank's hop in progress is made as far as the stretch reaches
        // into this hop, rounded up to whole vectors; the stretch that ends
        // the hop finishes it.
        const int upTo = (fill + k + kBankRounding - 1) / kBankRounding * kBankRounding;
        for (BankRun& run : bankRuns) advanceBank(run, upTo);
        spect::processActual(in, out, k, replacing);
        for (int c = 0; c < 2; ++c) {
            if (in[c]) in[c] += k;
            if (out[c]) out[c] += k;
        }
        left -= k;
    }
}

void pvocpitch::suspend() {
    // The hop in progress ends as a whole hop would have: its oscillators
    // move on, and its samples are cleared with the rest of the FIFO.
    for (BankRun& run : bankRuns) advanceBank(run, run.length);
    spect::suspend();
}

void pvocpitch::processBlock() {
    // The stretch that ended this hop has finished the bank's run; this keeps other callers safe.
    for (BankRun& run : bankRuns) advanceBank(run, run.length);
    // 1. FFT size.
    updateFFT();
    // 2. Ratio and gate of this hop.
    pitchRatio = ratioFor(pitchShift, octave, cents, tuning);
    const float gateExponent = (120.0f * clamp01(partialGate) - 120.0f) * 0.05f;
    gateAmplitude = float(std::pow(10.0, double(gateExponent)));
    const bool sineBank = clamp01(sineFft) >= 0.5f;
    const OutputPath path = sineBank ? OutputPath::Bank : OutputPath::Fft;
    if (path != outputPath) startPath(path);

    const int n = fftSize;
    const int hop = hopSize;
    // 3. Rotation, every hop, whatever the channel mode.
    rotateIndices();
    const int channels = channelMode == 1 ? 2 : 1;
    // 4. Output FIFO.
    for (int c = 0; c < channels; ++c) shiftOutput(c);
    // 5-7. Analysis and output, channel by channel.
    bool phasesTaken = false;
    for (int c = 0; c < channels; ++c) {
        takeInputHop(c);
        analyseChannel(c);
        if (!sineBank) {
            if (phasesFromFrame) {
                cartToPolar(spectrumIn[c], polarIn[c]);
                phasesTaken |= takeFramePhases(c, halfSize, true);
            } else if (fillingHops > 0) {
                takeFramePhases(c, halfSize, false);
            }
            fftPitchShift(spectrumOut[c], spectrumIn[c], polarIn[c], polarOut[c], lastPhase[c], sumPhase[c]);
            synthesiseChannel(c);
        } else {
            cartToPolar(spectrumIn[c], polarIn[c], bankCount());  // the bank reads no bin above
            if (phasesFromFrame) phasesTaken |= takeFramePhases(c, bankCount(), true);
            // Made over the next hop; the FIFO plays its first hop meanwhile.
            beginBank(bankRuns[c], outputFifo[c] + n - hop, polarIn[c], partialState[c], lastPhase[c], oscPhase[c]);
        }
    }
    // A silent frame (the hop that changed the size lost its input) has no
    // phases to start from: the next one is taken. Until the frame has filled
    // with input, the synthesis phases keep following the input's.
    if (!phasesFromFrame && fillingHops > 0) --fillingHops;
    if (phasesFromFrame && phasesTaken) {
        phasesFromFrame = false;
        fillingHops = (n / hop) - 1;
    }
}

bool pvocpitch::takeFramePhases(int c, int bins, bool first) {
    // The first frame's phases stand for the previous frame's: its hop
    // measures every bin at its centre (not at a frequency made up from
    // phases of 0). The synthesis phases run on from the previous frame's
    // analysis phases, as a switch to the FFT path runs on from the last
    // hop's, so each target bin's output phase is the input's there. For the
    // first frame polarIn holds its first `bins` pairs.
    bool heard = false;
    if (first) {
        for (int j = 0; j < bins; ++j) {
            const float phase = polarIn[c][2 * j + 1];
            lastPhase[c][j] = std::isfinite(phase) ? phase : 0.0f;  // as the advance reads a bad bin
            heard = heard || !(polarIn[c][2 * j] == 0.0f);
        }
    }
    std::memcpy(sumPhase[c], lastPhase[c], sizeof(float) * size_t(bins));
    return heard;
}

void pvocpitch::startPath(OutputPath path) {
    if (path == OutputPath::Fft) {
        // lastPhase holds the previous hop's analysis phases (the bank keeps
        // them too); the synthesis phases accumulated from there follow the input's.
        for (int c = 0; c < 2; ++c) std::memcpy(sumPhase[c], lastPhase[c], sizeof(float) * size_t(halfSize));
    } else {
        // No hop of the bank is in progress: the previous hop ran the FFT path, or none ran.
        const size_t bins = size_t(bankBinsUsed);
        for (int c = 0; c < 2; ++c) {
            std::memset(partialState[c], 0, sizeof(float) * 2 * bins);
            std::memset(oscPhase[c], 0, sizeof(float) * bins);
        }
        bankBinsUsed = 0;
    }
    outputPath = path;
}

void pvocpitch::fftPitchShift(float* outSpectrum, const float* inSpectrum, float* in, float* out, float* last,
                              float* sum) {
    const int n = fftSize;
    const int half = halfSize;
    const int hop = hopSize;
    const float ratio = pitchRatio;
    const float gate = gateAmplitude;
    cartToPolar(inSpectrum, in);
    const int count = ratio > 1.0f ? int(float(half) / ratio) : half;
    std::memset(out, 0, sizeof(float) * size_t(n + 2));

    const float perRadian = 1.0f / (float(hop) * twoPi);
    const float perBin = 1.0f / float(n);
    advanceBins(simd, in, last, half, {pi, twoPi, perRadian, perBin, ratio});
    if (clamp01(midiVocoder) >= 0.5f) {
        const int filled = filledHarmonics();
        for (int j = 0; j < half; ++j) vocode(in[2 * j], in[2 * j + 1], 1.0f, filled);
    }

    // Loudest tier first; within a tier lower source bins first. The first
    // partial to reach a target bin sets its phase. Tier k holds the
    // magnitudes in (bound[k + 1], bound[k]]: 1.0 down by 0.707106 to the gate.
    // Padded with -1 (below every magnitude) for the search below.
    float bound[kTierSearch];
    int tiers = 0;
    bound[0] = 1.0f;
    for (float upper = 1.0f; upper > gate && tiers < kMaxTiers;) {
        float lower = upper * 0.707106f;
        if (lower < gate) lower = gate;
        bound[++tiers] = lower;
        upper = lower;
    }
    int span = 1;  // the smallest power of two above the tier count
    while (span <= tiers) span *= 2;
    for (int k = tiers + 1; k < span; ++k) bound[k] = -1.0f;
    // One pass finds each source bin's tier, target and phase; the bins that
    // land below count are sorted by tier, ascending within each (counting
    // sort). The others are counted in a spare slot and stored past the
    // sorted ones. The count runs as four runs of ascending bins with their
    // own counters, which keeps the counts of one tier from waiting on each
    // other; a tier's place holds its bins of the first run, then of the
    // second, and so on, ascending as one run would.
    int32_t* tierOf = binScratch.get();
    int32_t* targetOf = tierOf + kPhaseSize;
    int32_t* order = targetOf + kPhaseSize;
    float* phaseOf = binPhases.get();
    const float phasePerHop = twoPi * float(hop);
    classifyBins(simd, {in, n, count, bound, tiers, span, pi, twoPi, perBin, phasePerHop, sum, tierOf, targetOf,
                        phaseOf});
    constexpr int kSpare = kMaxTiers;
    constexpr int kRuns = 4;
    const int length = (count + kRuns - 1) / kRuns;
    for (int i = count; i < kRuns * length; ++i) tierOf[i] = -1;
    auto slot = [tierOf](int i) { return tierOf[i] >= 0 ? tierOf[i] : kSpare; };
    int32_t next[kRuns][kSpare + 1] = {};  // counts, then places
    for (int i = 0; i < length; ++i)
#pragma GCC unroll 4
        for (int r = 0; r < kRuns; ++r) ++next[r][slot(r * length + i)];
    int place = 0;
    auto toPlaces = [&next, &place](int k) {
        for (auto& run : next) {
            const int counted = run[k];
            run[k] = place;
            place += counted;
        }
    };
    for (int k = 0; k < tiers; ++k) toPlaces(k);
    const int placed = place;
    toPlaces(kSpare);
    for (int i = 0; i < length; ++i)
#pragma GCC unroll 4
        for (int r = 0; r < kRuns; ++r) order[next[r][slot(r * length + i)]++] = r * length + i;

    // Magnitudes add up in that order; every placed one is above the gate,
    // so the first, 0 + a, is a. Phases written in reverse order leave the
    // first one's.
    for (int m = 0; m < placed; ++m) out[2 * targetOf[order[m]]] += in[2 * order[m]];
    for (int m = placed - 1; m >= 0; --m) {
        const int i = order[m];
        out[2 * targetOf[i] + 1] = phaseOf[i];
        sum[targetOf[i]] = phaseOf[i];
    }
    polarToCart(out, outSpectrum);
}

// Oscillators of the bank: the bins whose shifted frequency stays below Nyquist.
int pvocpitch::bankCount() const {
    const float r = pitchRatio;
    return r > 1.0f ? int(float(halfSize) / r) : halfSize;
}

void pvocpitch::beginBank(BankRun& run, float* out, float* polar, float* state, float* last, float* osc) {
    advanceBank(run, run.length);  // a run still in progress is finished first
    const int n = fftSize;
    const int hop = hopSize;
    const float r = pitchRatio;
    const float table = sineTableLength;
    const float gate = gateAmplitude;
    const float binStep = r * table / float(n);
    const float phaseStep = r * table / (float(hop) * twoPi);
    const int count = bankCount();
    if (count <= 0) return;
    bankBinsUsed = std::max(bankBinsUsed, count);

    // (x * 1 is x, bit for bit.)
    advanceBins(simd, polar, last, count, {pi, twoPi, phaseStep, binStep, 1.0f});
    if (clamp01(midiVocoder) >= 0.5f) {
        const int filled = filledHarmonics();
        for (int i = 0; i < count; ++i) vocode(polar[2 * i], polar[2 * i + 1], table, filled);
    }

    // Which oscillators sound this hop; the silent ones are settled here. The
    // sounding ones glide linearly over the hop from their state to the
    // targets, which their state holds from now on (nothing reads it before
    // the hop is done).
    const int sounding = gateOscillators(simd, {polar, state, osc, float(hop), gate, binStep, table}, count, run.bins);
    const float recip = hopRecip;
    for (int s = 0; s < sounding; ++s) {
        const int i = run.bins[s];
        run.amp[s] = state[2 * i];
        run.step[s] = state[2 * i + 1];
        run.phase[s] = osc[i];
        run.ampStep[s] = (polar[2 * i] - run.amp[s]) * recip;
        run.incStep[s] = (polar[2 * i + 1] - run.step[s]) * recip;
        state[2 * i] = polar[2 * i];  // the exact targets, whatever rounding the steps leave
        state[2 * i + 1] = polar[2 * i + 1];
    }
    run.out = out;
    run.osc = osc;
    run.sounding = sounding;
    run.made = 0;
    run.length = hop;
}

void pvocpitch::advanceBank(BankRun& run, int upTo) const {
    makeBankSamples(bankLoop, sineTable, sineTableMask, sineTableLength, run, upTo);
}

void pvocpitch::addSynth(float* out, float* polar, float* state, float* last, float* osc) {
    BankRun& run = bankRuns[0];
    beginBank(run, out, polar, state, last, osc);
    advanceBank(run, run.length);
}

}  // namespace warble
