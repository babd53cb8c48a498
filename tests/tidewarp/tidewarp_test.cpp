// tidewarp: parameters, programs, MIDI, resume, the scheduler, both voice
// engines, the grain clock over long sessions, and the real-time rules, for
// both builds of the effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "effects/tidewarp/pvocsmear.h"
#include "host/plugin.h"
#include "tests/tidewarp/testaccess.h"
#include "tests/support/lockstep.h"
#include "tests/support/fademix.h"
#include "tests/support/noise.h"
#include "tests/support/rtcheck.h"

using namespace tidewarp;

namespace {

using Build = pvocsmear::Build;
constexpr float kRate = 44100.0f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ---- a host that reports time ---------------------------------------------------------

VstTimeInfo gTime{};
bool gProvideTime = true;

VstIntPtr timeHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterGetTime) return gProvideTime ? reinterpret_cast<VstIntPtr>(&gTime) : 0;
    return 0;  // pins: 0 means connected
}

void setHostTempo(double tempo, VstInt32 flags = kVstTempoValid) {
    gProvideTime = true;
    gTime = VstTimeInfo{};
    gTime.tempo = tempo;
    gTime.flags = flags;
}

// ---- helpers ------------------------------------------------------------------------------

std::unique_ptr<pvocsmear> make(Build build, audioMasterCallback host = nullptr) {
    const int params = build == Build::rtas ? pvocsmear::kNumParamsRtas : pvocsmear::kNumParamsVst;
    return std::make_unique<pvocsmear>(host, pvocsmear::kNumPrograms, params, build);
}

void set(pvocsmear& fx, int param, float value) { fx.setParameter(param + fx.indexBase(), value); }

struct Settings {
    float stretch, pvocbands, type, rate, grainsize, grainshimmer, voices;
};

void apply(pvocsmear& fx, const Settings& s) {
    set(fx, pvocsmear::kStretch, s.stretch);
    set(fx, pvocsmear::kPvocbands, s.pvocbands);
    set(fx, pvocsmear::kType, s.type);
    set(fx, pvocsmear::kRate, s.rate);
    set(fx, pvocsmear::kTempolock, 0.0f);
    set(fx, pvocsmear::kGrainsize, s.grainsize);
    set(fx, pvocsmear::kGrainshimmer, s.grainshimmer);
    set(fx, pvocsmear::kVoices, s.voices);
}

struct Stereo {
    std::vector<float> left, right;
};

// Runs left/right through the effect in blocks; mono when right is empty
// (second output missing).
Stereo run(pvocsmear& fx, const std::vector<float>& left, const std::vector<float>& right, int block = 512,
           bool replacing = true) {
    const bool stereo = !right.empty();
    Stereo out{std::vector<float>(left.size()), std::vector<float>(stereo ? left.size() : 0)};
    for (size_t pos = 0; pos < left.size(); pos += size_t(block)) {
        const int n = int(std::min<size_t>(size_t(block), left.size() - pos));
        float* ins[2] = {const_cast<float*>(left.data()) + pos,
                         stereo ? const_cast<float*>(right.data()) + pos : nullptr};
        float* outs[2] = {out.left.data() + pos, stereo ? out.right.data() + pos : nullptr};
        if (replacing)
            fx.processReplacing(ins, outs, n);
        else
            fx.process(ins, outs, n);
    }
    return out;
}

std::vector<float> sine(size_t n, double hz, double amp = 0.5, double rate = kRate) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = float(amp * std::sin(2 * M_PI * hz * double(i) / rate));
    return v;
}

// Magnitude of the output at `hz` over n samples from `from` (Hann-weighted).
double magnitudeAt(const std::vector<float>& v, size_t from, size_t n, double hz) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
        const double a = 2 * M_PI * hz * double(i) / kRate;
        re += w * v[from + i] * std::cos(a);
        im -= w * v[from + i] * std::sin(a);
    }
    return std::hypot(re, im);
}

uint32_t lcg(uint32_t state) { return state * 196314165u + 907633515u; }

// One MIDI message as the host hands it over.
struct OneEvent {
    OneEvent(unsigned char status, unsigned char data1, unsigned char data2) {
        ev.type = kVstMidiType;
        ev.byteSize = sizeof(ev);
        ev.midiData[0] = char(status);
        ev.midiData[1] = char(data1);
        ev.midiData[2] = char(data2);
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&ev);
    }
    OneEvent(const OneEvent&) = delete;
    VstMidiEvent ev{};
    VstEvents list{};
};

// What the audio thread did over many measured calls.
struct AudioThreadCounts {
    template <typename Call>
    void measure(Call call) {
        rtcheck::RealtimeScope scope;
        call();
        const rtcheck::Counts c = scope.counts();
        total.allocations += c.allocations;
        total.locks += c.locks;
        total.fileOpens += c.fileOpens;
    }
    void expectNone(const std::string& what) const {
        EXPECT_EQ(total.allocations, 0) << what;
        EXPECT_EQ(total.locks, 0) << what;
        EXPECT_EQ(total.fileOpens, 0) << what;
    }
    rtcheck::Counts total;
};

class SmearBuild : public ::testing::TestWithParam<Build> {};

std::string buildName(const ::testing::TestParamInfo<Build>& info) { return info.param == Build::rtas ? "rtas" : "vst"; }

// ---- parameters, programs, MIDI ------------------------------------------------------------

TEST_P(SmearBuild, DisplayTable) {
    struct Case {
        int param;
        float value;
        float type;  // the stretch display follows the engine type
        const char* display;
    };
    // The stretch in phase-vocoder mode is shown as whole analysis hops of the
    // current size: program 0's 4096 points from construction on, h = 512.
    const Case cases[] = {
        {pvocsmear::kStretch, 0.0f, 0.0f, "1.00"},      {pvocsmear::kStretch, 0.5f, 0.0f, "10.00"},
        {pvocsmear::kStretch, 1.0f, 0.0f, "100.00"},    {pvocsmear::kStretch, 1.0f, 1.0f, "102.40"},
        {pvocsmear::kStretch, 0.5f, 1.0f, "10.04"},     {pvocsmear::kStretch, 0.0f, 0.5f, "1.00"},
        {pvocsmear::kRate, 0.5f, 0.0f, "1.00"},         {pvocsmear::kRate, 0.0f, 0.0f, "0.25"},
        {pvocsmear::kRate, 1.0f, 0.0f, "4.00"},         {pvocsmear::kRate, 1.5f, 0.0f, "16.0"},
        {pvocsmear::kRate, kNaN, 0.0f, "0.25"},         {pvocsmear::kPvocbands, 0.5f, 0.0f, "256"},
        {pvocsmear::kPvocbands, 0.9921875f, 0.0f, "4096"}, {pvocsmear::kPvocbands, 1.0f, 0.0f, "8192"},
        {pvocsmear::kPvocbands, 0.0f, 0.0f, "8"},       {pvocsmear::kPvocbands, kNaN, 0.0f, "8"},
        {pvocsmear::kPvocbands, 0.7f, 0.0f, "1024"},    {pvocsmear::kGrainsize, 0.0f, 0.0f, "0.03"},
        {pvocsmear::kGrainsize, 0.5f, 0.0f, "0.32"},    {pvocsmear::kGrainsize, 1.0f, 0.0f, "3.16"},
        {pvocsmear::kGrainshimmer, 0.4f, 0.0f, "40.0"}, {pvocsmear::kGrainshimmer, 2.0f, 0.0f, "100.0"},
        {pvocsmear::kType, 0.49f, 0.0f, "granular"},    {pvocsmear::kType, 0.5f, 0.0f, "pvoc"},
        {pvocsmear::kTempolock, 0.49f, 0.0f, "off"},    {pvocsmear::kTempolock, 0.5f, 0.0f, "on"},
        {pvocsmear::kVoices, 0.0f, 0.0f, "2"},          {pvocsmear::kVoices, 0.34f, 0.0f, "4"},
        {pvocsmear::kVoices, 0.5f, 0.0f, "5"},          {pvocsmear::kVoices, 1.0f, 0.0f, "8"},
        {pvocsmear::kVoices, -3.0f, 0.0f, "2"},
    };
    for (const Case& c : cases) {
        auto fx = make(GetParam());
        if (c.param != pvocsmear::kType) set(*fx, pvocsmear::kType, c.type);
        set(*fx, c.param, c.value);
        char text[kTextScratch] = {};
        fx->getParameterDisplay(c.param + fx->indexBase(), text);
        EXPECT_STREQ(text, c.display) << "param " << c.param << " value " << c.value;
    }
}

TEST_P(SmearBuild, NamesLabelsAndIndicesWithoutParameter) {
    auto fx = make(GetParam());
    const int base = fx->indexBase();
    const char* names[] = {"stretch", "rate", "pvocbands", "grainsize", "grainshimmer", "type", "tempolock", "voices"};
    const char* labels[] = {"", "hz", "", "s", "%", "", "", ""};
    for (int p = 0; p < pvocsmear::kNumLive; ++p) {
        char name[kTextScratch] = "keep", label[kTextScratch] = "keep";
        fx->getParameterName(p + base, name);
        fx->getParameterLabel(p + base, label);
        EXPECT_STREQ(name, names[p]);
        EXPECT_STREQ(label, labels[p]);
    }
    // The indices without a parameter: 8 in the VST build, 0, 1 and 10 in the RTAS build.
    const std::vector<int> empty = GetParam() == Build::rtas ? std::vector<int>{0, 1, 10} : std::vector<int>{8};
    for (int index : empty) {
        char text[kTextScratch] = "keep";
        fx->getParameterName(index, text);
        fx->getParameterLabel(index, text);
        fx->getParameterDisplay(index, text);
        EXPECT_STREQ(text, "keep") << index;
        fx->setParameter(index, 0.9f);
        EXPECT_EQ(fx->getParameter(index), 0.0f) << index;
    }
    EXPECT_EQ(fx->getAeffect()->numParams, GetParam() == Build::rtas ? 11 : 9);
    EXPECT_EQ(fx->getAeffect()->uniqueID, GetParam() == Build::rtas ? fourCC('+', 't', 'w', 'p') : fourCC('+', 't', 'w', 'x'));
    // Stored unchanged, clamped when read back.
    set(*fx, pvocsmear::kStretch, 1.5f);
    EXPECT_EQ(fx->stretch, 1.5f);
    EXPECT_EQ(fx->getParameter(base + pvocsmear::kStretch), 1.0f);
    set(*fx, pvocsmear::kStretch, -0.2f);
    EXPECT_EQ(fx->getParameter(base + pvocsmear::kStretch), 0.0f);
}

TEST_P(SmearBuild, ProgramsNamesAndPushOrder) {
    auto fx = make(GetParam());
    const char* factory[] = {"Grain Smear", "Pvoc Smear", "Pvoc Smear More", "Pvoc Smear Slow Build",
                             "Grain Jumble", "Grain Stumble", "Grain Resonate", "Resonant Progression",
                             "GrainzTime", "Crumbler", "Wormhole", "E-Delay", "Alien Stretch", "ChipChop",
                             "DelayFiffs", "MetalEsser"};
    char name[kTextScratch];
    for (int p = 0; p < pvocsmear::kNumPrograms; ++p) {
        ASSERT_TRUE(fx->getProgramNameIndexed(0, p, name));
        EXPECT_STREQ(name, factory[p]);
    }
    EXPECT_FALSE(fx->getProgramNameIndexed(0, 16, name));
    EXPECT_FALSE(fx->getProgramNameIndexed(0, -1, name));

    fx->setProgram(4);
    char init[] = "Init";
    fx->setProgramName(init);
    fx->getProgramName(name);
    EXPECT_STREQ(name, "Init 5");
    ASSERT_TRUE(fx->getProgramNameIndexed(0, 4, name));
    EXPECT_STREQ(name, "Init 5");  // every program, not only the current one
    char initial[] = "Initial";
    fx->setProgramName(initial);
    fx->getProgramName(name);
    EXPECT_STREQ(name, "Initial");
    char longName[] = "abcdefghijklmnopqrstuvwxyz0123";
    fx->setProgramName(longName);
    fx->getProgramName(name);
    EXPECT_STREQ(name, "abcdefghijklmnopqrstuvw");  // 23 characters kept

    struct Recorder : pvocsmear {
        using pvocsmear::pvocsmear;
        void setParameter(VstInt32 index, float value) override {
            order.push_back(index);
            pvocsmear::setParameter(index, value);
        }
        std::vector<int> order;
    };
    const int params = GetParam() == Build::rtas ? 11 : 9;
    Recorder rec(nullptr, pvocsmear::kNumPrograms, params, GetParam());
    rec.order.clear();
    rec.setProgram(15);  // MetalEsser
    std::vector<int> expected = {0, 2, 5, 3, 4, 1, 6, 7};
    for (int& i : expected) i += rec.indexBase();
    EXPECT_EQ(rec.order, expected);
    EXPECT_EQ(rec.stretch, 0.77f);
    EXPECT_EQ(rec.voices, 0.85f);
    // A parameter change lands in the current program.
    set(rec, pvocsmear::kGrainsize, 0.123f);
    EXPECT_EQ(rec.programs[15].grainsize, 0.123f);
    EXPECT_EQ(rec.programs[14].grainsize, 0.38f);
}

TEST_P(SmearBuild, MidiControllerMap) {
    struct Case {
        unsigned char status, controller, value;
        int param;  // -1: nothing changes
        float expect;
    };
    const Case cases[] = {
        {0xB0, 1, 64, pvocsmear::kStretch, 0.5f},         {0xB5, 12, 127, pvocsmear::kRate, 0.9921875f},
        {0xBF, 13, 127, pvocsmear::kPvocbands, 0.9921875f}, {0xB0, 16, 32, pvocsmear::kVoices, 0.25f},
        {0xB0, 17, 96, pvocsmear::kGrainsize, 0.75f},     {0xB0, 18, 200, pvocsmear::kGrainshimmer, 72.0f / 128.0f},
        {0xB0, 7, 10, -1, 0.0f},    {0xB0, 0x8D, 10, -1, 0.0f},  // other controllers
        {0x90, 1, 10, -1, 0.0f},    {0xE0, 12, 10, -1, 0.0f},    // notes and pitch bend
    };
    for (const Case& c : cases) {
        auto fx = make(GetParam());
        float before[pvocsmear::kNumLive];
        for (int p = 0; p < pvocsmear::kNumLive; ++p) before[p] = fx->getParameter(p + fx->indexBase());
        OneEvent midi(c.status, c.controller, c.value);
        EXPECT_EQ(fx->processEvents(&midi.list), 1);
        for (int p = 0; p < pvocsmear::kNumLive; ++p)
            EXPECT_EQ(fx->getParameter(p + fx->indexBase()), p == c.param ? c.expect : before[p])
                << "status " << int(c.status) << " cc " << int(c.controller) << " param " << p;
    }
    // Controller 13 at 127 gives 8192 points (4096 bands), never the largest size.
    EXPECT_EQ(pvocsmear::fftSizeFor(0.9921875f), 8192);
}

// ---- resume and the first block ------------------------------------------------------------

TEST_P(SmearBuild, ResumeTable) {
    struct Case {
        float rate, fs;
        int fade;
    };
    const Case cases[] = {{22050, 44100, 1102}, {32000, 44100, 1102}, {44100, 44100, 1102}, {48000, 48000, 1200},
                          {96000, 96000, 2400}, {192000, 192000, 4800}, {192001, 44100, 1102}, {kNaN, 44100, 1102}};
    for (const Case& c : cases) {
        auto fx = make(GetParam());
        fx->setSampleRate(c.rate);
        fx->resume();
        EXPECT_EQ(fx->fs, c.fs) << c.rate;
        ASSERT_EQ(fx->fadeLength, c.fade) << c.rate;
        EXPECT_EQ(fx->fadeTable[0], 0.0f);
        for (int i = 1; i < c.fade; ++i) ASSERT_GT(fx->fadeTable[i], fx->fadeTable[i - 1]) << i;
        EXPECT_LT(fx->fadeTable[c.fade - 1], 1.0f);
        EXPECT_NEAR(fx->fadeTable[c.fade / 2], 0.5f, 2e-3f);
        // Program 0 runs at 1 Hz.
        EXPECT_NEAR(fx->rateHz, 1.0f, 1e-5f);
        EXPECT_EQ(fx->phaseIncrement, fx->rateHz / fx->fs);
        EXPECT_EQ(fx->periodSamples, 1.0f / fx->phaseIncrement);
    }
}

// Program 0's size and hop are in place from construction; the first block
// applies the rest.
TEST_P(SmearBuild, FirstBlockAppliesProgramZero) {
    auto fx = make(GetParam());
    EXPECT_EQ(fx->fftSize, 4096);
    EXPECT_EQ(fx->hopSize, 512);
    EXPECT_EQ(fx->numVoices, 4);
    run(*fx, std::vector<float>(64, 0.0f), {});
    EXPECT_EQ(fx->fftSize, 4096);
    EXPECT_EQ(fx->hopSize, 512);
    EXPECT_EQ(fx->numVoices, 5);
    EXPECT_EQ(fx->voiceGain, std::sqrt(1.0f / 5.0f));
    EXPECT_EQ(fx->windowType, 2);  // Blackman, for the phase-vocoder voices
    EXPECT_NEAR(fx->rateHz, 1.0f, 1e-6f);
}

// The values the first block once took as already applied (program 0's +
// 0.01) are applied like any other, at construction as after a resume: the
// size (0.81 selects 4096 points), the voices (0.51: 5), the rate (0.51, at
// the block's scale).
TEST_P(SmearBuild, OldMarkerValuesAreApplied) {
    for (bool resumed : {false, true}) {
        SCOPED_TRACE(resumed);
        auto fx = make(GetParam());
        if (resumed) {
            run(*fx, testsignals::noise(5000, 3), {});
            set(*fx, pvocsmear::kPvocbands, 0.5f);
            run(*fx, testsignals::noise(5000, 4), {});
            fx->suspend();
            fx->resume();
        }
        set(*fx, pvocsmear::kPvocbands, 0.81f);
        set(*fx, pvocsmear::kVoices, 0.51f);
        set(*fx, pvocsmear::kRate, 0.51f);
        run(*fx, std::vector<float>(64, 0.0f), {});
        EXPECT_EQ(fx->fftSize, 4096);
        EXPECT_EQ(fx->hopSize, 512);
        EXPECT_EQ(fx->numVoices, 5);
        EXPECT_EQ(fx->voiceGain, std::sqrt(1.0f / 5.0f));
        EXPECT_EQ(fx->rateHz, float(std::pow(10.0, 1.20412 * double(0.51f) - 0.60206)));
    }
}

// A size reached two ways, opened at it or moved there from another: the same
// hop (N/8, the voices' synthesis hop) and the same windows, bit for bit.
TEST_P(SmearBuild, SizeReachedTwoWaysHasOneHopAndOneWindow) {
    auto opened = make(GetParam());
    set(*opened, pvocsmear::kPvocbands, 0.65f);  // 1024 points, the size the engine is built with
    run(*opened, testsignals::noise(3000, 5), {});
    auto moved = make(GetParam());
    run(*moved, testsignals::noise(3000, 5), {});
    set(*moved, pvocsmear::kPvocbands, 0.65f);
    run(*moved, testsignals::noise(3000, 6), {});
    for (const pvocsmear* fx : {opened.get(), moved.get()}) {
        EXPECT_EQ(fx->fftSize, 1024);
        EXPECT_EQ(fx->hopSize, 128);
    }
    EXPECT_EQ(std::memcmp(opened->synthesisWindow, moved->synthesisWindow, sizeof(float) * 1024), 0);
    EXPECT_EQ(std::memcmp(opened->analysisWindow, moved->analysisWindow, sizeof(float) * 1024), 0);
}

// A host suspends and resumes the effect when it stops, relocates or changes
// the rate. After the resume it renders exactly as a new instance with the
// same settings: nothing captured, replayed or delayed before is heard, and
// the fades and the rate are those of the new rate. The RTAS build, whose
// adapter never resumes, starts clean at a block with a new rate. The same
// instance run on without the restart sounds different, so the history the
// restart drops was audible.
TEST_P(SmearBuild, AfterAResumeItRendersAsANewInstance) {
    struct Case {
        const char* name;
        float rate;   // after the restart
        bool resume;  // false: the rate changes between blocks, no suspend or resume
        bool bypassed;
    };
    const Case cases[] = {{"resume", kRate, true, false},
                          {"resume at a new rate", 48000.0f, true, false},
                          {"bypassed across a resume", kRate, true, true},
                          {"a new rate between blocks", 48000.0f, false, false}};
    const auto beforeL = testsignals::noise(2 * 44100, 71), beforeR = testsignals::noise(2 * 44100, 72);
    const auto afterL = testsignals::noise(32768, 73), afterR = testsignals::noise(32768, 74);
    for (const Case& c : cases) {
        if (!c.resume && GetParam() == Build::vst) continue;  // a VST host resumes after a rate change
        for (int program = 0; program < pvocsmear::kNumPrograms; ++program) {
            // Every program through a plain resume (in one build: the code is
            // the same); granular, phase-vocoder, a jittered and a large
            // one through the others (the dry path: one of each engine).
            const bool sample = program == 0 || program == 1 || program == 8 || program == 12;
            const bool every = c.resume && c.rate == kRate && !c.bypassed && GetParam() == Build::vst;
            if (c.bypassed ? program > 1 : !every && !sample) continue;
            SCOPED_TRACE(std::string(c.name) + ", program " + std::to_string(program));
            auto used = make(GetParam()), fresh = make(GetParam());
            used->setSampleRate(kRate);
            used->setProgram(program);
            used->resume();
            used->setBypass(c.bypassed);
            run(*used, beforeL, beforeR, 500);
            if (c.resume) used->suspend();
            used->setSampleRate(c.rate);
            if (c.resume) used->resume();
            fresh->setSampleRate(c.rate);
            fresh->setProgram(program);
            if (c.resume) fresh->resume();
            fresh->setBypass(c.bypassed);
            const Stereo out = run(*used, afterL, afterR, 500);
            const Stereo expected = run(*fresh, afterL, afterR, 500);
            ASSERT_EQ(out.left, expected.left);
            ASSERT_EQ(out.right, expected.right);
            if (c.rate == kRate && c.resume && sample) {
                auto goneOn = make(GetParam());  // no suspend, no resume
                goneOn->setProgram(program);
                goneOn->setBypass(c.bypassed);
                run(*goneOn, beforeL, beforeR, 500);
                EXPECT_NE(run(*goneOn, afterL, afterR, 500).left, out.left);
            }
        }
    }
}

// ---- bypass, silence, determinism ------------------------------------------------------------

// Bypassed from mid-stream, each output is its own input at the delay told,
// from the first bypassed sample (the dry path was fed before); the voices run
// on underneath, so switching back gives what a twin never bypassed plays.
TEST_P(SmearBuild, BypassPlaysTheInputAtTheToldDelayWhileTheVoicesRunOn) {
    const auto left = testsignals::noise(20000, 1), right = testsignals::noise(20000, 2);
    const size_t d = pvocsmear::kToldDelay;
    // The input of d samples before each sample of `v`, when `v` follows `before`.
    auto dry = [d](const std::vector<float>& before, const std::vector<float>& v) {
        std::vector<float> out(v.size());
        for (size_t i = 0; i < v.size(); ++i) out[i] = i < d ? before[before.size() - d + i] : v[i - d];
        return out;
    };
    for (int program : {0, 1}) {  // granular, phase vocoder
        SCOPED_TRACE(program);
        auto fx = make(GetParam()), twin = make(GetParam());
        fx->setProgram(program);
        twin->setProgram(program);
        run(*fx, left, right);
        run(*twin, left, right);
        // Switched on: a fade from what the twin plays to the dry path, then the dry path alone.
        fx->setBypass(true);
        Stereo out = run(*fx, left, right, 700);
        const Stereo wet = run(*twin, left, right, 700);
        auto faded = [](const std::vector<float>& from, const std::vector<float>& to, bool toDry) {
            std::vector<float> v = toDry ? to : from;
            for (int i = 0; i < BypassFade::kLength; ++i)
                v[size_t(i)] = fadeMix(from[size_t(i)], to[size_t(i)], toDry ? i + 1 : BypassFade::kLength - 1 - i);
            return v;
        };
        EXPECT_EQ(out.left, faded(wet.left, dry(left, left), true));
        EXPECT_EQ(out.right, faded(wet.right, dry(right, right), true));
        // Accumulating hosts get the dry input added.
        const std::vector<float> head(left.begin(), left.begin() + 1000);
        const std::vector<float> expected = dry(left, head);
        std::vector<float> acc(1000, 0.25f), spare(1000);
        float* ins[2] = {const_cast<float*>(left.data()), const_cast<float*>(right.data())};
        float* outs[2] = {acc.data(), nullptr};
        fx->process(ins, outs, 1000);
        float* twinOuts[2] = {spare.data(), nullptr};
        twin->processReplacing(ins, twinOuts, 1000);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(acc[size_t(i)], expected[size_t(i)] + 0.25f) << i;
        // Switched off: a fade back to what the twin plays (the voices ran on underneath).
        fx->setBypass(false);
        const auto next = testsignals::noise(30000, 3);
        out = run(*fx, next, next);
        std::vector<float> played = left;  // the input before `next`: left, then head
        played.insert(played.end(), head.begin(), head.end());
        EXPECT_EQ(out.left, faded(run(*twin, next, next).left, dry(played, next), false));
        EXPECT_NE(out.left, dry(played, next));
        for (float v : out.left) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST_P(SmearBuild, SilenceGivesExactZeros) {
    for (int program : {0, 1, 3, 9}) {
        auto fx = make(GetParam());
        fx->setProgram(program);
        const std::vector<float> silence(3 * 44100, 0.0f);
        const Stereo out = run(*fx, silence, silence, 1000);
        for (size_t i = 0; i < silence.size(); ++i)
            ASSERT_TRUE(out.left[i] == 0.0f && out.right[i] == 0.0f) << "program " << program << " at " << i;
    }
}

TEST_P(SmearBuild, MonoHostGetsOneChannel) {
    // Second output missing or the same buffer as the first: only the left
    // ring and the left state of each voice are used.
    const auto input = testsignals::noise(3 * 44100, 19);
    for (int program : {0, 1}) {
        auto missing = make(GetParam()), same = make(GetParam());
        missing->setProgram(program);
        same->setProgram(program);
        const Stereo expect = run(*missing, input, {}, 512);
        std::vector<float> out(input.size());
        for (size_t pos = 0; pos < input.size(); pos += 512) {
            const int n = int(std::min<size_t>(512, input.size() - pos));
            float* ins[2] = {const_cast<float*>(input.data()) + pos, const_cast<float*>(input.data()) + pos};
            float* outs[2] = {out.data() + pos, out.data() + pos};
            same->processReplacing(ins, outs, n);
        }
        EXPECT_EQ(same->channelMode, 0);
        EXPECT_EQ(out, expect.left) << program;
        EXPECT_TRUE(std::all_of(same->ringR, same->ringR + pvocsmear::kRingSize, [](float v) { return v == 0.0f; }));
        for (const SmearVoice& v : same->voice)
            ASSERT_TRUE(std::all_of(v.pvoc[1].outputBuffer, v.pvoc[1].outputBuffer + pvocsmear::kMaxFFTSize,
                                    [](float x) { return x == 0.0f; }));
    }
}

TEST_P(SmearBuild, TwoInstancesFedAlikeAreBitIdentical) {
    const auto left = testsignals::noise(5 * 44100, 3), right = testsignals::noise(5 * 44100, 4);
    for (int program : {0, 8, 9, 13}) {
        auto a = make(GetParam()), b = make(GetParam());
        a->setProgram(program);
        b->setProgram(program);
        const Stereo x = run(*a, left, right, 333), y = run(*b, left, right, 333);
        EXPECT_EQ(x.left, y.left) << program;
        EXPECT_EQ(x.right, y.right) << program;
        EXPECT_NE(x.left, x.right) << program;  // the channels are processed apart
    }
}

TEST_P(SmearBuild, AccumulatingProcessAddsTheReplacingOutput) {
    const auto left = testsignals::noise(3 * 44100, 5), right = testsignals::noise(3 * 44100, 6);
    for (int program : {0, 1}) {
        auto a = make(GetParam()), b = make(GetParam());
        a->setProgram(program);
        b->setProgram(program);
        const Stereo replaced = run(*a, left, right, 10000);  // blocks longer than the scratch pieces
        const Stereo added = run(*b, left, right, 10000, false);
        // run() hands process() zeroed outputs, so the sums equal the replacing output.
        EXPECT_EQ(replaced.left, added.left) << program;
        EXPECT_EQ(replaced.right, added.right) << program;
    }
}

// ---- scheduler ---------------------------------------------------------------------------------

TEST_P(SmearBuild, SchedulerStartsVoicesInTurnOnePeriodApart) {
    auto fx = make(GetParam());
    // Phase-vocoder mode keeps each voice's start time (grains overwrite it).
    apply(*fx, {0.25f, 0.5f, 1.0f, 0.5f, 0.2f, 0.0f, 0.34f});  // 1 Hz, 4 voices, ratio ~0.316
    std::vector<std::pair<int, int64_t>> starts;
    const std::vector<float> block(100, 0.1f);
    int last = fx->currentVoice;
    for (int b = 0; b < 6 * 441; ++b) {
        run(*fx, block, {}, 100);
        if (fx->currentVoice != last) {
            last = fx->currentVoice;
            starts.emplace_back(last, fx->voice[last].triggerTime);
        }
    }
    // The start samples follow the float phase, which steps by rateHz / fs.
    std::vector<int64_t> expected;
    float phase = 0.0f;
    int current = 0;
    for (int64_t t = 0; expected.size() < 5; ++t) {
        while (phase >= 4.0f) phase -= 4.0f;
        if (int(phase) != current) current = int(phase), expected.push_back(t);
        phase += 1.0f / 44100.0f;
    }
    ASSERT_EQ(starts.size(), 5u);
    const int order[] = {1, 2, 3, 0, 1};
    for (size_t k = 0; k < starts.size(); ++k) {
        EXPECT_EQ(starts[k].first, order[k]);
        EXPECT_EQ(starts[k].second, expected[k]) << k;
        EXPECT_NEAR(double(starts[k].second), 44100.0 * double(k + 1), 0.01 * 44100.0 * double(k + 1));
    }
    // A capture starts N samples before the trigger and lasts numVoices x ratio periods.
    const SmearVoice& v = fx->voice[1];
    EXPECT_EQ(v.captureStart, int32_t(starts[4].second & (pvocsmear::kRingSize - 1)) - fx->fftSize);
    const int h = fx->fftSize >> 3;
    const float ratio = float(int(float(std::pow(10.0, -0.5)) * float(h))) / float(h);
    EXPECT_EQ(fx->timeRatio, ratio);
    EXPECT_EQ(v.captureEnd, int(float(v.captureStart) + 4.0f * ratio * fx->periodSamples));
}

TEST_P(SmearBuild, CaptureLengthIsLimitedToHalfTheVoices) {
    auto fx = make(GetParam());
    apply(*fx, {0.0f, 0.5f, 0.0f, 0.5f, 0.2f, 0.0f, 0.34f});  // no stretch, 4 voices, granular
    run(*fx, std::vector<float>(50000, 0.1f), {}, 1000);
    const SmearVoice& v = fx->voice[1];
    EXPECT_EQ(fx->captureLength, 2.0f);
    EXPECT_NEAR(double(v.captureEnd - v.captureStart), 2.0 * 44100.0, 2.0);
}

// ---- voice engines ----------------------------------------------------------------------------

TEST_P(SmearBuild, AToneKeepsItsPitchThroughBothEngines) {
    // Stretch 0.45 at 4096 points: analysis hop 64 of 512, a whole ratio of 8,
    // so the scaled phase advance of every bin is the tone's own.
    const std::vector<float> tone = sine(6 * 44100, 1000.0);
    for (float type : {0.0f, 1.0f}) {
        auto fx = make(GetParam());
        apply(*fx, {0.45f, 0.8f, type, 0.5f, 0.4f, 0.4f, 0.34f});
        const Stereo out = run(*fx, tone, {}, 512);
        if (type == 1.0f) {
            EXPECT_EQ(fx->analysisHop, 64);
        }
        const size_t from = 3 * 44100, n = 32768;
        double best = 0, bestHz = 0;
        for (double hz = 900; hz <= 1100; hz += 2) {
            const double m = magnitudeAt(out.left, from, n, hz);
            if (m > best) best = m, bestHz = hz;
        }
        EXPECT_NEAR(bestHz, 1000.0, 4.0) << "type " << type;
        EXPECT_GT(best, 100.0) << "type " << type;
        for (double other : {500.0, 2000.0, 1500.0})
            EXPECT_LT(magnitudeAt(out.left, from, n, other), 0.02 * best) << "type " << type << " at " << other;
    }
}

TEST_P(SmearBuild, GrainJitterFollowsTheGeneratorFromItsSeed) {
    auto fx = make(GetParam());
    EXPECT_EQ(fx->randomSeed, 12345678u);
    apply(*fx, {0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f});  // granular, 2 voices, full shimmer
    run(*fx, std::vector<float>(1000, 0.1f), {}, 1000);  // one grain per voice so far
    const float a = float(std::pow(10.0, -1.5) * 44100.0);
    const float b = a * 0.125f;
    // Both voices wait one spacing from time 0; voice 0 draws first.
    const int64_t t0 = int64_t(std::floor(b)) + 1;
    uint32_t state = 12345678u;
    for (int j = 0; j < 2; ++j) {
        state = lcg(state);
        const double jitter = double(float(state)) * double(b) * 1.0 * (1.0 / 4294967296.0);
        const SmearGrain& g = fx->voice[j].grains[0][0];
        EXPECT_EQ(g.start, float(double(t0) + jitter)) << j;
        EXPECT_EQ(g.end, a + g.start);
        EXPECT_EQ(fx->voice[j].grains[1][0].start, g.start);  // both channels together
    }
    // A fresh generator's first values.
    auto fresh = make(GetParam());
    EXPECT_EQ(fresh->randomULong(), lcg(12345678u));
    EXPECT_EQ(fresh->randomULong(), lcg(lcg(12345678u)));
}

// ---- tempo lock ---------------------------------------------------------------------------------

TEST_P(SmearBuild, TempoLockTable) {
    struct Case {
        double tempo;
        VstInt32 flags;
        float lock;
        double hz;  // 0: the rate stays at 1 Hz
    };
    const Case cases[] = {
        {120, kVstTempoValid, 1.0f, 2.0},  {60, kVstTempoValid, 1.0f, 1.0},  {90, kVstTempoValid, 1.0f, 1.5},
        {300, kVstTempoValid, 1.0f, 5.0},  {120, kVstTempoValid, 0.5f, 0},   {120, 0, 1.0f, 0},
        {0, kVstTempoValid, 1.0f, 0},      {-60, kVstTempoValid, 1.0f, 0},   {kNaN, kVstTempoValid, 1.0f, 0},
        {kInf, kVstTempoValid, 1.0f, 0},
    };
    for (const Case& c : cases) {
        auto fx = make(GetParam(), timeHost);
        set(*fx, pvocsmear::kTempolock, c.lock);
        if (GetParam() == Build::rtas)
            fx->hostTempo = (c.flags & kVstTempoValid) ? float(c.tempo) : 0.0f;
        else
            setHostTempo(c.tempo, c.flags);
        run(*fx, std::vector<float>(512, 0.0f), {});
        const double expect = c.hz == 0 ? 1.0 : c.hz;
        EXPECT_NEAR(fx->rateHz, expect, 1e-4 * expect) << "tempo " << c.tempo << " flags " << c.flags;
        EXPECT_NEAR(fx->periodSamples, 44100.0 / expect, 0.01 * 44100.0 / expect);
        if (c.hz != 0) {
            EXPECT_EQ(fx->programs[0].rate, fx->rate);  // the lock sets the parameter
        } else {
            EXPECT_EQ(fx->rate, 0.5f);
        }
    }
    if (GetParam() == Build::vst) {  // no time information at all
        auto fx = make(GetParam(), timeHost);
        set(*fx, pvocsmear::kTempolock, 1.0f);
        gProvideTime = false;
        run(*fx, std::vector<float>(512, 0.0f), {});
        EXPECT_EQ(fx->rate, 0.5f);
        gProvideTime = true;
    }
}

TEST(SmearRtas, RecomputesRateDependentValuesWhenTheRateChanges) {
    // The adapter writes the rate before every block; resume runs only in the constructor.
    struct Run {
        float rate;
        int fade;
        double period;
    };
    const Run runs[] = {{96000, 2400, 48000}, {44100, 1102, 22050}, {48000, 1200, 24000}, {96000, 2400, 48000}};
    auto fx = make(Build::rtas);
    set(*fx, pvocsmear::kTempolock, 1.0f);
    set(*fx, pvocsmear::kType, 1.0f);
    fx->hostTempo = 120.0f;
    for (const Run& r : runs) {
        fx->setSampleRate(r.rate);
        std::vector<int64_t> starts;
        int last = fx->currentVoice;
        for (int b = 0; b < int(3.2 * r.rate) / 256; ++b) {
            run(*fx, std::vector<float>(256, 0.1f), {}, 256);
            if (fx->currentVoice != last) {
                last = fx->currentVoice;
                starts.push_back(fx->voice[last].triggerTime);
            }
        }
        EXPECT_EQ(fx->fs, r.rate);
        EXPECT_EQ(fx->fadeLength, r.fade);
        EXPECT_NEAR(fx->rateHz, 2.0, 1e-4) << r.rate;  // 120 bpm: 2 Hz at every rate
        EXPECT_NEAR(fx->periodSamples, r.period, 0.01 * r.period) << r.rate;
        ASSERT_GE(starts.size(), 3u) << r.rate;
        for (size_t k = 1; k < starts.size(); ++k)
            // The float scheduler phase rounds each step of 2/rate: within 1.5 %.
            EXPECT_NEAR(double(starts[k] - starts[k - 1]), r.period, 0.015 * r.period) << r.rate << " start " << k;
    }
}

// ---- long sessions ----------------------------------------------------------------------------

// The granular engine exactly as defined with float grain times and a 32-bit
// clock, for one mono voice set whose voices are never restarted.
struct ReferenceGrains {
    struct Grain {
        float start = 0, length = 0, end = 0, windowStep = 0, readPosition = 0, step = 1;
        bool active = false;
    };
    struct Voice {
        int32_t readPosition = 0;
        int32_t triggerTime = 0;
        Grain grains[8];
    };
    std::vector<Voice> voices;
    uint32_t seed = 12345678u;
    const float* ring;
    int32_t clock;

    float sample(float a, float b, float shimmer, float ratio, float gain, float twoPi) {
        const int32_t t = clock;
        float out = 0;
        for (Voice& v : voices) {
            if (float(v.triggerTime) + b < float(t)) {
                for (Grain& g : v.grains) {
                    if (g.active) {
                        if (g.end <= float(t)) g.active = false;
                        continue;
                    }
                    v.triggerTime = t;
                    seed = lcg(seed);
                    const double jitter = double(float(seed)) * double(b) * double(shimmer) * (1.0 / 4294967296.0);
                    g.active = true;
                    g.start = float(double(t) + jitter);
                    g.length = a;
                    g.end = a + g.start;
                    g.windowStep = 1.0f / a;
                    g.readPosition = float(v.readPosition);
                    g.step = 1.0f;
                    v.readPosition = int32_t(float(v.readPosition) + b * ratio);
                    break;
                }
            }
            float sum = 0;
            for (Grain& g : v.grains) {
                if (!g.active || !(g.start <= float(t))) continue;
                const float y = ring[int(g.readPosition) & (pvocsmear::kRingSize - 1)];
                const double w = 0.5 - 0.5 * std::cos(double((float(t) - g.start) * twoPi * g.windowStep));
                sum = float(double(sum) + double(y) * w * 0.5);
                g.readPosition += g.step;
            }
            out += sum * gain;
        }
        clock = t + 1;
        return out;
    }
};

TEST_P(SmearBuild, GrainTimesMatchTheFloatArithmeticUpTo2To24) {
    // Started shortly before 2^24 with fractional jitter on every grain start;
    // 0.25 Hz keeps the scheduler from restarting a voice within the run.
    const int before = 150000, after = 2000;
    const std::vector<float> input = testsignals::noise(size_t(before + after), 7);
    auto fx = make(GetParam());
    apply(*fx, {0.3f, 0.5f, 0.0f, 0.0f, 0.1f, 0.7f, 0.0f});
    fx->sampleClock = (int64_t(1) << 24) - before;
    const Stereo out = run(*fx, input, {}, 4096);

    ReferenceGrains ref;
    ref.voices.resize(2);
    ref.ring = input.data();  // the run stays within the ring, written from position 0
    ref.clock = (1 << 24) - before;
    const float a = float(std::pow(10.0, 2.0 * double(0.1f) - 1.5) * 44100.0);
    const float ratio = float(std::pow(10.0, -2.0 * double(0.3f)));
    for (int i = 0; i < before + 1; ++i) {  // up to and including clock 2^24
        const float expect = ref.sample(a, a * 0.125f, 0.7f, ratio, std::sqrt(0.5f), fx->twoPi);
        ASSERT_EQ(out.left[size_t(i)], expect) << "clock 2^24 - " << before - i;
    }
    EXPECT_EQ(fx->grainEpoch, int64_t(1) << 23);  // moved once the clock passed 2^24
}

// Starts a session at `clock`, as if the voices had just been started there.
Stereo sessionAt(Build build, int64_t clock, const Settings& s, const std::vector<float>& input) {
    auto fx = make(build);
    apply(*fx, s);
    fx->sampleClock = clock;
    for (SmearVoice& v : fx->voice) v.triggerTime = clock;
    return run(*fx, input, input, 1000);
}

TEST_P(SmearBuild, GrainTimingDoesNotDriftWithTheSessionTime) {
    // Past 2^24 the grain times keep the precision they had just below it, for
    // ever: a session sounds exactly like one 2^23 x k samples earlier. This
    // one starts before 2^24 and crosses it; the others start past the 32-bit
    // wrap and far beyond.
    const std::vector<float> input = testsignals::noise(120000, 8);
    const Settings s = {0.2f, 0.5f, 0.0f, 0.0f, 0.3f, 0.5f, 0.2f};
    const int64_t start = (int64_t(1) << 24) - 60000;
    const Stereo expect = sessionAt(GetParam(), start, s, input);
    for (int64_t later : {start + (int64_t(1) << 31), start + (int64_t(1) << 33) + 3 * (int64_t(1) << 23)}) {
        const Stereo got = sessionAt(GetParam(), later, s, input);
        EXPECT_EQ(got.left, expect.left) << "clock " << later;
        EXPECT_EQ(got.right, expect.right) << "clock " << later;
    }
}

TEST_P(SmearBuild, LongRunPastTheRingAnd2To24KeepsGrainSpacing) {
    // Over 2^24 samples of noise in large blocks (far past the ring), mono,
    // without jitter: late in the session the grains start with the same
    // spacings as early on, at exactly the sample of their start.
    auto fx = make(GetParam());
    apply(*fx, {0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    auto gaps = [&] {
        std::vector<int64_t> seen;
        int64_t last = fx->voice[0].triggerTime;
        int32_t capture = fx->voice[0].captureStart;
        const std::vector<float> one(1, 0.2f);
        for (int i = 0; i < 4000; ++i) {
            run(*fx, one, {}, 1);
            const SmearVoice& v = fx->voice[0];
            if (v.triggerTime != last && v.captureStart == capture) seen.push_back(v.triggerTime - last);
            last = v.triggerTime;
            capture = v.captureStart;
        }
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        return seen;
    };
    const std::vector<float> big = testsignals::noise(1 << 20, 9);
    run(*fx, big, {}, 1 << 20);
    const std::vector<int64_t> early = gaps();
    while (fx->sampleClock < (int64_t(1) << 24) + (1 << 21)) run(*fx, big, {}, 1 << 20);
    const std::vector<int64_t> late = gaps();
    ASSERT_FALSE(late.empty());
    EXPECT_TRUE(std::includes(early.begin(), early.end(), late.begin(), late.end()));
    EXPECT_LE(late.size(), 2u);
    EXPECT_GT(fx->grainEpoch, 0);
    // The latest grain started at its trigger sample, to the sample.
    const SmearVoice& v = fx->voice[0];
    bool found = false;
    for (const SmearGrain& g : v.grains[0])
        if (g.active && int64_t(g.start) + fx->grainEpoch == v.triggerTime) found = true;
    EXPECT_TRUE(found);
}

// ---- frames computed ahead -------------------------------------------------------------------------

// What happens before one block of a scripted session, and the block.
struct Step {
    int frames = 512;
    bool mono = false, accumulate = false;
    std::vector<std::pair<int, float>> parameters;  // engine index, value
    std::vector<std::pair<int, int>> controllers;   // MIDI controller, value
    double tempo = 0.0;                             // host tempo, when above 0
    float sampleRate = 0.0f;                        // a new sample rate, when above 0
    int bypass = -1;                                // 0 off, 1 on
    float window = -1.0f;                           // windowSelector, when 0 or above
};

// A session: its settings and, for each block (the block-th, from sample `at`
// on), what comes before it.
struct AheadSession {
    const char* name;
    Settings settings;
    double seconds;
    void (*plan)(Step& step, int block, int64_t at, std::mt19937& random);
};

float uniform(std::mt19937& random) { return float(random() % 1001) / 1000.0f; }

const AheadSession kAheadSessions[] = {
    // 2048 points, 8 voices restarting four times a second, blocks of 1 to 700 samples.
    {"random blocks", {0.6f, 0.75f, 1.0f, 1.0f, 0.2f, 0.4f, 1.0f}, 4.0,
     [](Step& step, int, int64_t, std::mt19937& random) { step.frames = 1 + int(random() % 700); }},
    // stretch, voices, size and rate automated at random moments.
    {"parameter changes", {0.3f, 0.75f, 1.0f, 0.9f, 0.2f, 0.4f, 0.6f}, 5.0,
     [](Step& step, int, int64_t, std::mt19937& random) {
         step.frames = 32 + int(random() % 300);
         if (random() % 12 != 0) return;
         const int which[] = {pvocsmear::kStretch, pvocsmear::kVoices, pvocsmear::kPvocbands, pvocsmear::kRate};
         const int param = which[random() % 4];
         const float v = uniform(random);
         step.parameters.push_back({param, param == pvocsmear::kPvocbands ? 0.3f + 0.5f * v : v});
     }},
    // The same through MIDI controllers (stretch, rate, size, voices).
    {"midi controllers", {0.3f, 0.7f, 1.0f, 0.9f, 0.2f, 0.4f, 0.6f}, 5.0,
     [](Step& step, int, int64_t, std::mt19937& random) {
         step.frames = 64 + int(random() % 200);
         if (random() % 10 != 0) return;
         const int controllers[] = {1, 12, 13, 16};
         const int cc = controllers[random() % 4];
         step.controllers.push_back({cc, cc == 13 ? 40 + int(random() % 63) : int(random() % 128)});
     }},
    // Tempo lock with a host tempo that changes (the rate, and with it the restarts, follow).
    {"tempo changes", {0.5f, 0.75f, 1.0f, 0.5f, 0.2f, 0.4f, 1.0f}, 5.0,
     [](Step& step, int, int64_t at, std::mt19937& random) {
         step.frames = 1 + int(random() % 500);
         if (at == 0) step.parameters.push_back({pvocsmear::kTempolock, 1.0f});
         step.tempo = 100.0 + 10.0 * double((at / 20000) % 15);
     }},
    // Mode, bypass, mono, accumulating blocks and sample-rate changes.
    {"modes and layouts", {0.4f, 0.7f, 1.0f, 1.0f, 0.1f, 0.4f, 0.8f}, 5.0,
     [](Step& step, int, int64_t, std::mt19937& random) {
         step.frames = 16 + int(random() % 900);
         step.mono = random() % 9 == 0;
         step.accumulate = random() % 4 == 0;
         if (random() % 15 == 0) step.parameters.push_back({pvocsmear::kType, random() % 3 ? 1.0f : 0.0f});
         if (random() % 20 == 0) step.bypass = int(random() % 2);
         if (random() % 40 == 0) step.sampleRate = random() % 2 ? 48000.0f : 44100.0f;
     }},
    // Other windows, between hops.
    {"window changes", {0.4f, 0.7f, 1.0f, 1.0f, 0.1f, 0.4f, 0.8f}, 2.0,
     [](Step& step, int block, int64_t, std::mt19937& random) {
         step.frames = 16 + int(random() % 200);
         if (block % 150 == 149) step.window = float(random() % 4) * 0.25f + 0.1f;
     }},
    // 64 points at 1/8 speed, 8 voices restarting every 32 s: the voices fall
    // more than the ring behind its write point and read newer input.
    {"past the ring", {1.0f, 0.2f, 1.0f, 0.0f, 0.2f, 0.4f, 1.0f}, 14.0,
     [](Step& step, int, int64_t, std::mt19937& random) { step.frames = 5 + int(random() % 6); }},
};

void play(pvocsmear& fx, const Step& step, const float* inL, const float* inR, float* outL, float* outR) {
    for (auto [param, value] : step.parameters) set(fx, param, value);
    for (auto [cc, value] : step.controllers) {
        OneEvent midi(0xB0, (unsigned char)cc, (unsigned char)value);
        fx.processEvents(&midi.list);
    }
    if (step.tempo > 0.0) {
        setHostTempo(step.tempo);
        fx.hostTempo = float(step.tempo);
    }
    if (step.sampleRate > 0.0f) {
        fx.setSampleRate(step.sampleRate);
        if (fx.build() == Build::vst) fx.resume();  // a VST host resumes after a rate change
    }
    if (step.bypass >= 0) fx.setBypass(step.bypass == 1);
    if (step.window >= 0.0f) fx.windowSelector = step.window;
    float* ins[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
    float* outs[2] = {outL, step.mono ? nullptr : outR};
    std::fill(outL, outL + step.frames, 0.25f);
    std::fill(outR, outR + step.frames, 0.25f);
    if (step.accumulate)
        fx.process(ins, outs, step.frames);
    else
        fx.processReplacing(ins, outs, step.frames);
}

TEST_P(SmearBuild, FramesComputedAheadGiveTheOnTimeOutput) {
    const auto left = testsignals::noise(1 << 20, 41), right = testsignals::noise(1 << 20, 42);
    for (const AheadSession& session : kAheadSessions) {
        auto ahead = make(GetParam(), timeHost), onTime = make(GetParam(), timeHost);
        TestAccess::computeAhead(*onTime) = false;
        apply(*ahead, session.settings);
        apply(*onTime, session.settings);
        lockstep::expectSameBlocks<Step>(*ahead, *onTime, session.name, session.seconds, kRate, 43, left, right, 4096,
                                         session.plan, [](auto& fx, const Step& step, const float* inL, const float* inR,
                                                          float* outL, float* outR) { play(fx, step, inL, inR, outL, outR); });
        if (HasFatalFailure()) return;
        // Both ways ran: frames came from those computed ahead, and the
        // session's changes (or blocks holding several hops) had others
        // computed at their hop.
        const TestAccess::AheadCounts& counts = TestAccess::aheadCounts(*ahead);
        EXPECT_EQ(counts.taken + counts.onTime, TestAccess::aheadCounts(*onTime).onTime) << session.name;
        EXPECT_EQ(TestAccess::aheadCounts(*onTime).taken, 0) << session.name;
        EXPECT_GT(counts.taken, 0) << session.name;
        EXPECT_GT(counts.onTime, 0) << session.name;
    }
}

// 16384 points and 8 voices at the largest stretch (the costliest program) in
// blocks of 128: a hop's 16 channel frames are spread over its 16 blocks, and
// only a voice restarted after its frames were computed has any computed at
// its hop.
TEST_P(SmearBuild, AHopsFramesAreSpreadOverTheBlocksBeforeIt) {
    auto fx = make(GetParam());
    fx->setProgram(3);  // "Pvoc Smear Slow Build"
    const auto left = testsignals::noise(1 << 20, 44), right = testsignals::noise(1 << 20, 45);
    std::vector<float> outL(128), outR(128);
    auto block = [&](int64_t at) {
        const int64_t from = at % (1 << 20);
        float* ins[2] = {const_cast<float*>(left.data()) + from, const_cast<float*>(right.data()) + from};
        float* outs[2] = {outL.data(), outR.data()};
        fx->processReplacing(ins, outs, 128);
    };
    int64_t at = 0;
    for (; at < 4 * 44100; at += 128) block(at);  // sizes settled, every voice started
    ASSERT_EQ(fx->fftSize, 16384);
    ASSERT_EQ(fx->numVoices, 8);
    TestAccess::aheadCounts(*fx) = {};
    int restarts = 0;
    int32_t starts[pvocsmear::kMaxVoices];
    for (int j = 0; j < pvocsmear::kMaxVoices; ++j) starts[j] = fx->voice[j].captureStart;
    for (; at < 10 * 44100; at += 128) {
        block(at);
        for (int j = 0; j < pvocsmear::kMaxVoices; ++j)
            if (fx->voice[j].captureStart != starts[j]) starts[j] = fx->voice[j].captureStart, ++restarts;
    }
    EXPECT_GE(restarts, 5);  // one a second
    EXPECT_EQ(TestAccess::aheadCounts(*fx).mostInOneBlock, 2);  // a restarted voice's two channels, the block after
    EXPECT_LE(TestAccess::aheadCounts(*fx).onTime, 2 * restarts);
    EXPECT_GE(TestAccess::aheadCounts(*fx).taken, 16 * (6 * 44100 / 2048) - 2 * restarts);
}

// 64 points, an analysis hop of 5 against a synthesis hop of 8, eight voices
// and a voice restarted 60 times a second (tempo-locked at 3600 bpm), in
// random blocks of 1 to 300 frames for 60 s. A hop's new samples wrap around
// the end of the voice's input ring at every offset in turn, and a voice
// restarted in the block of its hop reads other samples than its frame
// computed ahead read; its first sample is silent under the capture's fade-in,
// as was the sample past the end of its last capture, so only the part after
// the wrap tells them apart when the wrap leaves one sample before it. A frame
// computed ahead is taken only when both parts are the samples it read: the
// output is the on-time output. (One build: the two differ in nothing this
// reaches, and the session is long.)
TEST(SmearWrappedHop, AFrameComputedAheadComparesBothPartsOfAWrappedHop) {
    auto ahead = make(Build::vst, timeHost), onTime = make(Build::vst, timeHost);
    TestAccess::computeAhead(*onTime) = false;
    const Settings wrapped = {0.08f, 0.25f, 1.0f, 0.5f, 0.2f, 0.4f, 1.0f};
    for (pvocsmear* fx : {ahead.get(), onTime.get()}) {
        apply(*fx, wrapped);
        set(*fx, pvocsmear::kTempolock, 1.0f);
    }
    setHostTempo(3600.0);
    const auto left = testsignals::noise(1 << 20, 48), right = testsignals::noise(1 << 20, 49);
    auto plan = [](Step& step, int, int64_t, std::mt19937& random) { step.frames = 1 + int(random() % 300); };
    lockstep::expectSameBlocks<Step>(*ahead, *onTime, "wrapped hops", 60.0, kRate, 50, left, right, 300, plan,
                                     [](auto& fx, const Step& step, const float* inL, const float* inR, float* outL,
                                        float* outR) { play(fx, step, inL, inR, outL, outR); });
    ASSERT_EQ(ahead->fftSize, 64);
    ASSERT_EQ(ahead->analysisHop, 5);
    ASSERT_EQ(ahead->synthesisHop, 8);
    ASSERT_EQ(ahead->numVoices, 8);
    EXPECT_GT(ahead->rateHz, 59.0f);
    // Each block's first hop of each voice channel took its frame computed
    // ahead (the later hops of a block have theirs computed at the hop).
    EXPECT_GT(TestAccess::aheadCounts(*ahead).taken, 200000);
}

// The stretch moving in every block of 64 frames (2048 points, 8 voices, a
// hop of 4 blocks), 2 s of it, then 1 s at rest, ahead against on time block
// by block: every frame depends on the analysis hop the stretch gives, so
// none is computed ahead while it keeps changing and next to none is thrown
// away; once it rests, frames are computed ahead again.
TEST_P(SmearBuild, FramesComputedAheadAreNotThrownAwayWhileTheStretchKeepsChanging) {
    auto fx = make(GetParam()), onTime = make(GetParam());
    TestAccess::computeAhead(*onTime) = false;
    for (pvocsmear* f : {fx.get(), onTime.get()}) apply(*f, {0.3f, 0.7f, 1.0f, 1.0f, 0.2f, 0.4f, 1.0f});
    const auto left = testsignals::noise(1 << 18, 46), right = testsignals::noise(1 << 18, 47);
    std::vector<float> aL(64), aR(64), bL(64), bR(64);
    int64_t at = 0;
    auto play = [&](bool change) {
        const size_t from = size_t(at % (1 << 17));
        float* ins[2] = {const_cast<float*>(left.data()) + from, const_cast<float*>(right.data()) + from};
        for (pvocsmear* f : {fx.get(), onTime.get()}) {
            if (change) set(*f, pvocsmear::kStretch, 0.3f + 0.002f * float(at / 64 % 20));
            float* outs[2] = {f == fx.get() ? aL.data() : bL.data(), f == fx.get() ? aR.data() : bR.data()};
            f->processReplacing(ins, outs, 64);
        }
        at += 64;
        return aL == bL && aR == bR;
    };
    while (at < 44100) ASSERT_TRUE(play(false)) << at;
    ASSERT_EQ(fx->fftSize, 2048);
    ASSERT_EQ(fx->numVoices, 8);
    TestAccess::aheadCounts(*fx) = {};
    int changes = 0;
    for (int hop = fx->analysisHop; at < 3 * 44100;) {
        ASSERT_TRUE(play(true)) << at;
        changes += fx->analysisHop != hop;
        hop = fx->analysisHop;
    }
    const TestAccess::AheadCounts moving = TestAccess::aheadCounts(*fx);
    TestAccess::aheadCounts(*fx) = {};
    while (at < 4 * 44100) ASSERT_TRUE(play(false)) << at;
    const TestAccess::AheadCounts resting = TestAccess::aheadCounts(*fx);

    EXPECT_GT(changes, 2 * 44100 / 64 / 2);  // the analysis hop moved in most blocks
    const int64_t frames = moving.taken + moving.onTime;
    EXPECT_GE(moving.onTime, frames - 16);
    // Frames computed ahead and not taken: a block's share when the changes
    // begin, and the next hop's frames computed by the end.
    EXPECT_LE(moving.computed - moving.taken, 8);
    EXPECT_LE(resting.computed - resting.taken, 16);
    EXPECT_GE(resting.taken, resting.taken + resting.onTime - 3 * 16);
}

// A resume restarts the clocks: the stretch moving in every block up to the
// suspend must not hold the frames computed ahead back after the resume (as if
// its last change were still to come), so once the sizes rest the frames are
// computed ahead again within two hops, as in a new instance.
TEST_P(SmearBuild, AResumeAfterAutomationComputesFramesAheadAgain) {
    auto fx = make(GetParam());
    apply(*fx, {0.3f, 0.7f, 1.0f, 1.0f, 0.2f, 0.4f, 1.0f});
    const auto left = testsignals::noise(2 * 44100, 48), right = testsignals::noise(2 * 44100, 49);
    for (size_t at = 0; at + 64 <= left.size(); at += 64) {
        set(*fx, pvocsmear::kStretch, 0.3f + 0.002f * float(at / 64 % 20));
        float* ins[2] = {const_cast<float*>(left.data()) + at, const_cast<float*>(right.data()) + at};
        std::vector<float> l(64), r(64);
        float* outs[2] = {l.data(), r.data()};
        fx->processReplacing(ins, outs, 64);
    }
    fx->suspend();
    fx->resume();
    TestAccess::aheadCounts(*fx) = {};
    run(*fx, left, right, 64);
    const TestAccess::AheadCounts after = TestAccess::aheadCounts(*fx);
    EXPECT_GE(after.taken, after.taken + after.onTime - 3 * 16);
}

// The stretch moved every third hop or so (2048 points, 8 voices, a hop of
// 256), each a lone change, so the sizes stay settled and frames are computed
// ahead again at once. A block that holds hops whose frames computed ahead the
// change threw away redoes them, and may compute nothing ahead besides: in
// blocks as long as a hop that is all 16 of a hop (once 16 redone and 16 of
// the next hop ahead), in blocks of an eighth of a hop some voices' (once 18).
// In no block are more frames computed, at their hops and ahead together, than
// the 16 of one hop, and the output is the on-time output.
TEST_P(SmearBuild, NoBlockComputesMoreThanAHopOfFramesWhileTheSizesChangeNowAndThen) {
    const auto left = testsignals::noise(1 << 18, 50), right = testsignals::noise(1 << 18, 51);
    constexpr int kHop = 256, kHopFrames = 16;
    // Block length, and blocks from one change to the next: in the short
    // blocks 3 hops and a block, so that the change falls at every place in
    // the hop in turn, the hop's own block among them.
    const struct {
        int block, between;
    } rows[] = {{kHop, 3}, {kHop / 8, 25}};
    for (const auto [block, between] : rows) {
        auto ahead = make(GetParam()), onTime = make(GetParam());
        TestAccess::computeAhead(*onTime) = false;
        for (pvocsmear* fx : {ahead.get(), onTime.get()}) apply(*fx, {0.3f, 0.7f, 1.0f, 1.0f, 0.2f, 0.4f, 1.0f});
        int64_t most = 0, changes = 0;
        auto plan = [&](Step& step, int, int64_t at, std::mt19937&) {
            step.frames = block;
            if (at == 0 || at % (between * block) != 0) return;
            step.parameters.push_back({pvocsmear::kStretch, at / (between * block) % 2 ? 0.35f : 0.3f});
            ++changes;
        };
        lockstep::expectSameBlocks<Step>(
            *ahead, *onTime, "a size change every 3 hops", 4.0, kRate, 51, left, right, size_t(block), plan,
            [&](pvocsmear& fx, const Step& step, const float* inL, const float* inR, float* outL, float* outR) {
                const TestAccess::AheadCounts before = TestAccess::aheadCounts(fx);
                play(fx, step, inL, inR, outL, outR);
                const TestAccess::AheadCounts& after = TestAccess::aheadCounts(fx);
                if (&fx == ahead.get())
                    most = std::max(most, after.onTime + after.computed - before.onTime - before.computed);
            });
        if (HasFatalFailure()) return;
        ASSERT_EQ(ahead->synthesisHop, kHop);
        ASSERT_EQ(ahead->numVoices, 8);
        EXPECT_GE(changes, 4 * 44100 / (between * block) - 1) << block;
        EXPECT_LE(most, kHopFrames) << block;
        if (block == kHop) {
            EXPECT_EQ(most, kHopFrames);  // a hop's block computes the hop's own
        } else {
            // Frames computed ahead were taken all along.
            EXPECT_GE(TestAccess::aheadCounts(*ahead).taken, TestAccess::aheadCounts(*ahead).onTime) << block;
        }
    }
}

// ---- hostile input ------------------------------------------------------------------------------

TEST_P(SmearBuild, HostileParameterValuesKeepEverythingInBounds) {
    const float hostile[] = {-1.0f, 2.0f, 1e30f, -1e30f, kNaN, kInf, -kInf, 0.0f, 1.0f, 0.5f};
    std::mt19937 rng(11);
    auto fx = make(GetParam(), timeHost);
    setHostTempo(1e30);
    fx->hostTempo = 1e30f;
    const auto noise = testsignals::noise(3000, 12);
    for (int round = 0; round < 300; ++round) {
        set(*fx, int(rng() % pvocsmear::kNumLive), hostile[rng() % std::size(hostile)]);
        run(*fx, noise, round % 2 ? noise : std::vector<float>{}, 1000);
        ASSERT_GE(fx->numVoices, 2);
        ASSERT_LE(fx->numVoices, 8);
        ASSERT_GE(fx->fftSize, 16);
        ASSERT_LE(fx->fftSize, 16384);
        ASSERT_TRUE(std::isfinite(fx->triggerPhase) && fx->triggerPhase >= 0.0f && fx->triggerPhase < 8.01f);
        ASSERT_TRUE(std::isfinite(fx->periodSamples) && fx->periodSamples >= 1.0f);
        if (fx->appliedType >= 0.5f) {
            ASSERT_GE(fx->analysisHop, 1);
            ASSERT_LE(fx->analysisHop, fx->synthesisHop);
        }
        char text[kTextScratch];
        for (int i = 0; i < fx->getAeffect()->numParams; ++i) {
            fx->getParameterDisplay(i, text);
            ASSERT_LT(std::strlen(text), 24u);
        }
    }
    for (int program : {3, 9}) {
        fx->setProgram(program);
        const Stereo out = run(*fx, testsignals::noise(44100, 13), testsignals::noise(44100, 14), 4096);
        for (size_t i = 0; i < out.left.size(); ++i) ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]));
    }
}

TEST_P(SmearBuild, NonFiniteInputDoesNotPoisonTheOutput) {
    for (int program : {0, 3, 8}) {
        auto fx = make(GetParam());
        fx->setProgram(program);
        std::vector<float> bad(8192);
        for (size_t i = 0; i < bad.size(); ++i) bad[i] = i % 3 == 0 ? kNaN : (i % 3 == 1 ? kInf : -1e38f);
        run(*fx, testsignals::noise(30000, 15), testsignals::noise(30000, 16));
        const Stereo burst = run(*fx, bad, bad);
        const Stereo after = run(*fx, testsignals::noise(10 * 44100, 17), testsignals::noise(10 * 44100, 18), 1024);
        for (size_t i = 0; i < burst.left.size(); ++i) ASSERT_TRUE(std::isfinite(burst.left[i])) << program << ":" << i;
        for (size_t i = 0; i < after.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(after.left[i]) && std::isfinite(after.right[i])) << program << ":" << i;
        for (const SmearVoice& v : fx->voice)
            for (const pvocinfo& info : v.pvoc)
                for (int k = 0; k <= fx->halfSize; ++k) ASSERT_TRUE(std::isfinite(info.sumPhase[k]));
    }
}

// One +Inf, one -Inf and one NaN sample in a steady stereo signal, placed where
// the first voice captures them, so every program replays them within the
// render. The ring keeps them as silence: the output is, to the bit, what the
// same signal with zeros in their place gives, and its level stays that of the
// clean signal's render.
TEST_P(SmearBuild, NonFiniteInputSamplesReplayAsSilence) {
    for (int program = 0; program < pvocsmear::kNumPrograms; ++program) {
        SCOPED_TRACE(program);
        auto fresh = [&] {
            auto fx = make(GetParam());
            fx->setProgram(program);
            return fx;
        };
        // Where the first voice's capture lies: the scheduler is the same in every render.
        int32_t captureStart = 0, captureEnd = 0;
        float timeRatio = 1.0f;
        int fftSize = 0;
        {
            auto probe = fresh();
            const std::vector<float> silence(512, 0.0f);
            for (int block = 0; block < 2000 && probe->voice[1].captureEnd == 0; ++block) run(*probe, silence, silence);
            captureStart = probe->voice[1].captureStart;
            captureEnd = probe->voice[1].captureEnd;
            timeRatio = probe->timeRatio;
            fftSize = probe->fftSize;
        }
        ASSERT_GT(captureEnd - captureStart, 40);
        const size_t at = size_t(captureStart + std::min<int32_t>(1000, (captureEnd - captureStart) / 4));
        // Long enough for the capture to be replayed up to the bad samples and two seconds beyond.
        const size_t length = size_t(captureStart) + size_t(double(at - size_t(captureStart)) / timeRatio) +
                              2 * size_t(fftSize) + 2 * size_t(kRate);
        constexpr float ampL = 0.5f, ampR = 0.35f;
        const std::vector<float> left = sine(length, 330.0, ampL), right = sine(length, 523.0, ampR);
        std::vector<float> badL = left, badR = right, zeroL = left, zeroR = right;
        badL[at] = kInf;
        badR[at + 1] = -kInf;
        badL[at + 2] = kNaN;
        zeroL[at] = zeroR[at + 1] = zeroL[at + 2] = 0.0f;

        auto fx = fresh();
        const Stereo clean = run(*fx, left, right);
        fx = fresh();
        const Stereo bad = run(*fx, badL, badR);
        fx = fresh();
        const Stereo zeroed = run(*fx, zeroL, zeroR);
        // Compared bit by bit, reporting the first sample that differs (-1: none).
        auto firstDifference = [](const std::vector<float>& a, const std::vector<float>& b) -> long {
            for (size_t i = 0; i < a.size(); ++i)
                if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return long(i);
            return a.size() == b.size() ? -1 : long(a.size());
        };
        EXPECT_EQ(firstDifference(bad.left, zeroed.left), -1);
        EXPECT_EQ(firstDifference(bad.right, zeroed.right), -1);

        // The margin is each channel's input amplitude. Three silent samples in
        // place of a sine are a disturbance no larger than the sine itself, and
        // the voices replay a disturbance with no more gain than they give the
        // sine: the worst program here (a phase-vocoder one, whose re-mapping
        // spreads the gap over a frame) moves the peak by about a fifth of this.
        // A non-finite sample kept as a level near full scale or beyond it would
        // show far above the margin.
        auto peak = [](const std::vector<float>& v) {
            float p = 0.0f;
            for (float x : v) p = std::max(p, std::fabs(x));
            return p;
        };
        const float cleanL = peak(clean.left), cleanR = peak(clean.right);
        EXPECT_GT(cleanL, 1e-4f) << "the render must carry the signal";
        EXPECT_GT(cleanR, 1e-4f) << "the render must carry the signal";
        EXPECT_LE(peak(bad.left), cleanL + ampL);
        EXPECT_LE(peak(bad.right), cleanR + ampR);
    }
}

// ---- real-time rules ------------------------------------------------------------------------------

TEST_P(SmearBuild, AudioPathAllocatesLocksAndOpensNothing) {
    if (!rtcheck::available()) GTEST_SKIP() << "the checker needs the plain allocator";
    // The heaviest settings of each engine, with MIDI, tempo and parameter
    // changes arriving while blocks are processed.
    const Settings heaviest[] = {{1.0f, 1.0f, 1.0f, 1.0f, 0.2f, 0.4f, 1.0f},   // 16384 points, 8 voices
                                 {0.0f, 0.8f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f}};  // 8 voices of 3.16 s grains
    for (const Settings& s : heaviest) {
        auto fx = make(GetParam(), timeHost);
        apply(*fx, s);
        set(*fx, pvocsmear::kTempolock, 1.0f);
        setHostTempo(100.0);
        fx->resume();
        std::atomic<bool> stop{false};
        std::thread ui([&] {
            std::mt19937 rng(21);
            char text[kTextScratch];
            while (!stop.load()) {
                const int p = int(rng() % pvocsmear::kNumLive);
                if (p != pvocsmear::kType && p != pvocsmear::kPvocbands && p != pvocsmear::kVoices)
                    set(*fx, p, float(rng() % 1000) / 999.0f);
                fx->getParameterDisplay(p + fx->indexBase(), text);
            }
        });
        const auto left = testsignals::noise(4096, 22), right = testsignals::noise(4096, 23);
        std::vector<float> outL(4096), outR(4096);
        std::mt19937 rng(24);
        AudioThreadCounts counts;
        for (int block = 0; block < 120; ++block) {
            const unsigned char controllers[] = {1, 12, 13, 16, 17, 18};
            // Values near the top: large sizes and many voices.
            OneEvent midi(0xB0, controllers[rng() % 6], (unsigned char)(block % 2 ? 127 : 100 + rng() % 28));
            const int n = block % 3 == 0 ? 4096 : int(rng() % 4096);
            float* ins[2] = {const_cast<float*>(left.data()), const_cast<float*>(right.data())};
            float* outs[2] = {outL.data(), outR.data()};
            counts.measure([&] {
                setHostTempo(60.0 + block);
                fx->hostTempo = float(60 + block);
                if (GetParam() == Build::rtas) fx->setSampleRate(block % 7 == 0 ? 96000.0f : 44100.0f);
                fx->processEvents(&midi.list);
                if (block % 5 == 0)
                    fx->process(ins, outs, n);
                else
                    fx->processReplacing(ins, outs, n);
            });
        }
        stop = true;
        ui.join();
        counts.expectNone(s.type < 0.5f ? "granular" : "pvoc");
    }
}

// The same through each bundle's binary interface, with the offline host's
// transport supplying the tempo and MIDI sent before every block.
class SmearBundle : public ::testing::TestWithParam<const char*> {};

TEST_P(SmearBundle, AudioPathAllocatesLocksAndOpensNothing) {
    if (!rtcheck::available()) GTEST_SKIP() << "the checker needs the plain allocator";
    std::string error;
    auto p = fxhost::Plugin::load(std::string(FX_BUNDLE_DIR) + "/" + GetParam() + ".so", &error);
    ASSERT_TRUE(p) << error;
    p->setSampleRate(48000.0f);
    p->setBlockSize(2048);
    p->open();
    const int base = p->numParams() == pvocsmear::kNumParamsRtas ? 2 : 0;
    for (float type : {1.0f, 0.0f}) {  // the heaviest settings of each engine
        const float values[] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, type, 1.0f, 1.0f};
        for (int i = 0; i < pvocsmear::kNumLive; ++i) p->setParameter(base + i, values[i]);
        p->resume();
        std::atomic<bool> stop{false};
        std::thread ui([&] {
            std::mt19937 rng(31);
            while (!stop.load()) {
                p->setParameter(base + pvocsmear::kGrainshimmer, float(rng() % 100) / 99.0f);
                p->setParameter(base + pvocsmear::kStretch, float(rng() % 100) / 99.0f);
                (void)p->getParameter(base + pvocsmear::kRate);
            }
        });
        const auto left = testsignals::noise(2048, 32), right = testsignals::noise(2048, 33);
        std::vector<float> outL(2048), outR(2048);
        AudioThreadCounts counts;
        for (int block = 0; block < 60; ++block) {
            p->transport.tempo = 70.0 + 3.0 * block;
            std::vector<VstMidiEvent> events(2);
            for (size_t k = 0; k < events.size(); ++k) {
                events[k].type = kVstMidiType;
                events[k].byteSize = sizeof(VstMidiEvent);
                events[k].deltaFrames = int(k) * 100;
                events[k].midiData[0] = char(0xB0);
                events[k].midiData[1] = char(k == 0 ? 13 : 16);  // size and voices, near the top
                events[k].midiData[2] = char(120 + block % 8);
            }
            float* ins[2] = {const_cast<float*>(left.data()), const_cast<float*>(right.data())};
            float* outs[2] = {outL.data(), outR.data()};
            counts.measure([&] {
                p->sendEvents(events);
                p->processBlock(ins, outs, 2048, block % 4 == 0);
            });
        }
        stop = true;
        ui.join();
        // The VST/AU build's tempo lock asks the host; the RTAS build reads the field its adapter writes.
        if (base == 0) {
            EXPECT_GT(p->timeRequests.load(), 0);
        } else {
            EXPECT_EQ(p->timeRequests.load(), 0);
        }
        counts.expectNone(type < 0.5f ? "granular" : "pvoc");
        p->suspend();
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, SmearBundle, ::testing::Values("tidewarp-au", "tidewarp-rtas"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(9);  // "au", "rtas"
                         });

INSTANTIATE_TEST_SUITE_P(Builds, SmearBuild, ::testing::Values(Build::vst, Build::rtas), buildName);

}  // namespace
