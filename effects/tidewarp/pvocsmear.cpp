// tidewarp: construction, parameters, programs, MIDI and resume.
#include "effects/tidewarp/pvocsmear.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "effects/tidewarp/pvocsmeareditor.h"
#include "effects/tidewarp/tidewarp_detail.h"

namespace tidewarp {

namespace {

// Chooses how getParameterDisplay turns a parameter's clamped 0..1 value into text.
enum class Display { Stretch, Rate, Bands, Grainsize, Percent, Type, OnOff, Voices };

// For each parameter, the name and unit label handed to the host, and the display form.
struct ParamInfo {
    const char* name;
    const char* label;
    Display display;
};

// In engine order (pvocsmear::Param); hosts see them from indexBase() on.
const ParamInfo kParams[] = {
    {"stretch", "", Display::Stretch},     {"rate", "hz", Display::Rate},
    {"pvocbands", "", Display::Bands},     {"grainsize", "s", Display::Grainsize},
    {"grainshimmer", "%", Display::Percent}, {"type", "", Display::Type},
    {"tempolock", "", Display::OnOff},     {"voices", "", Display::Voices},
};
// liveValue's accepted range is also the kParams index range, so there must be exactly one entry
// per live parameter.
static_assert(std::size(kParams) == pvocsmear::kNumLive, "one description per parameter");

// The fields follow kFactory's column order, which is not engine order: the fourth value is rate
// and the last is voices.
struct FactoryProgram {
    const char* name;
    float stretch, pvocbands, type, rate, tempolock, grainsize, grainshimmer, voices;
};

// The values are normalized. Type 0 is granular and 1 is pvoc; Grain Smear's voices of 0.5 gives
// voicesFor 5, and 0 gives 2.
const FactoryProgram kFactory[pvocsmear::kNumPrograms] = {
    {"Grain Smear", 0.5f, 0.8f, 0, 0.5f, 0, 0.5f, 0.4f, 0.5f},
    {"Pvoc Smear", 0.5f, 0.8f, 1, 0.5f, 0, 0.2f, 0.4f, 0},
    {"Pvoc Smear More", 0.8f, 0.8f, 1, 0.5f, 0, 0.2f, 0.4f, 0.5f},
    {"Pvoc Smear Slow Build", 1, 1, 1, 0.5f, 0, 0.2f, 0.4f, 1},
    {"Grain Jumble", 0.05f, 0.7f, 0, 0.5f, 0, 0.2f, 0.4f, 0},
    {"Grain Stumble", 0.1f, 0.7f, 0, 0.5f, 0, 0.4f, 0.4f, 0},
    {"Grain Resonate", 0.1f, 0.7f, 0, 0.5f, 0, 0.45f, 0, 0},
    {"Resonant Progression", 0.85f, 0.7f, 0, 0.75f, 0, 0.4f, 0.02f, 0.7f},
    {"GrainzTime", 0.22f, 0.8f, 1, 0.61f, 0, 0.04f, 1, 0.85f},
    {"Crumbler", 0.079f, 0.8f, 0, 0.75f, 0, 1, 0.443f, 0},
    {"Wormhole", 0.642f, 0.8f, 0, 0.75f, 0, 0.08f, 0.529f, 0},
    {"E-Delay", 0.164f, 0.8f, 0, 0.75f, 0, 0.39f, 0, 0},
    {"Alien Stretch", 0.595f, 0.9f, 1, 0.75f, 0, 0.39f, 0, 0},
    {"ChipChop", 0.15f, 0.8f, 1, 0.936f, 0, 0.39f, 0, 0},
    {"DelayFiffs", 0.1355f, 0.8f, 0, 0, 0, 0.38f, 0, 0.2f},
    {"MetalEsser", 0.77f, 0.8f, 1, 0.75f, 0, 0.38f, 0, 0.85f},
};

// The order in which setProgram pushes a program's values.
const int kPushOrder[] = {pvocsmear::kStretch,      pvocsmear::kPvocbands, pvocsmear::kType,
                          pvocsmear::kGrainsize,    pvocsmear::kGrainshimmer, pvocsmear::kRate,
                          pvocsmear::kTempolock,    pvocsmear::kVoices};

// MIDI controller -> parameter (engine order); -1 for controllers without one.
int parameterForController(int controller) {
    // Controllers 1, 12, 13, 16, 17 and 18 map to six parameters; type and tempolock have no
    // controller.
    switch (controller) {
    case 1: return pvocsmear::kStretch;
    case 12: return pvocsmear::kRate;
    case 13: return pvocsmear::kPvocbands;
    case 16: return pvocsmear::kVoices;
    case 17: return pvocsmear::kGrainsize;
    case 18: return pvocsmear::kGrainshimmer;
    default: return -1;
    }
}

}  // namespace

// ---- pvocinfo -------------------------------------------------------------------------

namespace {
// lastPhase, sumPhase, outputBuffer, inputFrame, then the frame computed ahead.
constexpr size_t kInfoFloats = 4 * size_t(pvocinfo::kBins) + 3 * size_t(spect::kMaxFFTSize) + size_t(pvocinfo::kMaxHop);
}  // namespace

// One zero-filled block is split in the order kInfoFloats counts its arrays; outputBuffer and
// inputFrame are adjacent, which clearMemory's single memset relies on.
pvocinfo::pvocinfo() : storage(new float[kInfoFloats]()) {
    lastPhase = storage.get();
    sumPhase = lastPhase + kBins;
    outputBuffer = sumPhase + kBins;
    inputFrame = outputBuffer + spect::kMaxFFTSize;
    ahead.lastPhase = inputFrame + spect::kMaxFFTSize;
    ahead.sumPhase = ahead.lastPhase + kBins;
    ahead.time = ahead.sumPhase + kBins;
    ahead.samples = ahead.time + spect::kMaxFFTSize;
}

// The frame computed ahead is dropped; its arrays are written before they are read again.
void pvocinfo::clearMemory() {
    // The indices restart at 0 and the phase history is zeroed, so the next frame measures its
    // advance from zero.
    hopReadIndex = 0;
    analysisIndex = 0;
    synthesisIndex = 0;
    ahead.ready = false;
    std::memset(lastPhase, 0, sizeof(float) * kBins);
    std::memset(sumPhase, 0, sizeof(float) * kBins);
    std::memset(outputBuffer, 0, sizeof(float) * 2 * spect::kMaxFFTSize);  // and inputFrame
}

// ---- construction -------------------------------------------------------------------------

pvocsmear::pvocsmear(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams, Build build)
    : spect(audioMaster, numPrograms, numParams, 2, true), build_(build) {
    // Every float buffer of the effect comes from one zero-filled allocation; the pointers below
    // carve it in the order total adds the sizes, so the two must change together.
    constexpr size_t kPolar = 2 * pvocinfo::kBins;  // 16386
    const size_t total = 2 * size_t(kRingSize) + 2 * kPolar + size_t(kMaxFadeLength) + 4 * size_t(tidewarp::kScratch);
    storage.reset(new float[total]());
    float* p = storage.get();
    ringL = p;
    p += kRingSize;
    ringR = p;
    p += kRingSize;
    polarL = p;
    p += kPolar;
    polarR = p;
    p += kPolar;
    fadeTable = p;
    p += kMaxFadeLength;
    scratch[0] = p;
    p += tidewarp::kScratch;
    scratch[1] = p;
    p += tidewarp::kScratch;
    dryScratch[0] = p;
    p += tidewarp::kScratch;
    dryScratch[1] = p;

    // At least one record is allocated even when no programs are reported; records past the
    // factory table stay zeroed.
    const int records = getNumPrograms();
    programs.reset(new pvocsmearprogram[records > 0 ? records : 1]());
    for (int r = 0; r < kNumPrograms && r < records; ++r) {
        const FactoryProgram& f = kFactory[r];
        pvocsmearprogram& prog = programs[r];
        prog.stretch = f.stretch;
        prog.pvocbands = f.pvocbands;
        prog.type = f.type;
        prog.rate = f.rate;
        prog.tempolock = f.tempolock;
        prog.grainsize = f.grainsize;
        prog.grainshimmer = f.grainshimmer;
        prog.voices = f.voices;
        // snprintf cuts a long factory name to the name field and always terminates it.
        std::snprintf(prog.name, sizeof(prog.name), "%s", f.name);
    }
    setUniqueID(build_ == Build::rtas ? fourCC('+', 't', 'w', 'p') : fourCC('+', 't', 'w', 'x'));

    // With no programs reported, setProgram returns at once and the live values keep their initial
    // values.
    setProgram(0);
    resume();  // restarts: program 0's size in place, every setting applied at the first block
    if (build_ == Build::vst) new pvocsmeareditor(this);  // registers itself as the editor
    // constructionStage rises only after every step above has run; the destructor sets it back to
    // 0.
    ++constructionStage;
}

pvocsmear::~pvocsmear() { constructionStage = 0; }

// ---- resume --------------------------------------------------------------------------------

void pvocsmear::resume() {
    // The base resume runs first, then the sample rate is reloaded, which rebuilds the fade table
    // and the rate values.
    spect::resume();
    loadSampleRate();
    // Only the VST build reads the connection: channel mode 1 when input 1 is connected, else 0.
    if (build_ == Build::vst) channelMode = isInputConnected(1) ? 1 : 0;
}

spect::Geometry pvocsmear::selectedGeometry() {
    // w below 0.25 picks Hamming, below 0.5 von Hann, 0.75 and up Blackman, and 0.5 up to 0.75
    // Kaiser; a NaN fails every comparison and also gets Kaiser.
    const float w = windowSelector;
    const int window = w < 0.25f ? kHamming : (w < 0.5f ? kVonHann : (w >= 0.75f ? kBlackman : kKaiser));
    return {fftSizeFor(pvocbands), 3, window};
}

// Zeroes both polar spectra and every voice's phase-vocoder history; the rings, grains and clocks
// keep their contents.
void pvocsmear::frameSizeChanged() {
    std::memset(polarL, 0, sizeof(float) * 2 * pvocinfo::kBins);
    std::memset(polarR, 0, sizeof(float) * 2 * pvocinfo::kBins);
    for (SmearVoice& v : voice)
        for (pvocinfo& info : v.pvoc) info.clearMemory();
}

void pvocsmear::restartEffect() {
    // Nothing applied: the next block applies the size, the voices, the rate
    // (at the block's scale, as a first block does) and the windows.
    lastPvocbands.forget();
    // These forgets come before the early return, so even a restart with nothing processed since
    // the last one reapplies every setting.
    lastVoices.forget();
    lastRate.forget();
    lastWindowSelector.forget();
    // With no block processed since the last restart, the state below is still as that restart
    // left it, so zeroing it again is skipped.
    if (!processedSinceRestart) return;
    processedSinceRestart = false;
    std::memset(ringL, 0, sizeof(float) * size_t(kRingSize));
    std::memset(ringR, 0, sizeof(float) * size_t(kRingSize));
    writeIndex = 0;
    for (SmearVoice& v : voice) {
        v.readPosition = v.captureStart = v.captureEnd = 0;
        v.triggerTime = 0;
        for (auto& channel : v.grains)
            for (SmearGrain& g : channel) g = SmearGrain{};
        for (pvocinfo& info : v.pvoc) info.clearMemory();
    }
    std::memset(polarL, 0, sizeof(float) * 2 * pvocinfo::kBins);
    std::memset(polarR, 0, sizeof(float) * 2 * pvocinfo::kBins);
    triggerPhase = 0.0f;
    currentVoice = 0;
    sampleClock = 0;
    grainEpoch = 0;
    // A fixed seed makes the grain jitter repeat the same sequence after each restart.
    randomSeed = 12345678u;
    dry.clear();
    bypassFade.reset();
    // The clocks start again: what the frames computed ahead were last seen with goes too.
    sizeSettling = Settling{};
    for (int32_t& size : aheadSizes) size = 0;
}

void pvocsmear::loadSampleRate() {
    // loadedRate keeps the host's rate as reported; fs is the rate the effect computes with.
    loadedRate = getSampleRate();
    fs = loadedRate;
    // Rates below 44100 Hz are treated as 44100; so is anything unusable.
    if (!(fs >= 44100.0f && fs <= 192000.0f)) fs = 44100.0f;
    // That is 25 ms of samples: 1200 at 48000 Hz, or 1102 at 44100 (1102.5 truncated), capped at
    // kMaxFadeLength.
    fadeLength = int(double(fs) * 0.025);
    if (fadeLength > kMaxFadeLength) fadeLength = kMaxFadeLength;
    // Raised cosine from 0 towards 1; it never reaches 1.
    for (int i = 0; i < fadeLength; ++i)
        fadeTable[i] = (std::cos(float(i) * twoPi / float(2 * fadeLength)) - 1.0f) * -0.5f;
    applyRate(1.2041199827);
}

void pvocsmear::applyRate(double exponentScale) {
    // With the limited rate at 0 this gives 10^-0.60206, about 0.25 Hz, and at 1 about 4 Hz; at
    // 44100 Hz, 0.25 Hz makes periodSamples 176400.
    rateHz = float(std::pow(10.0, exponentScale * double(tidewarp::limitRate(rate)) - 0.60206));
    phaseIncrement = rateHz / fs;
    periodSamples = 1.0f / phaseIncrement;
}

// ---- parameters and programs -----------------------------------------------------------------

Relaxed<float>* pvocsmear::liveValue(int param) {
    // The array is in engine order and must match kParams; any param outside 0..kNumLive-1 gives
    // null, which the host-facing methods use as their range check.
    Relaxed<float>* const live[kNumLive] = {&stretch, &rate, &pvocbands, &grainsize, &grainshimmer, &type, &tempolock, &voices};
    return param >= 0 && param < kNumLive ? live[param] : nullptr;
}

// Same order as liveValue; any param other than the seven named, including an out-of-range one,
// returns voices.
Relaxed<float>& pvocsmear::programValue(pvocsmearprogram& p, int param) {
    switch (param) {
    case kStretch: return p.stretch;
    case kRate: return p.rate;
    case kPvocbands: return p.pvocbands;
    case kGrainsize: return p.grainsize;
    case kGrainshimmer: return p.grainshimmer;
    case kType: return p.type;
    case kTempolock: return p.tempolock;
    default: return p.voices;
    }
}

// The plug-in build's editor hears of every change, also of indices that
// store nothing.
void pvocsmear::setParameter(VstInt32 index, float value) {
    // The host index is shifted by indexBase() to engine order; the value is stored unclamped in
    // both the current program and the live setting, and is clamped only when read.
    if (Relaxed<float>* live = liveValue(index - indexBase())) {
        if (curProgram >= 0 && curProgram < getNumPrograms())
            programValue(programs[curProgram], index - indexBase()) = value;
        *live = value;
    }
    if (build_ == Build::vst && editor) static_cast<pvocsmeareditor*>(editor)->setParameter(index, value);
}

float pvocsmear::getParameter(VstInt32 index) {
    const Relaxed<float>* live = liveValue(index - indexBase());
    // Indices that store nothing read 0.
    return live ? clamp01(*live) : 0.0f;
}

void pvocsmear::setProgram(VstInt32 program) {
    // An out-of-range program is ignored.
    if (program < 0 || program >= getNumPrograms()) return;
    // curProgram must change before the push: setParameter writes each value into
    // programs[curProgram], so the new program's values land on themselves and don't overwrite the
    // old program.
    curProgram = program;
    for (int param : kPushOrder) setParameter(param + indexBase(), programValue(programs[program], param));
    if (build_ == Build::vst && editor) editor->idle();
}

void pvocsmear::setProgramName(char* name) {
    // Copies at most one byte less than the name field and always terminates it, so longer names
    // are cut.
    char* stored = programs[curProgram].name;
    std::strncpy(stored, name, sizeof(programs[curProgram].name) - 1);
    stored[sizeof(programs[curProgram].name) - 1] = 0;
}

// The category 0 is ignored by getProgramNameIndexed.
void pvocsmear::getProgramName(char* name) { getProgramNameIndexed(0, curProgram, name); }

bool pvocsmear::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
    if (index < 0 || index >= getNumPrograms()) return false;
    programDisplayName(programs[index].name, index, text);
    return true;
}

void pvocsmear::getParameterName(VstInt32 index, char* text) {
    // liveValue's null check guards the kParams index; an unknown index leaves text untouched.
    if (liveValue(index - indexBase())) std::strcpy(text, kParams[index - indexBase()].name);
}

void pvocsmear::getParameterLabel(VstInt32 index, char* label) {
    if (liveValue(index - indexBase())) std::strcpy(label, kParams[index - indexBase()].label);
}

void pvocsmear::getParameterDisplay(VstInt32 index, char* text) {
    const int param = index - indexBase();
    const Relaxed<float>* live = liveValue(param);
    if (!live) return;
    const float v = clamp01(*live);
    switch (kParams[param].display) {
    case Display::Stretch: {
        // factor is 10^(2v): 1 at v 0, 10 at 0.5, 100 at 1.
        double factor = std::pow(10.0, 2.0 * double(v));
        if (clamp01(type) >= 0.5f) {
            // The phase vocoder stretches by whole analysis hops.
            const int h = fftSize >> 3;
            // With fftSize 4096, h is 512; a factor of 10 gives k 51 and a displayed 512/51, about
            // 10.04. Keeping k at least 1 keeps the display at h or below.
            int k = tidewarp::toInt(float(h) / float(factor));
            if (k == 0) k = 1;
            factor = double(float(h) / float(k));
        }
        std::snprintf(text, kTextScratch, "%3.2f", factor);
        break;
    }
    case Display::Rate: {
        // Same formula as applyRate at the first-block scale; 10 Hz and above show one decimal,
        // lower rates two.
        const double hz = std::pow(10.0, 1.2041199827 * double(tidewarp::limitRate(*live)) - 0.60206);
        std::snprintf(text, kTextScratch, hz >= 10.0 ? "%3.1f" : "%3.2f", hz);
        break;
    }
    // Shows half the FFT size: v 0.5 gives FFT 512 and shows 256.
    case Display::Bands: std::snprintf(text, kTextScratch, "%d", fftSizeFor(v) / 2); break;
    // Grain length in seconds: about 0.032 at v 0, 0.316 at 0.5, 3.16 at 1.
    case Display::Grainsize: std::snprintf(text, kTextScratch, "%3.2f", std::pow(10.0, 2.0 * double(v) - 1.5)); break;
    case Display::Percent: std::snprintf(text, kTextScratch, "%3.1f", double(100.0f * v)); break;
    case Display::Type: std::strcpy(text, v < 0.5f ? "granular" : "pvoc"); break;
    case Display::OnOff: std::strcpy(text, v < 0.5f ? "off" : "on"); break;
    case Display::Voices: std::snprintf(text, kTextScratch, "%d", voicesFor(v)); break;
    }
}

bool pvocsmear::getEffectName(char* name) {
    std::strcpy(name, "+tidewarp");
    return true;
}

bool pvocsmear::getVendorString(char* text) {
    std::strcpy(text, "Murrelet");
    return true;
}

bool pvocsmear::getProductString(char* text) {
    std::strcpy(text, "Murrelet +tidewarp");
    return true;
}

// After clamping, the shift count int(10v+3) runs 3..13, so sizes run from 16 at v 0 to 16384 at v
// 1; v 0.5 gives 2<<8 = 512.
int pvocsmear::fftSizeFor(float value) { return 2 << int(10.0f * clamp01(value) + 3.0f); }

// int(6v+2) truncates: 2 voices at v 0, 5 at 0.5, 8 at 1.
int pvocsmear::voicesFor(float value) { return int(6.0f * clamp01(value) + 2.0f); }

// ---- MIDI ---------------------------------------------------------------------------------------

VstInt32 pvocsmear::processEvents(VstEvents* events) {
    // A null list is ignored; the result is 1 either way.
    if (!events) return 1;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* e = events->events[i];
        if (!e || e->type != kVstMidiType) continue;
        const char* midi = reinterpret_cast<const VstMidiEvent*>(e)->midiData;
        // Only control-change messages pass, on any of the 16 channels.
        if ((static_cast<unsigned char>(midi[0]) & 0xF0) != 0xB0) continue;
        const int param = parameterForController(static_cast<unsigned char>(midi[1]));
        if (param < 0) continue;
        // The 7-bit value over 128 spans 0..127/128, so 127 sets 0.9921875 and never 1; controller
        // 1 at 64 sets stretch to 0.5.
        setParameter(param + indexBase(), float(midi[2] & 0x7F) / 128.0f);
    }
    return 1;
}

}  // namespace tidewarp
