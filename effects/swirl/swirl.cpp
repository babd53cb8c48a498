/*
 * Implements an LFO-swept effect for stereo or mono. Each channel's input, together with fed-back
 * output, runs through eight allpass sections; the output after every second section is a tap, and
 * the four taps are mixed with the dry signal, weighted by the stage switches. Host parameters
 * live in paramValue and in the current program. run ramps smoothed copies of them linearly across
 * each block, derives a centre frequency from an exponential law, the LFO (free-running or
 * tempo-locked) and an input envelope, and recomputes a channel's lattice coefficients only when
 * their inputs change. MIDI control changes reach parameters through the controller column of
 * kParams, and the RTAS build shifts every index by kRtasBase.
 */
#include "effects/swirl/swirl.h"

#include "effects/swirl/swirleditor.h"
#include "effects/parameter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace swirl {

namespace {


// Selects how getParameterDisplay formats a value; None writes nothing.
enum class Display { Rate, Frequency, Percent, Shape, Bandwidth, Phase, OnOff, None };

struct ParamInfo {
    const char* name;   // null: nothing is written
    const char* label;  // null: nothing is written
    Display display;
    int controller;     // MIDI control change, -1 for none
};

// Indexed by parameter number, so the row order must follow TarnSwirl's parameter numbering.
const ParamInfo kParams[] = {
    {"lfo freq", "Hz", Display::Rate, 10},
    {"frequency", "", Display::Frequency, 12},
    {"lfo depth", "%", Display::Percent, 1},
    {"feedback", "%", Display::Percent, 11},
    {"lfo shape", "", Display::Shape, 14},
    {"bandwidth", "%", Display::Bandwidth, 13},
    {"lfo phase", "\xC2\xBA", Display::Phase, 15},
    {"lfo lock", "", Display::OnOff, 17},
    {"auto phase", "%", Display::Percent, 16},
    {"2 stage", nullptr, Display::OnOff, 18},
    {"4 stage", nullptr, Display::OnOff, 19},
    {"6 stage", nullptr, Display::OnOff, 20},
    {"8 stage", nullptr, Display::OnOff, 21},
    {nullptr, nullptr, Display::None, -1},
};
static_assert(std::size(kParams) == TarnSwirl::kNumParams, "one description per parameter");

// Values every new program starts with; only 2 stage starts on, so a fresh program mixes a single
// tap.
const float kDefaults[TarnSwirl::kNumParams] = {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f,
                                                0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};

// These parameters are stored in paramValue and reported as exactly 0 or 1.
bool isToggle(int k) { return k == TarnSwirl::kLfoLock || (k >= TarnSwirl::kStage2 && k <= TarnSwirl::kStage8); }

// Linear search: the first row with that controller wins, and -1 means no parameter listens to it.
int paramForController(int controller) {
    for (int k = 0; k < TarnSwirl::kNumParams; ++k)
        if (kParams[k].controller == controller) return k;
    return -1;
}

// The laws: exponents in double precision.
double rateExponent(float v) { return double(v) * 9.965784 - 6.643856; }
// Frequency is 2^exponent: v 0 gives 2^4.32, about 20 Hz, and v 1 gives 2^10.97, about 2000 Hz.
double frequencyExponent(float v) { return double(v) * 6.64385628466 + 4.321928; }
// Bandwidth is 10^(0.5 - 2v): v 0 gives about 3.16, v 0.5 gives about 0.32 and v 1 gives about
// 0.032.
double bandwidthExponent(float v) { return double(v) * -2.0 + 0.5; }
// Computes in double and rounds to float once.
float power(double base, double exponent) { return float(std::pow(base, exponent)); }

}  // namespace

TarnSwirlProgram::TarnSwirlProgram() {
    std::copy(std::begin(kDefaults), std::end(kDefaults), value);
    std::memset(name, 0, sizeof(name));
    std::strcpy(name, "User");
}

TarnSwirl::TarnSwirl(audioMasterCallback audioMaster, Build build)
    : AudioEffectX(audioMaster, kNumPrograms, build == Build::Rtas ? kNumParams + kRtasBase : kNumParams),
      lfoTable(swirl::sineTable()),
      build_(build),
      base_(build == Build::Rtas ? kRtasBase : 0) {
    programs.reset(new TarnSwirlProgram[kNumPrograms]);
    curProgram = 0;
    // Runs every value through setParameter, so paramValue, the toggle quantising and the LFO
    // table all match program 0; curProgram must be set first, because setParameter writes into
    // that program.
    for (int k = 0; k < kNumParams; ++k) setParameter(base_ + k, programs[0].value[k]);
    clearState();
    // The RTAS adapter writes the rate before every block; until it does (and
    // through the VST entry, where nothing writes it) the host's rate stands.
    fs = getSampleRate();
    setNumInputs(2);
    setNumOutputs(2);
    // Each build has its own parameter layout, so each has its own ID; the RTAS
    // build's is its RTAS product ID.
    setUniqueID(build == Build::Rtas ? fourCC('+', 's', 'w', 'y') : fourCC('+', 's', 'w', 'z'));
    // Only the plug-in build creates an editor.
    if (build == Build::Vst) new swirlEditor(this);  // registers itself as the editor
}

TarnSwirl::~TarnSwirl() = default;

void TarnSwirl::clearState() {
    envelope.clear();
    for (Channel& ch : channels) ch = Channel{};
}

// When processing restarts, filter and envelope state are cleared, the host's current rate is
// re-read and MIDI events are requested before the base class resumes.
void TarnSwirl::resume() {
    clearState();
    fs = getSampleRate();
    wantEvents(1);
    AudioEffectX::resume();
}

// ---- parameters and programs -------------------------------------------------------

int TarnSwirl::paramAt(VstInt32 index) const {
    // Gives -1 for the spare indices below base_ and for anything past the last parameter.
    const int k = index - base_;
    return k >= 0 && k < kNumParams ? k : -1;
}

void TarnSwirl::setParameter(VstInt32 index, float value) {
    const int k = paramAt(index);
    if (k < 0) {
        // Spare indices are kept so the host reads back what it wrote; any other out-of-range
        // index is ignored.
        if (index >= 0 && index < base_) spare_[index] = value;
        return;
    }
    paramValue[k] = value;
    // The current program follows every change, so switching programs and back restores edits.
    if (curProgram >= 0 && curProgram < kNumPrograms) programs[curProgram].value[k] = value;
    if (k == kLfoShape) {
        // The random ramp reads no table: the last one stays selected.
        if (double(value) < 0.33333333)
            lfoTable.store(swirl::sineTable(), std::memory_order_relaxed);
        else if (double(value) < 0.66666666)
            lfoTable.store(swirl::triangleTable(), std::memory_order_relaxed);
    }
    // The program has already kept the raw value; only paramValue is quantised.
    if (isToggle(k)) paramValue[k] = value < 0.5f ? 0.0f : 1.0f;
    // The plug-in build's editor shows the value as given, unquantised.
    if (build_ == Build::Vst && editor) static_cast<swirlEditor*>(editor)->setParameter(long(index), value);
}

// Values are clamped to 0..1 on the way out, while paramValue keeps whatever was written.
float TarnSwirl::getParameter(VstInt32 index) {
    const int k = paramAt(index);
    if (k < 0) return index >= 0 && index < base_ ? clamp01(spare_[index]) : 0.0f;
    if (isToggle(k)) return paramValue[k] < 0.5f ? 0.0f : 1.0f;
    return clamp01(paramValue[k]);
}

void TarnSwirl::setProgram(VstInt32 program) {
    if (program < 0 || program >= kNumPrograms) return;
    curProgram = program;
    // Every stored value passes through setParameter again, which also quantises toggles and picks
    // the LFO table.
    for (int k = 0; k < kNumParams; ++k) setParameter(base_ + k, programs[program].value[k]);
}

void TarnSwirl::setProgramName(char* name) {
    char* stored = programs[curProgram].name;
    // Copies at most size - 1 characters and always terminates, so a long name is cut short.
    std::strncpy(stored, name, sizeof(programs[curProgram].name) - 1);
    stored[sizeof(programs[curProgram].name) - 1] = 0;
}

void TarnSwirl::getProgramName(char* name) {
    const char* stored = programs[curProgram].name;
    // A program named Init is shown with its 1-based number, for example "Init 3" for program 2.
    if (std::strcmp(stored, "Init") == 0)
        std::snprintf(name, kTextScratch, "%s %d", stored, curProgram + 1);
    else
        std::strcpy(name, stored);
}

bool TarnSwirl::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
    if (index < 0 || index >= kNumPrograms) return false;
    std::strcpy(text, programs[index].name);
    return true;
}

// Rows with a null name, and likewise a null label below, leave the text untouched.
void TarnSwirl::getParameterName(VstInt32 index, char* text) {
    const int k = paramAt(index);
    if (k >= 0 && kParams[k].name) std::strcpy(text, kParams[k].name);
}

void TarnSwirl::getParameterLabel(VstInt32 index, char* label) {
    const int k = paramAt(index);
    if (k >= 0 && kParams[k].label) std::strcpy(label, kParams[k].label);
}

void TarnSwirl::getParameterDisplay(VstInt32 index, char* text) {
    const int k = paramAt(index);
    if (k < 0) return;
    const float v = clamp01(paramValue[k]);
    switch (kParams[k].display) {
    case Display::Rate:
        // Rate is 2^(9.97v - 6.64): v 0.5 gives an exponent of -1.66 and the text "0.32".
        std::snprintf(text, kTextScratch, "%3.2f", double(power(2.0, float(rateExponent(v)))));
        break;
    case Display::Frequency: {
        // v 0.5 gives 2^7.64, shown as "200.0 Hz"; v 1 gives 2000, shown as "2.0 kHz".
        const float f = power(2.0, float(frequencyExponent(v)));
        if (f < 1000.0f)
            std::snprintf(text, kTextScratch, "%3.1f Hz", double(f));
        else
            std::snprintf(text, kTextScratch, "%3.1f kHz", double(f) * 0.001);
        break;
    }
    case Display::Percent: std::snprintf(text, kTextScratch, "%3.1f", double(100.0f * v)); break;
    case Display::Shape:
        std::strcpy(text, double(v) < 0.33333333 ? "sine" : (double(v) < 0.66666666 ? "triangle" : "random"));
        break;
    case Display::Bandwidth:
        std::snprintf(text, kTextScratch, "%3.2f", double(power(10.0, float(bandwidthExponent(v)))));
        break;
    // Maps 0..1 to -180..180: v 0.5 shows "0.0" and v 0 shows "-180.0".
    case Display::Phase: std::snprintf(text, kTextScratch, "%3.1f", double(float(double(v) * 360 - 180))); break;
    case Display::OnOff: std::strcpy(text, v < 0.5f ? "off" : "on"); break;
    case Display::None: break;
    }
}

// ---- identity ------------------------------------------------------------------------

bool TarnSwirl::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
    // Once this is called, run stops guessing mono or stereo from its buffers. Other channel
    // counts leave stereo as it was, and true is returned in every case.
    arrangementSet = true;
    if (input->numChannels == 1 && output->numChannels == 1) stereo = 0;
    if (input->numChannels == 2 && output->numChannels == 2) stereo = 1;
    return true;
}

bool TarnSwirl::getEffectName(char* name) {
    std::strcpy(name, "+swirl");
    return true;
}

bool TarnSwirl::getVendorString(char* text) {
    std::strcpy(text, "Murrelet");
    return true;
}

bool TarnSwirl::getProductString(char* text) {
    std::strcpy(text, "+swirl");
    return true;
}

VstInt32 TarnSwirl::canDo(char* text) {
    // Only the two MIDI event abilities are claimed; every other query answers -1.
    return std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0 ? 1 : -1;
}

// ---- MIDI ----------------------------------------------------------------------------

VstInt32 TarnSwirl::processEvents(VstEvents* events) {
    if (!events) return 1;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* e = events->events[i];
        if (!e || e->type != kVstMidiType) continue;
        const char* midi = reinterpret_cast<const VstMidiEvent*>(e)->midiData;
        // Only control changes (status 0xB0 to 0xBF, on any channel) are used.
        if ((static_cast<unsigned char>(midi[0]) & 0xF0) != 0xB0) continue;
        const int k = paramForController(static_cast<unsigned char>(midi[1]));
        if (k < 0) continue;
        // The 7-bit value is scaled by 1/128, so 127 gives 0.9921875, and a toggle turns on from
        // 64 (0.5).
        setParameter(base_ + k, float(midi[2] & 0x7F) * 0.0078125f);
    }
    return 1;
}

// ---- signal path -----------------------------------------------------------------------

float TarnSwirl::getMIDIClockPeriod() {
    const VstTimeInfo* time = getTimeInfo(kVstTempoValid);
    // tempo times 1/60 gives beats per second: 120 bpm gives 2.0. A result of 0 stands for no
    // valid tempo.
    if (time && (time->flags & kVstTempoValid)) return float(time->tempo * 0.016666668);
    return 0.0f;
}

float TarnSwirl::beatsPerSecond() {
    // The RTAS build reads hostTempo instead of asking the host for time info.
    if (build_ == Build::Rtas) return float(double(hostTempo) * 0.016666668);
    return getMIDIClockPeriod();
}

void TarnSwirl::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    run(inputs, outputs, sampleFrames);
}


// count is 1 for mono or 2 for stereo. Coefficients are redesigned only when fc, b or the rate
// differs from the channel's cached values. The loop input is the atan of the input plus half the
// scaled feedback, and the output is the atan of the dry signal plus the weighted taps.
template <int count>
void TarnSwirl::runChains(const float* in, const float* lfoValues, float f, float b, float env, float feedback,
                          float* out) {
    float x[count], tap[count][4];
    for (int k = 0; k < count; ++k) {
        Channel& ch = channels[k];
        // fc = f * (12 * (lfo + 1) + 1 + env): with f 200, lfo 0 and env 0, fc is 200 * 13 = 2600;
        // with lfo -1 it falls to f.
        const float fc = float((double(lfoValues[k]) + 1.0) * f * 12.0 + f + double(float(env * f)));
        if (!(fc == ch.fc && b == ch.b && fs == ch.rate)) {
            // When the right channel's inputs equal the left's exactly, it copies the left
            // coefficients instead of designing them again.
            ch.c = k > 0 && fc == channels[0].fc && b == channels[0].b && fs == channels[0].rate
                       ? channels[0].c
                       : swirl::latticeCoefficients(swirl::allpassCoefficients(fc, b, fs, pi));
            ch.fc = fc;
            ch.b = b;
            ch.rate = fs;
        }
        // atan bounds the loop input to ±pi/2, however large the feedback grows.
        x[k] = float(std::atan(double(ch.feedback * feedback * 0.5f + in[k])));
    }
    // The chains of the two sides are independent: run them in step.
    for (int s = 0; s < 8; ++s)
        for (int k = 0; k < count; ++k) {
            x[k] = swirl::allpassStep(channels[k].sections[s], x[k], channels[k].c);
            // Odd s records the outputs after sections 2, 4, 6 and 8 as taps 0 to 3.
            if (s % 2 == 1) tap[k][s / 2] = x[k];
        }
    for (int k = 0; k < count; ++k) {
        Channel& ch = channels[k];
        const float m = in[k] + tap[k][0] * smoothValue[kStage2] + tap[k][1] * smoothValue[kStage4] +
                        tap[k][2] * smoothValue[kStage6] + tap[k][3] * smoothValue[kStage8];
        if (std::isfinite(m)) {
            // The mix before atan is what the next sample feeds back.
            ch.feedback = m;
        } else {
            // Non-finite input or state would stay in the sections for good: start them afresh.
            ch = Channel{};
        }
        out[k] = std::atan(m);
    }
}

void TarnSwirl::run(float** inputs, float** outputs, VstInt32 n) {
    if (n < 0) n = 0;
    // Null buffers count as an empty block, so only the end-of-block bookkeeping runs.
    if (!inputs || !outputs || !inputs[0] || !outputs[0]) n = 0;
    float* outL = n > 0 ? outputs[0] : nullptr;
    float* outR = n > 0 ? outputs[1] : nullptr;
    const float* inL = n > 0 ? inputs[0] : nullptr;
    const float* inR = n > 0 ? inputs[1] : nullptr;
    if (n > 0) {
        if (!arrangementSet) {
            // Without a speaker arrangement, a missing right output, or one that is the left
            // buffer, means mono.
            if (!outR || outR == outL) {
                stereo = 0;
                outR = nullptr;
            } else {
                stereo = 1;
            }
        }
        // A mono block reads the first input for both sides (the envelope follows twice its level).
        if (!inR || inR == inL || stereo == 0) inR = inL;
    }
    const bool twoChannels = stereo != 0;

    // Every parameter moves linearly from where it stands to its target across the block.
    if (n > 0) {
        // Each step is one sample's share of the distance: 0.2 to 0.6 over 100 samples steps
        // 0.004.
        const double c = 1.0 / n;
        for (int k = 0; k < kNumParams; ++k) smoothStep[k] = float((clamp01(paramValue[k]) - smoothValue[k]) * c);
    }

    // Tempo lock: one LFO cycle per beat's duration in seconds, as a rate; no valid tempo, no lock.
    const float beats = n > 0 ? beatsPerSecond() : 0.0f;
    // For example, 120 bpm gives beats 2.0 and lockRate 0.5; a non-positive or non-finite value
    // leaves lockRate at 0, which disables the lock.
    const float lockRate = std::isfinite(beats) && beats > 0.0f ? float(1.0 / beats) : 0.0f;

    // Frequency and bandwidth change once per block.
    const float f = power(2.0, float(frequencyExponent(smoothValue[kFrequency])));
    // Both values come from the block's starting smoothed values, so a ramp reaches the filter one
    // block at a time.
    const float b = power(10.0, bandwidthExponent(smoothValue[kBandwidth]));
    // Loaded once per block, so a shape change takes effect at the next block.
    const float* table = lfoTable.load(std::memory_order_relaxed);
    constexpr float size = float(swirl::lfoTableSize);

    for (VstInt32 i = 0; i < n; ++i) {
        const float l = inL[i];
        const float r = inR[i];
        envelope.step(l + r);
        // envSum / kLength, scaled by auto phase and 120, is capped at 24, which bounds the env *
        // f term in runChains to 24 f.
        const float env = float(std::min((1.0 / swirl::EnvelopeFollower::kLength) * envelope.envSum *
                                             smoothValue[kAutoPhase] * 120,
                                         24.0));

        // The rate; one at or above the sample rate (or no valid rate at all)
        // falls back to the free rate, or else holds the LFO.
        float rn = 0.0f, increment = -1.0f;
        if (smoothValue[kLfoLock] >= 0.5f && lockRate > 0.0f) {
            rn = lockRate / fs;
            increment = rn * size;
        }
        // Lock off, no tempo, or a step of a whole table or more per sample falls back to the free
        // rate.
        if (!(increment >= 0.0f && increment < size)) {
            // pow is recomputed only when the smoothed rate value moved, which during a ramp
            // happens on every sample.
            if (smoothValue[kLfoFreq] != lastRateValue_) {
                lastRateValue_ = smoothValue[kLfoFreq];
                // v 0 gives 2^-6.64, about 0.01, and v 1 gives 2^3.32, about 10.
                lastRate_ = power(2.0, rateExponent(lastRateValue_));
            }
            rn = lastRate_ / fs;
            increment = rn * size;
            // When even the free rate would step a whole table per sample, rn and increment become
            // 0, holding the LFO.
            if (!(increment >= 0.0f && increment < size)) rn = increment = 0.0f;
        }
        // A shape above 2/3 selects the random ramp, matching the thirds used for the display and
        // the table choice.
        lfo.step(table, double(smoothValue[kLfoShape]) > 0.6666667, smoothValue[kLfoDepth], rn, increment,
                 smoothValue[kLfoPhase], twoChannels);

        // From the smoothed values of this sample: a tap fading in raises the loop gain within the block.
        const float feedback = swirl::limitFeedback(
            smoothValue[kFeedback],
            smoothValue[kStage2] + smoothValue[kStage4] + smoothValue[kStage6] + smoothValue[kStage8]);
        // In mono, r equals l and only the left chain runs.
        const float in[2] = {l, r}, lfoValues[2] = {lfo.lfoLeft, lfo.lfoRight};
        float y[2];
        if (twoChannels)
            runChains<2>(in, lfoValues, f, b, env, feedback, y);
        else
            runChains<1>(in, lfoValues, f, b, env, feedback, y);
        outL[i] = y[0];
        // In mono the right output is never written.
        if (twoChannels && outR) outR[i] = y[1];
        for (int k = 0; k < kNumParams; ++k) smoothValue[k] += smoothStep[k];
    }
    // A chain that has died away to nothing is cleared, so that silence in gives exact zeros out.
    const int processed = n > 0 ? (twoChannels ? 2 : 1) : 0;
    for (int k = 0; k < processed; ++k) {
        Channel& ch = channels[k];
        if (swirl::isQuiet(ch.sections, ch.feedback)) {
            for (swirl::AllpassSection& s : ch.sections) s = swirl::AllpassSection{};
            ch.feedback = 0.0f;
        }
    }
    // Each block ends exactly on the targets, including changes made during it.
    for (int k = 0; k < kNumParams; ++k) smoothValue[k] = clamp01(paramValue[k]);
}

}  // namespace swirl
