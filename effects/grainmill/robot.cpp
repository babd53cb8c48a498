#include "effects/grainmill/robot.h"

#include "effects/parameter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace grainmill {

namespace {


enum class Display { None, Centered, Radians, Bands, Percent, OnOff, Decibels, Nothing };

struct ParamInfo {
    const char* name;  // null: no parameter at this index
    const char* label;
    Display display;
};

const ParamInfo kParams[] = {
    {nullptr, "", Display::None},
    {nullptr, "", Display::None},
    {"bandshift", "%", Display::Centered},
    {"phaseshift", "", Display::Radians},
    {"bands", "", Display::Bands},
    {"phasenull", "%", Display::Percent},
    {"scramble", "", Display::OnOff},
    {"phasenoise", "%", Display::Percent},
    {"phasereset", "", Display::OnOff},
    {"gain", "db", Display::Decibels},
    {"label", "", Display::Nothing},
};
static_assert(std::size(kParams) == robot::kNumParams, "one description per parameter index");

struct FactoryProgram {
    const char* name;
    float value[9];  // parameters 2..10
};

const FactoryProgram kFactory[robot::kNumPrograms] = {
    {"Ring Down", {0.5f, 0.35f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f}},
    {"Ring Up", {0.5f, 0.85f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.7f, 0.0f}},
    {"AM Untuned", {0.4f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f}},
    {"Robot", {0.5f, 0.5f, 0.4f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f}},
    {"Ambience", {0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.65f, 0.0f}},
    {"Whisper", {0.5f, 0.5f, 0.4f, 0.0f, 0.0f, 0.4f, 0.0f, 0.65f, 0.0f}},
    {"Spectvert", {1.0f, 0.5f, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f}},
    {"Scramble", {0.5f, 0.5f, 0.25f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f}},
    {"CycleSpin", {0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 0.08f, 0.0f, 0.65f, 0.0f}},
    {"RingPing", {0.45f, 0.45f, 0.25f, 1.0f, 0.0f, 0.0f, 0.0f, 0.535f, 0.0f}},
    {"ModCan", {0.48f, 0.457f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.535f, 0.0f}},
    {"SlowSesh", {0.22f, 0.5f, 0.8f, 0.0f, 0.0f, 0.54f, 0.0f, 0.75f, 0.0f}},
    {"SmearMish", {0.43f, 0.0f, 0.65f, 1.0f, 0.0f, 0.64f, 0.0f, 0.765f, 0.0f}},
    {"SiftingHigh", {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.715f, 0.0f}},
    {"MetalCill", {0.04f, 0.5f, 0.7f, 0.5f, 1.0f, 0.61f, 0.0f, 0.75f, 0.0f}},
    {"Bit1", {0.42f, 0.822f, 0.2f, 1.0f, 0.0f, 1.0f, 0.0f, 0.65f, 0.0f}},
};

const float kInitValues[9] = {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f};

// MIDI controller -> parameter; 0 for controllers without one.
int parameterForController(int controller) {
    switch (controller) {
    case 1: return robot::kPhaseShift;
    case 7: return robot::kGain;
    case 12: return robot::kBandShift;
    case 13: return robot::kBands;
    case 16: return robot::kPhaseNull;
    case 17: return robot::kPhaseNoise;
    case 64: return robot::kScramble;
    case 69: return robot::kPhaseReset;
    default: return 0;
    }
}

// Wraps a phase difference into [-pi, pi] by whole turns. A NaN passes
// unchanged; the values that reach here are bounded, but the loop is capped so
// no input can make it spin.
float wrapPhase(float c, float pi, float twoPi) {
    if (!(std::fabs(c) <= 64.0f * pi)) return std::isnan(c) ? c : std::remainder(c, twoPi);
    while (c > pi) c -= twoPi;
    while (c < -pi) c += twoPi;
    return c;
}

}  // namespace

robot::robot(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : spect(audioMaster, numPrograms, numParams, 2, true) {
    permutation.reset(new int32_t[kPolarSize]);
    storage.reset(new float[4 * kPolarSize + 4 * kPhaseSize]);
    float* p = storage.get();
    for (int c = 0; c < 2; ++c) {
        polarIn[c] = p;
        p += kPolarSize;
        polarOut[c] = p;
        p += kPolarSize;
        lastPhase[c] = p;
        p += kPhaseSize;
        sumPhase[c] = p;
        p += kPhaseSize;
    }
    for (int i = 0; i < kNumParams; ++i) param[i] = 0.0f;

    const int records = getNumPrograms();
    programs.reset(new robotprogram[records > 0 ? records : 1]());
    for (int r = 0; r < records; ++r) {
        std::copy(std::begin(kInitValues), std::end(kInitValues), programs[r].value + 2);
        std::strcpy(programs[r].name, "Init");
    }
    for (int r = 0; r < kNumPrograms && r < records; ++r) {
        std::copy(std::begin(kFactory[r].value), std::end(kFactory[r].value), programs[r].value + 2);
        std::strcpy(programs[r].name, kFactory[r].name);
    }
    setUniqueID(fourCC('+', 'g', 'm', 'x'));
    setProgram(0);
    restart();  // program 0's size in place before any input
    setFrameDelay(selectedFrameSize());
    ++constructionStage;
}

robot::~robot() { constructionStage = 0; }

void robot::restartEffect() {
    forgetAll(lastParam);
    for (float& v : hopParam) v = 0.0f;
    randomState = 12345678u;
    binShift = 0;
    for (int i = 0; i < kPolarSize; ++i) permutation[i] = i;
    std::fill_n(storage.get(), 4 * kPolarSize + 4 * kPhaseSize, 0.0f);
}

// ---- parameters and programs -------------------------------------------------------

void robot::setParameter(VstInt32 index, float value) {
    if (index < 0 || index >= kNumParams) return;
    if (curProgram >= 0 && curProgram < getNumPrograms()) programs[curProgram].value[index] = value;
    param[index] = value;
    // The size this value selects is the delay the host should compensate: tell it now, so a host
    // that changes programs hears of it before its call returns, not only after the hop applies it.
    if (index == kBands) announceDelay(2 * bandsFor(value));
}

float robot::getParameter(VstInt32 index) {
    if (index < 0 || index >= kNumParams) return 0.0f;
    return clamp01(param[index]);
}

void robot::setProgram(VstInt32 program) {
    if (program < 0 || program >= getNumPrograms()) return;
    curProgram = program;
    static const int kPushOrder[] = {kBandShift, kPhaseShift, kPhaseNull, kBands,
                                     kScramble,  kPhaseNoise, kPhaseReset, kGain};
    for (int index : kPushOrder) setParameter(index, programs[program].value[index]);
}

void robot::setProgramName(char* name) {
    std::strncpy(programs[curProgram].name, name, sizeof(programs[curProgram].name) - 1);
    programs[curProgram].name[sizeof(programs[curProgram].name) - 1] = 0;
}

void robot::getProgramName(char* name) { getProgramNameIndexed(0, curProgram, name); }

// Hosts name every program through this query without selecting it.
bool robot::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
    if (index < 0 || index >= getNumPrograms()) return false;
    programDisplayName(programs[index].name, index, text);
    return true;
}

void robot::getParameterName(VstInt32 index, char* text) {
    if (index >= 0 && index < kNumParams && kParams[index].name) std::strcpy(text, kParams[index].name);
}

void robot::getParameterLabel(VstInt32 index, char* label) {
    std::strcpy(label, index >= 0 && index < kNumParams ? kParams[index].label : "");
}

void robot::getParameterDisplay(VstInt32 index, char* text) {
    if (index < 0 || index >= kNumParams) return;
    const float v = clamp01(param[index]);
    switch (kParams[index].display) {
    case Display::None: break;
    case Display::Centered: std::snprintf(text, kTextScratch, "%3.0f", double((v - 0.5f) * 100.0f)); break;
    case Display::Radians: std::snprintf(text, kTextScratch, "%3.2f", double((v - 0.5f) * twoPi)); break;
    case Display::Bands: std::snprintf(text, kTextScratch, "%d", bandsFor(v)); break;
    case Display::Percent: std::snprintf(text, kTextScratch, "%3.0f", double(100.0f * v)); break;
    case Display::OnOff: std::strcpy(text, v < 0.5f ? "off" : "on"); break;
    case Display::Decibels: std::snprintf(text, kTextScratch, "%3.1f", double(48.0f * v - 24.0f)); break;
    case Display::Nothing: std::strcpy(text, "nothing"); break;
    }
}

bool robot::getEffectName(char* name) {
    std::strcpy(name, "+grainmill");
    return true;
}

bool robot::getVendorString(char* text) {
    std::strcpy(text, "Murrelet");
    return true;
}

bool robot::getProductString(char* text) {
    std::strcpy(text, "Murrelet +grainmill");
    return true;
}

int robot::bandsFor(float value) {
    const int exponent = int(10.0f * clamp01(value) + 3.0f);
    return int(float(std::pow(2.0, double(exponent))));
}

// ---- MIDI ----------------------------------------------------------------------------

VstInt32 robot::processEvents(VstEvents* events) {
    // The count is read again after every change, as a parameter change may
    // come back into the host.
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* e = events->events[i];
        if (!e || e->type != kVstMidiType) continue;
        const char* midi = reinterpret_cast<const VstMidiEvent*>(e)->midiData;
        if ((static_cast<unsigned char>(midi[0]) & 0xF0) != 0xB0) continue;
        const int controller = static_cast<signed char>(midi[1]);
        if (controller < 0 || controller > 69) continue;
        const int index = parameterForController(controller);
        if (index == 0) continue;
        setParameter(index, float(midi[2] & 0x7F) / 128.0f);
    }
    return 1;
}

// ---- spectral processing ---------------------------------------------------------------

double robot::nextRandom() {
    randomState = randomState * 196314165u + 907633515u;
    const float f = float(randomState);
    return double(f) * (1.0 / 4294967296.0);
}

void robot::reshuffle() {
    const int h = halfSize;
    if (h < 2) return;
    for (int k = 0; k < h; ++k) permutation[k] = k;
    for (int m = h; m >= 2; --m) {
        int j = int(nextRandom() * double(h));
        if (j < 0) j = 0;
        if (j >= h) j = h - 1;
        const int32_t t = permutation[j];
        permutation[j] = permutation[m - 1];
        permutation[m - 1] = t;
    }
}

void robot::resetPhases() {
    const float step = pi * 0.25f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < halfSize; ++i) {
            lastPhase[c][i] = step * float(i);
            sumPhase[c][i] = step * float(i);
        }
}

bool robot::changed(int index) const { return lastParam[index].differs(hopParam[index]); }

void robot::updateFFT() {
    for (int i = 0; i < kNumParams; ++i) hopParam[i] = clamp01(param[i]);
    if (!lastParam[kBands].take(hopParam[kBands])) return;
    const int size = 2 * bandsFor(hopParam[kBands]);
    if (size != fftSize) applyGeometry({size, 3, kBlackman});  // and the phases restart
    reshuffle();
    initBlackmanWindows();
    scaleWindows();
}

void robot::processSpect() {
    if (hopParam[kPhaseReset] > 0.5f) {
        resetPhases();
        param[kPhaseReset] = 0.0f;  // one-shot: the program keeps its stored value
        hopParam[kPhaseReset] = 0.0f;
    }
    if (lastParam[kGain].take(hopParam[kGain]))
        outputGain = float(std::pow(10.0, (double(hopParam[kGain]) - 0.5) * 2.4));
    if (changed(kScramble)) reshuffle();
    for (int i = 0; i < kNumParams; ++i) lastParam[i].set(hopParam[i]);

    // The shift follows the size this hop runs at, whatever the host changed meanwhile.
    const float bands = float(halfSize);
    binShift = 2 * int(bands * (hopParam[kBandShift] - 0.5f));

    processChannel(0);
    if (channelMode == 1) processChannel(1);
}

void robot::processChannel(int c) {
    const int n = fftSize;
    const int h = halfSize;
    float* in = polarIn[c];
    float* out = polarOut[c];
    float* last = lastPhase[c];
    float* sum = sumPhase[c];
    cartToPolar(spectrumIn[c], in);

    if (hopParam[kScramble] > 0.5f) {
        // In place: a pair already replaced may be copied again, so some bins
        // occur twice and others vanish.
        for (int i = 0; i < h; ++i) {
            const int j = permutation[i];
            in[2 * i] = in[2 * j];
            in[2 * i + 1] = in[2 * j + 1];
        }
    }

    const float keep = 1.0f - hopParam[kPhaseNull];
    const float offset = (hopParam[kPhaseShift] - 0.5f) * twoPi;
    const float noise = hopParam[kPhaseNoise];
    for (int i = 0; i < h; ++i) {
        float phase = in[2 * i + 1];
        if (!std::isfinite(phase)) phase = 0.0f;  // a non-finite bin must not poison the state
        const float delta = phase - last[i];
        last[i] = phase;
        const float r = float(2.0 * nextRandom() - 1.0);
        const float d = delta * keep - offset;
        const float jitter = (r * noise) * twoPi;
        const float change = wrapPhase(jitter + d, pi, twoPi);

        int m = (2 * i + binShift) % n;
        if (m < 0) m += n;

        // The running phase is kept within one turn: same angle, no precision loss.
        float running = wrapPhase(change + sum[i], pi, twoPi);
        if (!std::isfinite(running)) running = 0.0f;
        out[m + 1] = running;
        sum[i] = running;
        out[m] = in[2 * i];
    }
    // The loop fills the pairs of bins 0 .. h-1, which the shift treats as a ring;
    // the Nyquist pair lies outside it and stays silent. Written every hop: at a
    // smaller size this pair holds what a larger size wrote to a lower bin there.
    out[n] = 0.0f;
    out[n + 1] = 0.0f;
    polarToCart(out, spectrumOut[c]);
}

}  // namespace grainmill
