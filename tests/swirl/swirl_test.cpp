// swirl: parameters, programs, MIDI and the signal path, over both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "effects/swirl/swirl.h"
#include "platform/fpmode.h"
#include "tests/support/noise.h"

using namespace swirl;

#if defined(__SSE__)
#endif

namespace {

using Build = TarnSwirl::Build;
constexpr float kRate = 48000.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The time information a test host hands out.
VstTimeInfo gTime{};
VstIntPtr testHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterGetTime ? reinterpret_cast<VstIntPtr>(&gTime) : 0;
}
void setHostTempo(double tempo, bool valid = true) {
    gTime = VstTimeInfo{};
    gTime.tempo = tempo;
    gTime.sampleRate = kRate;
    gTime.flags = valid ? kVstTempoValid : 0;
}

// An instance at 48 kHz (or the rate given) with its parameters counted from the build's first.
struct Fx : TarnSwirl {
    explicit Fx(Build b, float rate = kRate) : TarnSwirl(testHost, b) {
        setSampleRate(rate);
        resume();
    }
    void set(int k, float v) { setParameter(base() + k, v); }
    float get(int k) { return getParameter(base() + k); }
    std::string display(int k) {
        char text[kTextScratch] = {};
        getParameterDisplay(base() + k, text);
        return text;
    }
    // Settles every parameter: after one block the smoothed values are the targets;
    // after a second the right LFO position follows the settled "lfo phase".
    void settle() {
        float silence[1] = {0.0f}, out[2] = {};
        float* ins[2] = {silence, silence};
        float* outs[2] = {out, out + 1};
        processReplacing(ins, outs, 1);
        processReplacing(ins, outs, 1);
    }
    void allTaps(float v) {
        for (int k = kStage2; k <= kStage8; ++k) set(k, v);
    }
};

struct Stereo {
    std::vector<float> left, right;
};

// Runs left and right through fx in blocks; separate output buffers.
Stereo run(TarnSwirl& fx, const std::vector<float>& left, const std::vector<float>& right, int block = 512) {
    Stereo out{std::vector<float>(left.size()), std::vector<float>(left.size())};
    for (size_t pos = 0; pos < left.size(); pos += size_t(block)) {
        const int n = int(std::min<size_t>(size_t(block), left.size() - pos));
        float* ins[2] = {const_cast<float*>(left.data()) + pos, const_cast<float*>(right.data()) + pos};
        float* outs[2] = {out.left.data() + pos, out.right.data() + pos};
        fx.processReplacing(ins, outs, n);
    }
    return out;
}

std::vector<float> sine(size_t n, double freq, double amp) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = float(amp * std::sin(2 * M_PI * freq * double(i) / kRate));
    return v;
}

bool allFinite(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

class Swirl : public ::testing::TestWithParam<Build> {};

std::string buildName(const ::testing::TestParamInfo<Build>& info) {
    return info.param == Build::Vst ? "Vst" : "Rtas";
}

// ---- parameters and displays ------------------------------------------------------------

TEST_P(Swirl, DisplayTable) {
    struct Case { int k; float v; const char* text; };
    const Case cases[] = {
        {TarnSwirl::kLfoFreq, 0.0f, "0.01"},       {TarnSwirl::kLfoFreq, 0.5f, "0.32"},
        {TarnSwirl::kLfoFreq, 1.0f, "10.00"},      {TarnSwirl::kFrequency, 0.0f, "20.0 Hz"},
        {TarnSwirl::kFrequency, 0.5f, "200.0 Hz"}, {TarnSwirl::kFrequency, 0.75f, "632.5 Hz"},
        {TarnSwirl::kFrequency, 1.0f, "2.0 kHz"},
        {TarnSwirl::kFrequency, 0.8494806f, "1000.0 Hz"},  // just below 1000: still Hz, rounded up
        {TarnSwirl::kLfoDepth, 0.5f, "50.0"},      {TarnSwirl::kFeedback, 1.0f, "100.0"},
        {TarnSwirl::kLfoShape, 0.3f, "sine"},      {TarnSwirl::kLfoShape, 0.5f, "triangle"},
        {TarnSwirl::kLfoShape, 0.7f, "random"},    {TarnSwirl::kLfoShape, 0.66666657f, "triangle"},
        {TarnSwirl::kLfoShape, 0.6666667f, "random"},  // the float is compared widened to double
        {TarnSwirl::kBandwidth, 0.0f, "3.16"},     {TarnSwirl::kBandwidth, 0.5f, "0.32"},
        {TarnSwirl::kBandwidth, 1.0f, "0.03"},     {TarnSwirl::kLfoPhase, 0.0f, "-180.0"},
        {TarnSwirl::kLfoPhase, 0.25f, "-90.0"},    {TarnSwirl::kLfoPhase, 1.0f, "180.0"},
        {TarnSwirl::kLfoLock, 0.4f, "off"},        {TarnSwirl::kLfoLock, 0.5f, "on"},
        {TarnSwirl::kAutoPhase, 0.333f, "33.3"},   {TarnSwirl::kStage8, 0.9f, "on"},
        {TarnSwirl::kSpare, 0.9f, ""},
        {TarnSwirl::kFrequency, kNaN, "20.0 Hz"},  {TarnSwirl::kLfoDepth, 7.0f, "100.0"},
    };
    for (const Case& c : cases) {
        Fx fx(GetParam());
        fx.set(c.k, c.v);
        EXPECT_EQ(fx.display(c.k), c.text) << "parameter " << c.k << " value " << c.v;
    }
}

TEST_P(Swirl, NamesAndLabelsAndWhatIsNotWritten) {
    Fx fx(GetParam());
    const char* names[] = {"lfo freq", "frequency", "lfo depth", "feedback", "lfo shape", "bandwidth", "lfo phase",
                           "lfo lock", "auto phase", "2 stage", "4 stage", "6 stage", "8 stage", "keep"};
    const char* labels[] = {"Hz", "", "%", "%", "", "%", "\xC2\xBA", "", "%", "keep", "keep", "keep", "keep", "keep"};
    for (int k = 0; k < TarnSwirl::kNumParams; ++k) {
        char name[kTextScratch] = "keep", label[kTextScratch] = "keep";
        fx.getParameterName(fx.base() + k, name);
        fx.getParameterLabel(fx.base() + k, label);
        EXPECT_STREQ(name, names[k]) << k;
        EXPECT_STREQ(label, labels[k]) << k;
    }
    // The degree-like label is the two bytes of U+00BA, not the degree sign.
    char label[kTextScratch] = {};
    fx.getParameterLabel(fx.base() + TarnSwirl::kLfoPhase, label);
    EXPECT_EQ(std::string(label), std::string("\xC2\xBA"));
    // Indices outside the build's parameters write nothing (the RTAS build's 0 and 1 included).
    for (int index : {-1, fx.base() - 1, fx.base() + TarnSwirl::kNumParams, 99}) {
        char name[kTextScratch] = "keep", text[kTextScratch] = "keep", unit[kTextScratch] = "keep";
        fx.getParameterName(index, name);
        fx.getParameterDisplay(index, text);
        fx.getParameterLabel(index, unit);
        EXPECT_STREQ(name, "keep") << index;
        EXPECT_STREQ(text, "keep") << index;
        EXPECT_STREQ(unit, "keep") << index;
    }
    EXPECT_EQ(fx.getNumParams(), GetParam() == Build::Rtas ? 16 : 14);
}

TEST_P(Swirl, TogglesQuantiseTheLiveValueAndShapePicksTheTable) {
    Fx fx(GetParam());
    fx.set(TarnSwirl::kLfoLock, 0.4f);
    EXPECT_EQ(fx.get(TarnSwirl::kLfoLock), 0.0f);
    EXPECT_EQ(fx.display(TarnSwirl::kLfoLock), "off");
    EXPECT_EQ(fx.programs[0].value[TarnSwirl::kLfoLock], 0.4f);
    fx.set(TarnSwirl::kStage6, 0.5f);
    EXPECT_EQ(fx.get(TarnSwirl::kStage6), 1.0f);
    EXPECT_EQ(fx.paramValue[TarnSwirl::kStage6], 1.0f);

    EXPECT_EQ(fx.lfoTable.load(), swirl::sineTable());
    fx.set(TarnSwirl::kLfoShape, 0.5f);
    EXPECT_EQ(fx.lfoTable.load(), swirl::triangleTable());
    fx.set(TarnSwirl::kLfoShape, 0.7f);  // the random ramp keeps the last table
    EXPECT_EQ(fx.lfoTable.load(), swirl::triangleTable());
    fx.set(TarnSwirl::kLfoShape, 0.2f);
    EXPECT_EQ(fx.lfoTable.load(), swirl::sineTable());

    // The RTAS build's spare slots hold what they are given and drive nothing.
    if (GetParam() == Build::Rtas) {
        fx.setParameter(1, 0.3f);
        EXPECT_EQ(fx.getParameter(1), 0.3f);
        EXPECT_EQ(fx.getParameter(0), 0.0f);
    }
}

TEST_P(Swirl, ProgramsNamesAndOrder) {
    struct Recorder : Fx {
        using Fx::Fx;
        void setParameter(VstInt32 index, float value) override {
            order.push_back(index);
            TarnSwirl::setParameter(index, value);
        }
        std::vector<int> order;
    } fx(GetParam());
    char name[kTextScratch];
    for (int p = 0; p < 10; ++p) {
        std::strcpy(name, "keep");
        EXPECT_TRUE(fx.getProgramNameIndexed(0, p, name));
        EXPECT_STREQ(name, "User") << p;
    }
    std::strcpy(name, "keep");
    EXPECT_FALSE(fx.getProgramNameIndexed(0, 10, name));
    EXPECT_FALSE(fx.getProgramNameIndexed(0, -1, name));
    EXPECT_STREQ(name, "keep");

    fx.setProgram(3);
    fx.set(TarnSwirl::kFeedback, 0.75f);
    char init[] = "Init";
    fx.setProgramName(init);
    fx.getProgramName(name);
    EXPECT_STREQ(name, "Init 4");
    fx.getProgramNameIndexed(0, 3, name);
    EXPECT_STREQ(name, "Init");
    char longName[] = "a name much longer than twenty-three";
    fx.setProgramName(longName);
    fx.getProgramName(name);
    EXPECT_EQ(std::string(name), std::string(longName, 23));

    fx.setProgram(0);
    EXPECT_EQ(fx.get(TarnSwirl::kFeedback), 0.0f);
    fx.order.clear();
    fx.setProgram(3);
    std::vector<int> expect;
    for (int k = 0; k < TarnSwirl::kNumParams; ++k) expect.push_back(fx.base() + k);
    EXPECT_EQ(fx.order, expect);
    EXPECT_EQ(fx.get(TarnSwirl::kFeedback), 0.75f);
    for (int bad : {-1, 10, 1 << 30}) {
        fx.setProgram(bad);
        EXPECT_EQ(fx.getProgram(), 3) << bad;
    }
}

TEST_P(Swirl, MidiControllerMap) {
    // Controller -> parameter, the same for both builds once counted from the first parameter.
    const int map[][2] = {{1, 2}, {10, 0}, {11, 3}, {12, 1}, {13, 5}, {14, 4}, {15, 6},
                          {16, 8}, {17, 7}, {18, 9}, {19, 10}, {20, 11}, {21, 12}};
    for (const auto& m : map) {
        Fx fx(GetParam());
        float before[TarnSwirl::kNumParams];
        std::memcpy(before, fx.programs[0].value, sizeof(before));
        VstMidiEvent ev{};
        ev.type = kVstMidiType;
        ev.byteSize = sizeof(ev);
        ev.midiData[0] = char(0xB5);  // any channel
        ev.midiData[1] = char(m[0]);
        ev.midiData[2] = char(127);
        VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&ev);
        EXPECT_EQ(fx.processEvents(&list), 1);
        for (int k = 0; k < TarnSwirl::kNumParams; ++k)
            EXPECT_EQ(fx.programs[0].value[k], k == m[1] ? 0.9921875f : before[k]) << "cc " << m[0] << " param " << k;
    }
    // 64 is exactly one half: it turns "lfo lock" on. Other messages and controllers change nothing.
    Fx fx(GetParam());
    auto send = [&](unsigned char status, unsigned char cc, unsigned char value) {
        VstMidiEvent ev{};
        ev.type = kVstMidiType;
        ev.midiData[0] = char(status);
        ev.midiData[1] = char(cc);
        ev.midiData[2] = char(value);
        VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&ev);
        fx.processEvents(&list);
    };
    send(0xB0, 17, 64);
    EXPECT_EQ(fx.get(TarnSwirl::kLfoLock), 1.0f);
    EXPECT_EQ(fx.programs[0].value[TarnSwirl::kLfoLock], 0.5f);
    send(0xB0, 10, 0xC0);  // the value's top bit is dropped
    EXPECT_EQ(fx.programs[0].value[TarnSwirl::kLfoFreq], 0.5f);
    float before[TarnSwirl::kNumParams];
    std::memcpy(before, fx.programs[0].value, sizeof(before));
    send(0x90, 10, 100);
    send(0xE0, 12, 100);
    send(0xB0, 22, 100);
    send(0xB0, 0x8A, 100);
    send(0xB0, 7, 100);
    EXPECT_EQ(std::memcmp(before, fx.programs[0].value, sizeof(before)), 0);
}

TEST_P(Swirl, IdentityCapabilitiesAndArrangements) {
    Fx fx(GetParam());
    EXPECT_EQ(fx.getAeffect()->uniqueID,
              GetParam() == Build::Rtas ? fourCC('+', 's', 'w', 'y') : fourCC('+', 's', 'w', 'z'));
    EXPECT_EQ(fx.getAeffect()->numInputs, 2);
    EXPECT_EQ(fx.getAeffect()->numOutputs, 2);
    char text[kTextScratch] = {};
    EXPECT_TRUE(fx.getEffectName(text));
    EXPECT_STREQ(text, "+swirl");
    EXPECT_TRUE(fx.getProductString(text));
    EXPECT_STREQ(text, "+swirl");
    EXPECT_TRUE(fx.getVendorString(text));
    EXPECT_STREQ(text, "Murrelet");
    EXPECT_EQ(fx.getVendorVersion(), 1000);
    char a[] = "receiveVstEvents", b[] = "receiveVstMidiEvent", c[] = "bypass", d[] = "receiveVstEventsX";
    EXPECT_EQ(fx.canDo(a), 1);
    EXPECT_EQ(fx.canDo(b), 1);
    EXPECT_EQ(fx.canDo(c), -1);
    EXPECT_EQ(fx.canDo(d), -1);

    struct Case { int in, out, stereoAfter; };
    const Case cases[] = {{2, 2, 1}, {1, 2, 1}, {1, 1, 0}, {2, 1, 0}, {2, 2, 1}};
    for (const Case& k : cases) {
        VstSpeakerArrangement in{}, out{};
        in.numChannels = k.in;
        out.numChannels = k.out;
        EXPECT_TRUE(fx.setSpeakerArrangement(&in, &out));
        EXPECT_TRUE(fx.arrangementSet);
        EXPECT_EQ(fx.stereo, k.stereoAfter) << k.in << " in, " << k.out << " out";
    }
}

// ---- signal path -------------------------------------------------------------------------

TEST_P(Swirl, EveryTapOffGivesTheArctangentOfTheInputBitForBit) {
    Fx fx(GetParam());
    fx.allTaps(0.0f);
    fx.set(TarnSwirl::kFeedback, 1.0f);
    fx.set(TarnSwirl::kAutoPhase, 1.0f);
    fx.set(TarnSwirl::kLfoShape, 0.9f);
    fx.set(TarnSwirl::kLfoDepth, 1.0f);
    const std::vector<float> left = testsignals::noise(20000, 1), right = testsignals::noise(20000, 2);
    const Stereo out = run(fx, left, right, 333);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(out.left[i], std::atan(left[i])) << i;
        ASSERT_EQ(out.right[i], std::atan(right[i])) << i;
    }
}

// Unwrapped phase of one all-pass section with poles r e^{+-j theta} at angular frequency w:
// -2w - 2 arg D(e^jw), D the denominator; it falls from 0 to -2 pi over 0..pi.
double sectionPhase(double r, double theta, double w) {
    return -2 * w - 2 * (std::atan2(r * std::sin(w - theta), 1 - r * std::cos(theta - w)) +
                         std::atan2(r * std::sin(w + theta), 1 - r * std::cos(theta + w)));
}

// The frequency (Hz) where k sections together reach the phase `target`.
double frequencyAtPhase(double r, double theta, int k, double target) {
    double lo = 0.0, hi = M_PI;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        (k * sectionPhase(r, theta, mid) > target ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi) * kRate / (2 * M_PI);
}

// Amplitude of the component at freq in v[from..], by projection over whole samples.
double amplitudeAt(const std::vector<float>& v, size_t from, double freq) {
    double re = 0, im = 0;
    for (size_t i = from; i < v.size(); ++i) {
        const double a = 2 * M_PI * freq * double(i) / kRate;
        re += v[i] * std::cos(a);
        im += v[i] * std::sin(a);
    }
    return 2 * std::hypot(re, im) / double(v.size() - from);
}

TEST_P(Swirl, NotchesOfEachTapSitWhereTheSectionsReachAnOddHalfTurn) {
    // Depth and auto phase 0: the centre frequency stays at 13 F.
    const float fv = 0.25f, bv = 0.5f;
    const double f = std::pow(2.0, double(float(double(fv) * 6.64385628466 + 4.321928)));
    const double fc = 13 * f, bw = std::pow(10.0, double(bv) * -2.0 + 0.5);
    const double r = std::exp(-M_PI * bw * fc / kRate), theta = 2 * M_PI * fc / kRate;
    const int taps[] = {TarnSwirl::kStage2, TarnSwirl::kStage4, TarnSwirl::kStage6, TarnSwirl::kStage8};
    for (int t = 0; t < 4; ++t) {
        const int k = 2 * (t + 1);  // sections before the tap
        for (int j = 0; j < k; ++j) {
            // A notch where k sections give an odd number of half turns (the tap cancels the dry
            // signal), a peak of twice the input where they give whole turns.
            for (bool notch : {true, false}) {
                if (!notch && j == 0) continue;
                const double freq = frequencyAtPhase(r, theta, k, notch ? -(2 * j + 1) * M_PI : -2 * j * M_PI);
                Fx fx(GetParam());
                fx.allTaps(0.0f);
                fx.set(taps[t], 1.0f);
                fx.set(TarnSwirl::kLfoDepth, 0.0f);
                fx.set(TarnSwirl::kFrequency, fv);
                fx.set(TarnSwirl::kBandwidth, bv);
                fx.settle();
                // Small level: the arctangents are linear to 1e-5 there.
                const std::vector<float> in = sine(48000, freq, 0.01);
                const Stereo out = run(fx, in, in, 512);
                const double gain = amplitudeAt(out.left, 24000, freq) / 0.01;
                // Tolerance: float coefficients move a notch by far less than the
                // projection's leakage over half a second (about 1e-3 of the level).
                if (notch)
                    EXPECT_LT(gain, 0.01) << k << " sections, notch " << j << " at " << freq << " Hz";
                else
                    EXPECT_NEAR(gain, 2.0, 0.01) << k << " sections, peak " << j << " at " << freq << " Hz";
            }
        }
    }
}

// Samples between two successive wraps of the left LFO position.
long lfoPeriod(Fx& fx, long limit) {
    std::vector<float> silence(256, 0.0f);
    long count = 0, first = -1;
    float last = fx.lfo.lfoPhaseLeft;
    for (long done = 0; done < limit; done += 256) {
        float out[256], outR[256];
        float* ins[2] = {silence.data(), silence.data()};
        float* outs[2] = {out, outR};
        for (int i = 0; i < 256; ++i) {
            fx.processReplacing(ins, outs, 1);
            ++count;
            const float p = fx.lfo.lfoPhaseLeft;
            if (!(p >= 0.0f && p < float(swirl::lfoTableSize))) return -2;
            if (p < last) {
                if (first >= 0) return count - first;
                first = count;
            }
            last = p;
        }
    }
    return -1;
}

// The position is a float below 2^20: every step rounds by up to 1/32 of an
// entry, which over a cycle of `period` steps of 2^20 / period entries adds up
// to period^2 / 2^25 samples; plus one for the wrap's own sample.
double periodTolerance(long period) { return double(period) * double(period) / 33554432.0 + 1.0; }

TEST_P(Swirl, LfoPeriodFromTheRateAndFromTheTempo) {
    struct Case { float rate; bool lock; double tempo; bool valid; long period; };
    const Case cases[] = {
        {1.0f, false, 120.0, true, 4800},      // 10 Hz
        {0.0f, true, 120.0, true, 96000},      // a cycle lasts tempo / 60 seconds: 0.5 Hz at 120
        {1.0f, true, 90.0, true, 72000},
        {1.0f, true, 120.0, false, 4800},      // no valid tempo: the free rate
        {1.0f, true, 0.0, true, 4800},
        {1.0f, true, -120.0, true, 4800},
        {1.0f, true, double(kNaN), true, 4800},
        {1.0f, true, 0.0005, true, 4800},      // a lock rate above the sample rate
    };
    for (const Case& c : cases) {
        Fx fx(GetParam());
        fx.set(TarnSwirl::kLfoFreq, c.rate);
        fx.set(TarnSwirl::kLfoLock, c.lock ? 1.0f : 0.0f);
        setHostTempo(c.tempo, c.valid);
        if (GetParam() == Build::Rtas) fx.hostTempo = c.valid ? float(c.tempo) : 0.0f;
        fx.settle();
        const long period = lfoPeriod(fx, 3 * c.period);
        EXPECT_NEAR(double(period), double(c.period), periodTolerance(c.period))
            << "rate " << c.rate << " tempo " << c.tempo;
    }
}

TEST(SwirlRtas, TempoAndRateComeOnlyFromItsFields) {
    Fx fx(Build::Rtas);
    setHostTempo(120.0);  // the host's time information is never asked for
    fx.set(TarnSwirl::kLfoLock, 1.0f);
    fx.set(TarnSwirl::kLfoFreq, 1.0f);
    fx.settle();
    EXPECT_EQ(fx.fs, kRate);  // through the VST entry: the host's rate
    EXPECT_NEAR(double(lfoPeriod(fx, 20000)), 4800.0, periodTolerance(4800));  // no tempo written yet: free rate
    fx.hostTempo = 60.0f;
    fx.fs = 24000.0f;
    EXPECT_NEAR(double(lfoPeriod(fx, 80000)), 24000.0, periodTolerance(24000));  // 1 Hz at 24 kHz
    // A sample rate so low that even the free rate exceeds it holds the LFO in the table.
    fx.set(TarnSwirl::kLfoLock, 0.0f);
    fx.fs = 5.0f;
    EXPECT_EQ(lfoPeriod(fx, 10000), -1);
}

TEST_P(Swirl, LfoPhaseHalfMakesBothSidesEqualExceptForTheRandomRamp) {
    const std::vector<float> in = testsignals::noise(30000, 7);
    for (float shape : {0.1f, 0.5f, 0.9f}) {
        Fx fx(GetParam());
        fx.set(TarnSwirl::kLfoShape, shape);
        fx.set(TarnSwirl::kLfoFreq, 1.0f);
        fx.set(TarnSwirl::kLfoDepth, 1.0f);
        fx.allTaps(1.0f);
        fx.settle();
        fx.resume();  // both chains start from the same state
        const Stereo out = run(fx, in, in);
        if (shape < 0.66f) {
            EXPECT_EQ(out.left, out.right) << "shape " << shape;
        } else {
            // Each side draws its own targets, so the two ramps part.
            EXPECT_NE(fx.lfo.lfoLeft, fx.lfo.lfoRight);
            EXPECT_NE(out.left, out.right);
        }
    }
    // At 0 the right side runs half a cycle away: the sine's values are opposite.
    Fx fx(GetParam());
    fx.set(TarnSwirl::kLfoPhase, 0.0f);
    fx.set(TarnSwirl::kLfoDepth, 1.0f);
    fx.set(TarnSwirl::kLfoFreq, 0.8f);
    run(fx, in, in);
    EXPECT_NEAR(fx.lfo.lfoRight, -fx.lfo.lfoLeft, 1e-3);
    EXPECT_GT(std::fabs(fx.lfo.lfoLeft), 1e-3);
}

TEST(SwirlUnits, RandomSourceIsTheLibrarysDefaultSequence) {
    std::srand(1);
    swirl::RandomSource source;
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(source.next(), std::rand()) << i;
}

TEST_P(Swirl, RandomRampRunsInStraightLinesToDrawnTargets) {
    Fx fx(GetParam());
    fx.set(TarnSwirl::kLfoShape, 0.9f);
    fx.set(TarnSwirl::kLfoDepth, 1.0f);
    fx.set(TarnSwirl::kLfoFreq, 1.0f);  // 10 Hz: 4800 samples a segment
    // At every wrap of a side's position that side draws its next target, the
    // left first, from the library's default sequence. (The right position
    // wraps once early, while "lfo phase" is smoothed in from 0.)
    swirl::RandomSource mirror;
    auto target = [&] { return float((double(float(mirror.next()) * 4.656613e-10f) * 2 - 1.0) * 1.0); };
    float targetL = kNaN, targetR = kNaN;
    int checked = 0;
    float in[1] = {0.0f}, out[2];
    float* ins[2] = {in, in};
    float* outs[2] = {out, out + 1};
    for (int i = 0; i < 30000; ++i) {
        const float phaseL = fx.lfo.lfoPhaseLeft, phaseR = fx.lfo.lfoPhaseRight;
        const float before = fx.lfo.lfoLeft, step = fx.lfo.rampStepLeft;
        fx.processReplacing(ins, outs, 1);
        // A straight line: one fixed step per sample (float addition: within an ulp of 1).
        ASSERT_NEAR(fx.lfo.lfoLeft - before, step, 1e-6) << i;
        // A segment that ends here has reached its target, give or take the
        // one-sample rounding of the period (a step is 4e-4 at most).
        if (fx.lfo.lfoPhaseLeft < phaseL) {
            if (!std::isnan(targetL)) {
                EXPECT_NEAR(fx.lfo.lfoLeft, targetL, 1e-3) << i;
                ++checked;
            }
            targetL = target();
        }
        if (fx.lfo.lfoPhaseRight < phaseR) {
            if (!std::isnan(targetR)) {
                EXPECT_NEAR(fx.lfo.lfoRight, targetR, 1e-3) << i;
                ++checked;
            }
            targetR = target();
        }
    }
    EXPECT_GE(checked, 8);
    EXPECT_NE(targetL, targetR);
}

TEST_P(Swirl, RandomRampStaysWithinDepthAcrossRateChanges) {
    // Fast segments interrupted by the slowest rate used to carry the ramp far past
    // its target: the centre frequency went negative and the chain diverged.
    Fx fx(GetParam());
    fx.set(TarnSwirl::kLfoShape, 0.9f);
    fx.set(TarnSwirl::kLfoDepth, 1.0f);
    fx.set(TarnSwirl::kFeedback, 1.0f);
    fx.set(TarnSwirl::kAutoPhase, 0.5f);
    fx.allTaps(1.0f);
    const std::vector<float> left = testsignals::noise(4096, 3), right = testsignals::noise(4096, 4);
    for (int round = 0; round < 120; ++round) {
        fx.set(TarnSwirl::kLfoFreq, round % 3 == 2 ? 0.0f : 1.0f);
        fx.set(TarnSwirl::kLfoDepth, round % 7 == 6 ? 0.2f : 1.0f);
        const Stereo out = run(fx, left, right, 64 + 97 * (round % 5));
        ASSERT_TRUE(allFinite(out.left) && allFinite(out.right)) << "round " << round;
        ASSERT_LE(std::fabs(fx.lfo.lfoLeft), fx.smoothValue[TarnSwirl::kLfoDepth]) << round;
        ASSERT_LE(std::fabs(fx.lfo.lfoRight), fx.smoothValue[TarnSwirl::kLfoDepth]) << round;
        for (const auto& ch : fx.channels)
            for (const auto& s : ch.sections) ASSERT_TRUE(std::isfinite(s.g0) && std::isfinite(s.g1)) << round;
    }
}

TEST_P(Swirl, NonFiniteInputBurstLeavesTheOutputFiniteAfter) {
    Fx fx(GetParam());
    fx.set(TarnSwirl::kAutoPhase, 1.0f);
    fx.set(TarnSwirl::kFeedback, 0.8f);
    fx.allTaps(1.0f);
    run(fx, testsignals::noise(8000, 5), testsignals::noise(8000, 6));
    std::vector<float> bad(3000);
    for (size_t i = 0; i < bad.size(); ++i) bad[i] = i % 4 == 0 ? kNaN : (i % 4 == 1 ? kInf : (i % 4 == 2 ? -kInf : 1e38f));
    run(fx, bad, bad, 300);
    const std::vector<float> clean = testsignals::noise(20000, 8);
    const Stereo out = run(fx, clean, clean);
    EXPECT_TRUE(allFinite(out.left) && allFinite(out.right));
    EXPECT_TRUE(std::isfinite(fx.envelope.envSum));
    // Once the ring holds only clean values its sum is their sum again.
    double sum = 0;
    for (size_t i = clean.size() - 4096; i < clean.size(); ++i) sum += std::fabs(2.0 * clean[i]);
    EXPECT_NEAR(fx.envelope.envSum / sum, 1.0, 1e-3);
}

TEST_P(Swirl, MonoBlocksRunTheLeftChainOnly) {
    Fx fx(GetParam());
    fx.allTaps(1.0f);
    const std::vector<float> in = testsignals::noise(2048, 9);
    std::vector<float> out(in.size(), 0.0f);
    float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
    float* outs[2] = {out.data(), out.data()};  // one buffer for both: mono
    fx.processReplacing(ins, outs, int(in.size()));
    EXPECT_EQ(fx.stereo, 0);
    EXPECT_EQ(fx.channels[1].feedback, 0.0f);
    EXPECT_EQ(fx.lfo.lfoPhaseRight, 0.0f);
    // The envelope follows twice the first input.
    double sum = 0;
    for (float x : in) sum += std::fabs(2.0 * x);
    EXPECT_NEAR(fx.envelope.envSum / sum, 1.0, 1e-4);
    // The same as with no second output at all.
    Fx ref(GetParam());
    ref.allTaps(1.0f);
    std::vector<float> out2(in.size());
    float* outs2[2] = {out2.data(), nullptr};
    ref.processReplacing(ins, outs2, int(in.size()));
    EXPECT_EQ(out, out2);
}

// The effect keeps the SDK's accumulating process, which does nothing: a host
// that calls it finds its buffers exactly as it left them, never garbage.
TEST_P(Swirl, AccumulatingProcessLeavesTheHostBuffersAlone) {
    const std::vector<float> left = testsignals::noise(5000, 10), right = testsignals::noise(5000, 11);
    Fx fx(GetParam());
    Stereo out{std::vector<float>(left.size(), 0.25f), std::vector<float>(left.size(), -0.5f)};
    for (size_t pos = 0; pos < left.size(); pos += 500) {
        float* ins[2] = {const_cast<float*>(left.data()) + pos, const_cast<float*>(right.data()) + pos};
        float* outs[2] = {out.left.data() + pos, out.right.data() + pos};
        fx.process(ins, outs, 500);
    }
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.25f) << i;
        ASSERT_EQ(out.right[i], -0.5f) << i;
    }
}

TEST_P(Swirl, SmoothingEndsEveryBlockOnTheTargets) {
    Fx fx(GetParam());
    fx.set(TarnSwirl::kFeedback, 0.6f);
    fx.set(TarnSwirl::kStage8, 1.0f);
    float* ins[2] = {nullptr, nullptr};
    float* outs[2] = {nullptr, nullptr};
    fx.processReplacing(ins, outs, 0);  // a block of nothing writes nothing and lands on the targets
    EXPECT_EQ(fx.smoothValue[TarnSwirl::kFeedback], 0.6f);
    EXPECT_EQ(fx.smoothValue[TarnSwirl::kStage8], 1.0f);
    // A tap switched off fades out linearly across the next block.
    fx.set(TarnSwirl::kStage8, 0.0f);
    const std::vector<float> in(100, 0.0f);
    std::vector<float> out(100);
    float* ins1[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
    float* outs1[2] = {out.data(), nullptr};
    fx.processReplacing(ins1, outs1, 50);
    EXPECT_FLOAT_EQ(fx.smoothStep[TarnSwirl::kStage8], -1.0f / 50.0f);
    EXPECT_EQ(fx.smoothValue[TarnSwirl::kStage8], 0.0f);
}

// ---- feedback loop ---------------------------------------------------------------------------

// The bundles process in platform::ProcessingMode (flush-to-zero, denormals-are-zero);
// these tests call the effect directly, so they set it themselves.
using FlushDenormals = platform::ProcessingMode;

// True when both chains hold nothing: silence in then gives exact zeros out for good.
bool chainsEmpty(const TarnSwirl& fx) {
    for (const auto& ch : fx.channels) {
        if (ch.feedback != 0.0f) return false;
        for (const auto& s : ch.sections)
            if (s.g0 != 0.0f || s.g1 != 0.0f) return false;
    }
    return true;
}

float peak(const std::vector<float>& v, size_t from) {
    float p = 0.0f;
    for (size_t i = from; i < v.size(); ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

// The mean of v[from..] under a Hann window: a tone of many cycles in the
// stretch leaks next to nothing into it.
double hannMean(const std::vector<float>& v, size_t from) {
    double sum = 0, weights = 0;
    for (size_t i = from; i < v.size(); ++i) {
        const double w = 1 - std::cos(2 * M_PI * double(i - from) / double(v.size() - from));
        sum += w * v[i];
        weights += w;
    }
    return sum / weights;
}

// Noise at the given RMS without DC: the first difference of a white noise that
// repeats every `period` samples, `lead` samples of it and then one whole
// period. That period adds up to exactly zero and holds nothing near DC, which
// the loop (gain (1 + taps) / (1 - loop gain) at DC) would rightly lift: over
// it only a DC that the loop makes itself shows in the output.
std::vector<float> noDcNoise(size_t lead, size_t period, unsigned seed, double rms) {
    const std::vector<float> white = testsignals::noise(period, seed);
    std::vector<double> d(lead + period);
    double squares = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        const size_t k = (i + period - lead % period) % period;
        d[i] = double(white[(k + 1) % period]) - double(white[k]);
        squares += d[i] * d[i];
    }
    std::vector<float> v(d.size());
    for (size_t i = 0; i < d.size(); ++i) v[i] = float(d[i] * rms / std::sqrt(squares / double(d.size())));
    return v;
}

struct LoopCase {
    Build build;
    float rate;
    float bandwidth;  // the parameter: 0 the widest sections, 1 the narrowest
};

class SwirlLoop : public ::testing::TestWithParam<LoopCase> {};

std::string loopCaseName(const ::testing::TestParamInfo<LoopCase>& info) {
    return std::string(info.param.build == Build::Vst ? "Vst" : "Rtas") + std::to_string(int(info.param.rate)) +
           (info.param.bandwidth == 0.0f ? "Wide" : "Narrow");
}

// Every combination of the four taps with feedback 0 to 1 in steps of 0.05
// (the other parameters at their defaults, the LFO sweeping). At a loop gain
// of 1 or more the loop latches a DC near 1 or rings, from the smallest seed
// or after sound.
TEST_P(SwirlLoop, EveryTapAndFeedbackStaysStableAndEndsInSilence) {
    const LoopCase c = GetParam();
    FlushDenormals ftz;
    constexpr int kBlock = 512;
    constexpr double kInRms = 0.14;
    // Measured over half a second, after a twentieth in which the loop's
    // slowest mode at DC (a few hundred samples) settles. Shorter stretches do
    // not do: the arctangents' intermodulation of the noise leaves
    // low-frequency noise whose mean over a quarter second reaches 1.6e-3 even
    // with the feedback off.
    const size_t lead = size_t(c.rate) / 20, period = size_t(c.rate) / 2;
    const std::vector<float> left = noDcNoise(lead, period, 21, kInRms), right = noDcNoise(lead, period, 22, kInRms);
    const std::vector<float> silence(kBlock, 0.0f), ringOut(size_t(c.rate) / 4, 0.0f);
    for (int taps = 0; taps < 16; ++taps) {
        for (int step = 0; step <= 20; ++step) {
            const float feedback = float(step) * 0.05f;
            const std::string where = "taps " + std::to_string(taps) + " feedback " + std::to_string(feedback);
            Fx fx(c.build, c.rate);
            for (int t = 0; t < 4; ++t) fx.set(TarnSwirl::kStage2 + t, float((taps >> t) & 1));
            fx.set(TarnSwirl::kFeedback, feedback);
            fx.set(TarnSwirl::kBandwidth, c.bandwidth);

            // Fresh: nothing seeds the loop, so silence stays exact silence for good.
            Stereo out = run(fx, silence, silence, kBlock);
            ASSERT_EQ(std::max(peak(out.left, 0), peak(out.right, 0)), 0.0f) << where;
            ASSERT_TRUE(chainsEmpty(fx)) << where;

            out = run(fx, left, right, kBlock);
            for (int side = 0; side < 2; ++side) {
                const std::vector<float>& in = side == 0 ? left : right;
                const std::vector<float>& o = side == 0 ? out.left : out.right;
                double sum = 0, squares = 0, inSquares = 0;
                for (size_t i = lead; i < in.size(); ++i) {
                    sum += o[i];
                    squares += double(o[i]) * o[i];
                    inSquares += double(in[i]) * in[i];
                }
                ASSERT_LE(std::fabs(sum / double(period)), 1e-3) << where << " side " << side;
                // The dry signal and four taps alone reach 5 times the input where the
                // sections barely turn the phase; at this level the arctangent holds that
                // to 3.9 times. A loop that runs away saturates near 8 times.
                ASSERT_LE(std::sqrt(squares / inSquares), 4.0) << where << " side " << side;
            }

            if (c.bandwidth == 0.0f) {
                // Wide sections: the sound dies to exact zeros within the first second
                // (within a quarter second here).
                long done = 0;
                while (!chainsEmpty(fx) && done < long(c.rate)) {
                    run(fx, silence, silence, kBlock);
                    done += kBlock;
                }
                ASSERT_TRUE(chainsEmpty(fx)) << where;
                out = run(fx, silence, silence, kBlock);
                ASSERT_EQ(std::max(peak(out.left, 0), peak(out.right, 0)), 0.0f) << where;
            } else {
                // Narrow sections ring for seconds at every feedback (eight sections on one
                // pole pair 0.003 inside the unit circle), at 1.4 kHz and above. A quarter
                // second on, the ring is below 0.01 and carries no DC (under 1e-7); a loop
                // at a gain of 1 or more holds a DC of 4e-3 or more, or rings near full scale.
                out = run(fx, ringOut, ringOut, kBlock);
                const size_t last = ringOut.size() - size_t(c.rate) / 20;
                for (const std::vector<float>* o : {&out.left, &out.right}) {
                    ASSERT_LE(peak(*o, last), 0.1f) << where;
                    ASSERT_LE(std::fabs(hannMean(*o, last)), 1e-4) << where;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, SwirlLoop,
                         ::testing::Values(LoopCase{Build::Vst, 44100.0f, 0.0f}, LoopCase{Build::Vst, 44100.0f, 1.0f},
                                           LoopCase{Build::Vst, 48000.0f, 0.0f}, LoopCase{Build::Vst, 48000.0f, 1.0f},
                                           LoopCase{Build::Rtas, 44100.0f, 0.0f}, LoopCase{Build::Rtas, 44100.0f, 1.0f},
                                           LoopCase{Build::Rtas, 48000.0f, 0.0f}, LoopCase{Build::Rtas, 48000.0f, 1.0f}),
                         loopCaseName);

struct SilenceCase {
    Build build;
    float frequency;  // the parameter
};

class SwirlSilence : public ::testing::TestWithParam<SilenceCase> {};

std::string silenceCaseName(const ::testing::TestParamInfo<SilenceCase>& info) {
    return std::string(info.param.build == Build::Vst ? "Vst" : "Rtas") + "Frequency" +
           std::to_string(int(info.param.frequency * 10 + 0.5f));
}

// The lowest frequencies and narrower bandwidths with every LFO rate, both
// depths, feedback from none to full and the 8-stage tap alone or all four:
// one second of quiet noise, then five of silence. Sections swept every sample
// must not feed the chain: nothing may ring on its own or grow (in the direct
// form, the narrowest bandwidth with the fastest, deepest sweep rang at full
// scale for good from feedback 0.2 up).
TEST_P(SwirlSilence, NothingKeepsSoundingAfterTheInputStops) {
    struct Setting {
        float bandwidth, rate, depth, feedback;
        bool allTaps;
    };
    std::vector<Setting> grid;
    for (float bandwidth : {0.6f, 0.8f, 1.0f})
        for (float rate : {0.0f, 0.5f, 1.0f})
            for (float depth : {0.5f, 1.0f})
                for (float feedback : {0.0f, 0.2f, 0.5f, 1.0f})
                    for (bool allTaps : {false, true}) grid.push_back({bandwidth, rate, depth, feedback, allTaps});

    const SilenceCase c = GetParam();
    FlushDenormals ftz;
    constexpr int kBlock = 512;
    const size_t second = size_t(kRate);
    std::vector<float> left = testsignals::noise(second, 41), right = testsignals::noise(second, 42);
    for (float& v : left) v *= 0.01f;
    for (float& v : right) v *= 0.01f;
    const std::vector<float> silence(5 * second, 0.0f);
    for (const Setting& g : grid) {
        const std::string where = "bandwidth " + std::to_string(g.bandwidth) + " rate " + std::to_string(g.rate) +
                                  " depth " + std::to_string(g.depth) + " feedback " + std::to_string(g.feedback) +
                                  (g.allTaps ? " all taps" : " 8-stage tap");
        Fx fx(c.build);
        fx.allTaps(g.allTaps ? 1.0f : 0.0f);
        fx.set(TarnSwirl::kStage8, 1.0f);
        fx.set(TarnSwirl::kFrequency, c.frequency);
        fx.set(TarnSwirl::kBandwidth, g.bandwidth);
        fx.set(TarnSwirl::kLfoFreq, g.rate);
        fx.set(TarnSwirl::kLfoDepth, g.depth);
        fx.set(TarnSwirl::kFeedback, g.feedback);
        run(fx, left, right, kBlock);
        const Stereo out = run(fx, silence, silence, kBlock);
        // Peaks of the third second of silence, the fifth, and its last tenth.
        float third = 0.0f, fifth = 0.0f, end = 0.0f;
        for (const std::vector<float>* o : {&out.left, &out.right}) {
            for (size_t i = 2 * second; i < 3 * second; ++i) third = std::max(third, std::fabs((*o)[i]));
            for (size_t i = 4 * second; i < 5 * second; ++i) fifth = std::max(fifth, std::fabs((*o)[i]));
            end = std::max(end, peak(*o, 5 * second - second / 10));
        }
        // Every ring is dying away: two seconds on, its peak has fallen by at
        // least 3 dB (the narrowest ring, with the loop at its limit, falls by
        // about 7 dB or more; a ring that keeps itself going holds its level or grows).
        ASSERT_LE(fifth, 0.7f * third) << where;
        // And, but for the narrowest bandwidth's slow ring, it is below the last
        // step of 16-bit audio (2^-15) by the end.
        if (g.bandwidth < 1.0f) {
            ASSERT_LE(end, 0x1p-15f) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Grid, SwirlSilence,
                         ::testing::Values(SilenceCase{Build::Vst, 0.0f}, SilenceCase{Build::Vst, 0.1f},
                                           SilenceCase{Build::Vst, 0.2f}, SilenceCase{Build::Rtas, 0.0f},
                                           SilenceCase{Build::Rtas, 0.1f}, SilenceCase{Build::Rtas, 0.2f}),
                         silenceCaseName);

// A chain just above the smallest normal float, where flush-to-zero drops
// products of the recursion, need not decay: with the centre frequency held
// here it hovers near 1e-37 for good. It is cleared at the end of the block,
// so the next one gives exact zeros.
TEST_P(Swirl, ChainNearTheSmallestFloatIsClearedAtTheBlockEnd) {
    FlushDenormals ftz;
    Fx fx(GetParam());
    fx.allTaps(1.0f);
    fx.set(TarnSwirl::kFeedback, 0.4f);
    fx.set(TarnSwirl::kLfoDepth, 0.0f);
    fx.settle();
    float sign = 1.0f;
    for (auto& ch : fx.channels) {
        ch.feedback = 3e-38f;
        for (auto& s : ch.sections) {
            s.g0 = sign * 5e-38f;
            s.g1 = -sign * 4e-38f;
            sign = -sign;
        }
    }
    const std::vector<float> silence(64, 0.0f);
    run(fx, silence, silence, 64);
    EXPECT_TRUE(chainsEmpty(fx));
    const Stereo out = run(fx, silence, silence, 64);
    EXPECT_EQ(std::max(peak(out.left, 0), peak(out.right, 0)), 0.0f);
}

// An independent reading of one side's chain with the centre frequency held
// (lfo depth and auto phase 0): the feedback and the tap weights smoothed
// across each block, the feedback lowered where the loop gain would pass 0.85,
// eight normalized lattice sections, the tap mix and the arctangents.
class ReferenceSide {
public:
    ReferenceSide(float frequency, float bandwidth, float fs) {
        const float f = float(std::pow(2.0, double(float(double(frequency) * 6.64385628466 + 4.321928))));
        const float b = float(std::pow(10.0, double(bandwidth) * -2.0 + 0.5));
        const float fc = float((0.0 + 1.0) * f * 12.0 + f + double(0.0f));
        const double pi = double(3.1415927f);
        const float r = float(std::pow(2.7182818, -pi * double(float(b * fc)) * (1.0 / double(fs))));
        const float theta = float(pi * fc * 2 * (1.0 / double(fs)));
        const float a1 = float(double(r) * std::cos(double(theta)) * -2.0), a2 = r * r;
        // Reflection coefficients of the polynomial 1 + a1 z^-1 + a2 z^-2, and
        // the largest float cosine whose square with k's stays within 1.
        k2_ = a2;
        k1_ = float(double(a1) / (1.0 + double(a2)));
        c1_ = cosineBelow(k1_);
        c2_ = cosineBelow(k2_);
    }

    float step(float in, float feedback, const float taps[4]) {
        const float sum = taps[0] + taps[1] + taps[2] + taps[3];
        if (feedback * sum * 0.5f > 0.85f) feedback = 0.85f * 2.0f / sum;
        float x = float(std::atan(double(last_ * feedback * 0.5f + in)));
        float y[8];
        for (int s = 0; s < 8; ++s) {
            // Two rotations: the input against the inner stage's last output (b1),
            // then the result against the inner stage's own last value (b0).
            const float forward = c2_ * x - k2_ * b1_[s];
            x = y[s] = k2_ * x + c2_ * b1_[s];
            const float inner = k1_ * forward + c1_ * b0_[s];
            b0_[s] = c1_ * forward - k1_ * b0_[s];
            b1_[s] = inner;
        }
        last_ = in + y[1] * taps[0] + y[3] * taps[1] + y[5] * taps[2] + y[7] * taps[3];
        return std::atan(last_);
    }

private:
    static float cosineBelow(float k) {
        const double exact = std::sqrt(1.0 - double(k) * double(k));
        float c = float(exact);
        while (double(c) * double(c) + double(k) * double(k) > 1.0) c = std::nextafter(c, 0.0f);
        return c;
    }

    float k1_, c1_, k2_, c2_, b0_[8] = {}, b1_[8] = {}, last_ = 0.0f;
};

// A parameter moving linearly to its target across a block and landing on it at the end.
struct Smoothed {
    float value = 0.0f, step = 0.0f;
    void start(float target, int n) { step = float((target - value) * (1.0 / n)); }
    void end(float target) { value = target; }
};

// Where the loop gain stays at 0.85 or below the output is the formula's,
// bit for bit; above it the feedback is lowered sample by sample, also while
// a tap fades in or the feedback moves within a block.
TEST_P(Swirl, ChainMatchesAnIndependentReadingBitForBit) {
    struct Segment {
        int frames;
        float feedback;
        float taps[4];
    };
    const Segment segments[] = {
        {256, 0.3f, {1, 0, 0, 0}},   // loop gain 0.15
        {300, 0.8f, {1, 1, 0, 0}},   // 0.8: below the limit, untouched
        {333, 0.8f, {1, 1, 1, 0}},   // a third tap fading in crosses 0.85 within the block
        {512, 1.0f, {1, 1, 1, 1}},   // limited throughout
        {77, 1.0f, {1, 1, 1, 1}},
        {200, 0.4f, {1, 1, 1, 1}},   // the feedback falls back under the limit within the block
        {128, 0.4f, {0, 1, 0, 1}},   // taps fading out
        {1000, 0.9f, {0, 0, 0, 1}},  // one tap: 0.45
    };
    const float frequency = 0.3f, bandwidth = 0.7f;
    Fx fx(GetParam());
    fx.allTaps(0.0f);
    fx.set(TarnSwirl::kLfoDepth, 0.0f);
    fx.set(TarnSwirl::kFrequency, frequency);
    fx.set(TarnSwirl::kBandwidth, bandwidth);
    fx.settle();
    ReferenceSide refL(frequency, bandwidth, kRate), refR(frequency, bandwidth, kRate);
    Smoothed feedback, taps[4];
    int frames = 0;
    for (const Segment& s : segments) frames += s.frames;
    const std::vector<float> left = testsignals::noise(size_t(frames), 31), right = testsignals::noise(size_t(frames), 32);
    size_t pos = 0;
    for (const Segment& s : segments) {
        fx.set(TarnSwirl::kFeedback, s.feedback);
        for (int t = 0; t < 4; ++t) fx.set(TarnSwirl::kStage2 + t, s.taps[t]);
        const std::vector<float> l(left.begin() + long(pos), left.begin() + long(pos) + s.frames);
        const std::vector<float> r(right.begin() + long(pos), right.begin() + long(pos) + s.frames);
        const Stereo out = run(fx, l, r, s.frames);
        feedback.start(s.feedback, s.frames);
        for (int t = 0; t < 4; ++t) taps[t].start(s.taps[t], s.frames);
        for (int i = 0; i < s.frames; ++i) {
            const float weights[4] = {taps[0].value, taps[1].value, taps[2].value, taps[3].value};
            ASSERT_EQ(out.left[size_t(i)], refL.step(l[size_t(i)], feedback.value, weights)) << pos + size_t(i);
            ASSERT_EQ(out.right[size_t(i)], refR.step(r[size_t(i)], feedback.value, weights)) << pos + size_t(i);
            feedback.value += feedback.step;
            for (Smoothed& t : taps) t.value += t.step;
        }
        feedback.end(s.feedback);
        for (int t = 0; t < 4; ++t) taps[t].end(s.taps[t]);
        pos += size_t(s.frames);
    }
}

// ---- signal units --------------------------------------------------------------------------

// The exact response of the direct form's coefficients at angular frequency w:
// (a2 + a1 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2) at z = e^jw.
std::complex<double> polynomialResponse(double a1, double a2, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    return (a2 + a1 * z1 + z2) / (1.0 + a1 * z1 + a2 * z2);
}

// One float step up from x in size, as a double.
double floatStep(float x) { return double(std::nextafter(std::fabs(x), 4.0f)) - std::fabs(double(x)); }

// At fixed coefficients a section is the all-pass its polynomial coefficients
// describe: across swirl's range (20 Hz to 49 times 2 kHz, bandwidth factors
// 0.0316 to 3.16, poles from near the origin to 2e-5 inside the unit circle),
// at the pole angle, around it and at DC and Nyquist.
TEST(SwirlUnits, AllpassSectionHasTheResponseOfItsCoefficients) {
    struct Case { float fc, b, fs; };
    const Case cases[] = {{20, 0.0316f, 48000},  {20, 0.0316f, 96000}, {260, 0.0316f, 44100}, {20, 3.16f, 44100},
                          {1000, 1.0f, 48000},   {2600, 0.316f, 48000}, {26000, 3.16f, 48000}, {98000, 0.0316f, 48000}};
    for (const Case& c : cases) {
        const swirl::AllpassCoefficients a = swirl::allpassCoefficients(c.fc, c.b, c.fs, 3.1415927f);
        const swirl::LatticeCoefficients k = swirl::latticeCoefficients(a);
        const double r = std::sqrt(double(a.a2)), ring = 1.0 / (1.0 - r);  // samples to fall by 1/e
        // The impulse response in single precision, to where it has fallen by e^-40.
        const long n = long(40.0 * ring) + 64;
        std::vector<float> h(static_cast<size_t>(n));
        swirl::AllpassSection s{};
        for (long i = 0; i < n; ++i) h[size_t(i)] = swirl::allpassStep(s, i == 0 ? 1.0f : 0.0f, k);
        const double theta = std::acos(-double(a.a1) / (2 * r));
        std::vector<double> ws = {0.0, M_PI, theta};
        for (double d : {0.5, 2.0, 10.0, 100.0})
            for (double sign : {-1.0, 1.0}) ws.push_back(std::clamp(theta + sign * d / ring, 0.0, M_PI));
        for (double w : ws) {
            std::complex<double> got = 0, turn = 1;
            const std::complex<double> step = std::polar(1.0, -w);
            for (long i = 0; i < n; ++i, turn *= step) got += double(h[size_t(i)]) * turn;
            const std::complex<double> want = polynomialResponse(a.a1, a.a2, w);
            // Within single precision, in three parts:
            // - k1 is a float: rounding a1 / (1 + a2) moves the a1 the lattice stands
            //   for, k1 (1 + a2), by at most one float step of a1, so the response may
            //   move by what that step moves it. That is the direct form's own
            //   coefficient rounding, large only where the pole sits so near the unit
            //   circle that a float a1 already places it loosely.
            // - the cosines, rounded down by up to a float step, make each rotation
            //   lose up to 2^-23 of the energy it turns: a few 2^-24 off unit gain
            //   (8 allowed).
            // - every step rounds what it computes by 2^-24 of its size, and the ring
            //   carries each such error for about 1 / (1 - r) samples.
            const double coefficientStep = std::max(
                std::abs(polynomialResponse(a.a1 - floatStep(a.a1), a.a2, w) - want),
                std::abs(polynomialResponse(a.a1 + floatStep(a.a1), a.a2, w) - want));
            const double tolerance = coefficientStep + (8.0 + ring) * 0x1p-24;
            EXPECT_LE(std::abs(got - want), tolerance)
                << "fc " << c.fc << " b " << c.b << " fs " << c.fs << " w " << w << ": " << got << " want " << want;
        }
    }
}

// Swept every sample, even from one extreme to another, a section never gives
// out or keeps more energy than it held and was given: its stored energy plus
// what it gives out is at most its stored energy before plus what came in.
TEST(SwirlUnits, SweptSectionNeverGainsEnergy) {
    constexpr int kLength = 200000;
    struct Sweep {
        const char* name;
        float (*fc)(int i, std::mt19937& rng);
        float (*b)(int i, std::mt19937& rng);
        int noisy;  // samples of noise in, then silence
    };
    const Sweep sweeps[] = {
        // The lowest frequency, the narrowest bandwidth, the fastest deepest sine
        // LFO: a short burst, then the ring in silence.
        {"narrow sine", [](int i, std::mt19937&) { return 20.0f * (13.0f + 12.0f * std::sin(float(i) * 1.3089969e-3f)); },
         [](int, std::mt19937&) { return 0.031622775f; }, 2000},
        // Any centre frequency and bandwidth at every sample, noise throughout.
        {"random jumps",
         [](int, std::mt19937& rng) { return std::uniform_real_distribution<float>(20.0f, 98000.0f)(rng); },
         [](int, std::mt19937& rng) { return std::uniform_real_distribution<float>(0.0316f, 3.16f)(rng); }, kLength},
    };
    for (const Sweep& sweep : sweeps) {
        std::mt19937 rng(5);
        const std::vector<float> in = testsignals::noise(size_t(sweep.noisy), 17);
        swirl::AllpassSection s{};
        for (int i = 0; i < kLength; ++i) {
            const float x = i < sweep.noisy ? in[size_t(i)] : 0.0f;
            const swirl::LatticeCoefficients k =
                swirl::latticeCoefficients(swirl::allpassCoefficients(sweep.fc(i, rng), sweep.b(i, rng), kRate, 3.1415927f));
            const double before = double(s.g0) * s.g0 + double(s.g1) * s.g1 + double(x) * x;
            // Values near the smallest floats round by a fixed amount, not by a
            // fraction of their size (the effect clears a chain long before, at 1e-30).
            if (before < 1e-50) break;
            const float y = swirl::allpassStep(s, x, k);
            const double after = double(s.g0) * s.g0 + double(s.g1) * s.g1 + double(y) * y;
            // A rotation rounds each output's two products and their sum by up to
            // 2^-24 of each: the pair's length grows by at most (1 + sqrt 2) 2^-24, its
            // energy by (2 + 2 sqrt 2) 2^-24; two rotations in turn, under 10 * 2^-24.
            ASSERT_LE(after, before * (1 + 10 * 0x1p-24)) << sweep.name << " sample " << i;
        }
    }
}

TEST(SwirlUnits, EnvelopeFollowerKeepsTheMeanOfTheLastValues) {
    swirl::EnvelopeFollower env;
    for (int i = 0; i < 5000; ++i) env.step(i < 904 ? 100.0f : -0.5f);
    EXPECT_NEAR(env.step(-0.5f), 0.5f, 1e-4);  // the 100s have left the ring
    env.step(kNaN);
    env.step(kInf);
    env.step(3e35f);  // the ring's sum could overflow: kept out
    EXPECT_NEAR(env.envSum, 4093 * 0.5f, 0.05f);
    // Values far above full scale leave no rounding residue behind once they have left.
    for (int i = 0; i < 100; ++i) env.step(i % 2 ? 1e20f : 3e7f);
    for (int i = 0; i < swirl::EnvelopeFollower::kLength; ++i) env.step(0.25f);
    EXPECT_NEAR(env.envSum, swirl::EnvelopeFollower::kLength * 0.25f, 1e-3f);
    env.envIndex = -7;  // out of range: restarts at 0
    env.step(1.0f);
    EXPECT_EQ(env.envIndex, 1);
}

INSTANTIATE_TEST_SUITE_P(Builds, Swirl, ::testing::Values(Build::Vst, Build::Rtas), buildName);

}  // namespace
