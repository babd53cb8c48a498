// Every RTAS adapter from one table (adapter_rows.h): what its bundle shows the
// simulated host, every control step against the effect's own display, the
// index window, the sound against the effect driven alone (both types, render
// order, MIDI and tempo, bypass), the delay it tells, sessions, and the
// real-time check on the render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <stdio.h>
#include <unistd.h>

#include "effects/tidewarp/pvocsmear.h"
#include "host/rtashost.h"
#include "rtas/common/adapter.h"
#include "tests/rtas/adapter_rows.h"
#include "tests/support/callermodes.h"
#include "tests/support/fademix.h"
#include "tests/support/noise.h"
#include "tests/support/rtcheck.h"

using namespace tidewarp;

namespace adapters {
namespace {

std::vector<const AdapterRow*> allAdapterRows() {
    return {&kGrainmillRow, &kWarbleRow, &kTidewarpRow, &kSwirlRow, &kRondoRow};
}

using Audio = std::vector<std::vector<float>>;

Audio stereoNoise(size_t n, unsigned seed) {
    return {testsignals::noise(n, seed), testsignals::noise(n, seed + 1)};  // different left and right
}

Audio slice(const Audio& a, size_t from, size_t to) {
    Audio out;
    for (const auto& c : a) out.emplace_back(c.begin() + long(from), c.begin() + long(to));
    return out;
}

class Adapters : public ::testing::TestWithParam<const AdapterRow*> {
protected:
    const AdapterRow& row() const { return *GetParam(); }
    int32_t last() const { return int32_t(row().controls.size()); }

    void SetUp() override {
        std::string error;
        bundle = rtashost::Bundle::load(row().bundle, &error);
        ASSERT_TRUE(bundle) << error;
    }

    std::unique_ptr<rtashost::Instance> make(const char* type, rtashost::HostOptions options = {}) {
        int32_t result = 0;
        auto in = bundle->instantiate(bundle->findType(type), options, &result);
        EXPECT_EQ(result, 0);
        return in;
    }

    static void setPositions(rtashost::Instance& in, const Positions& positions) {
        for (const auto& [index, p] : positions) ASSERT_EQ(in.set(index, ParamToLong(float(p))), 0);
    }

    // The row's sound: its material, then its positions.
    void setSound(rtashost::Instance& in) const {
        if (row().soundChunks) {
            ASSERT_EQ(in.restore(row().soundChunks(in)), 0);
        }
        setPositions(in, row().sound);
    }

    std::vector<int32_t> longs(rtashost::Instance& in) const {
        std::vector<int32_t> v(size_t(last() + 1), 0);
        for (int32_t i = 1; i <= last(); ++i) v[size_t(i)] = in.value(i);
        return v;
    }

    std::unique_ptr<Alone> aloneLike(rtashost::Instance& in) const {
        return row().alone(longs(in), in.channels(), in.host().sampleRate);
    }

    // One host block: MIDI posted for it, rendered in place or not.
    static void hostBlock(rtashost::Instance& in, const Audio& input, Audio& output, size_t pos, int32_t n,
                          bool inPlace, const std::vector<RTASMidiEvent>& midi) {
        if (!midi.empty()) in.postMidi(midi);
        float* ins[2] = {};
        float* outs[2] = {};
        Audio work = slice(input, pos, pos + size_t(n));
        for (int32_t c = 0; c < in.channels(); ++c) {
            ins[c] = work[size_t(c)].data();
            outs[c] = inPlace ? ins[c] : output[size_t(c)].data() + pos;
        }
        ASSERT_EQ(in.render(ins, outs, n), 0);
        if (inPlace)
            for (int32_t c = 0; c < in.channels(); ++c)
                std::copy(work[size_t(c)].begin(), work[size_t(c)].end(), output[size_t(c)].begin() + long(pos));
    }

    // The input through the instance in blocks; `midi` goes with the first block.
    static Audio renderHost(rtashost::Instance& in, const Audio& input, int32_t block, bool inPlace = false,
                            const std::vector<RTASMidiEvent>& midi = {}) {
        const size_t frames = input[0].size();
        Audio out(size_t(in.channels()), std::vector<float>(frames, 0.0f));
        for (size_t pos = 0; pos < frames; pos += size_t(block)) {
            const int32_t n = int32_t(std::min(size_t(block), frames - pos));
            hostBlock(in, input, out, pos, n, inPlace, pos == 0 ? midi : std::vector<RTASMidiEvent>{});
        }
        return out;
    }

    // The same through the effect alone; `process` false hands over only.
    static Audio renderAlone(Alone& a, const Audio& input, int32_t channels, int32_t block, const double* bpm,
                             int32_t rate, const std::vector<RTASMidiEvent>& midi = {}, bool process = true) {
        const size_t frames = input[0].size();
        Audio out(size_t(channels), std::vector<float>(frames, 0.0f));
        for (size_t pos = 0; pos < frames; pos += size_t(block)) {
            const int32_t n = int32_t(std::min(size_t(block), frames - pos));
            a.handOver(pos == 0 ? midi : std::vector<RTASMidiEvent>{}, n, bpm, rate);
            if (!process) continue;
            float* ins[2] = {const_cast<float*>(input[0].data()) + pos,
                             channels == 2 ? const_cast<float*>(input[1].data()) + pos : nullptr};
            float* outs[2] = {out[0].data() + pos, channels == 2 ? out[1].data() + pos : nullptr};
            a.process(ins, outs, n);
        }
        return out;
    }

    const std::vector<RTASMidiEvent>& soundMidi() const { return row().soundMidi; }

    template <class F>
    static void forBothTypesAndLayouts(F&& f) {
        for (const char* type : {"mono", "stereo"})
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(std::string(type) + (inPlace ? " in place" : ""));
                f(type, inPlace);
            }
    }

    std::unique_ptr<rtashost::Bundle> bundle;
};

std::string rowName(const ::testing::TestParamInfo<const AdapterRow*>& info) { return info.param->name; }

// ---- what the host sees ---------------------------------------------------------------

TEST_P(Adapters, GroupTypesAndControls) {
    const RTASGroupInfo& g = bundle->group();
    EXPECT_STREQ(g.manufacturerNames, "Murrelet\n");
    EXPECT_EQ(g.manufacturerID, FourCC("MRLT"));
    EXPECT_STREQ(g.productNames, row().productNames);
    EXPECT_EQ(g.version, 1);
    EXPECT_EQ(std::vector<int32_t>(g.gestalts, g.gestalts + g.numGestalts), std::vector<int32_t>{14});
    EXPECT_STREQ(g.viewClasses, row().viewClass);
    ASSERT_EQ(bundle->numTypes(), 2);
    const OSType ids[2] = {row().monoType, row().stereoType};  // mono first
    for (int32_t t = 0; t < 2; ++t) {
        const RTASTypeInfo type = bundle->type(t);
        EXPECT_EQ(type.typeID, ids[t]);
        EXPECT_EQ(type.plugInID, row().plugInID);
        EXPECT_EQ(type.category, row().category);
        EXPECT_EQ(type.typeValue, 6);
        EXPECT_EQ(type.inputStem, t);
        EXPECT_EQ(type.outputStem, t);
        EXPECT_EQ(type.extraStem, 0);
        EXPECT_EQ(type.numChannels, t + 1);
        EXPECT_EQ(std::vector<int32_t>(type.gestalts, type.gestalts + type.numGestalts),
                  (std::vector<int32_t>{8, 48, 30}));
        EXPECT_STREQ(type.names, row().productNames);
        EXPECT_STREQ(type.pageTables, row().pageTables);
    }
    auto in = make("stereo");
    ASSERT_EQ(in->numControls(), last());
    EXPECT_EQ(in->masterBypass(), 1);
    for (int32_t i = 1; i <= last(); ++i) {
        const ControlExpect& r = row().controls[size_t(i - 1)];
        const RTASControlInfo c = in->control(i);
        SCOPED_TRACE(r.names);
        EXPECT_EQ(rtashost::fourCCText(c.id), r.id);
        EXPECT_STREQ(c.names, r.names);
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.minimum, r.minimum);
        EXPECT_EQ(c.maximum, r.maximum);
        EXPECT_EQ(c.numSteps, r.steps);
        EXPECT_EQ(c.defaultNumber, r.defaultNumber);
        EXPECT_EQ(c.automatable, r.automatable ? 1 : 0);
        EXPECT_EQ(c.stepped, r.kind == kRTASOnOff || r.discrete ? 1 : 0);
        EXPECT_EQ(in->value(i), c.defaultValue);  // every instance starts at the defaults
        // The host shows the declared default to six significant digits.
        EXPECT_NEAR(in->number(i, c.defaultValue), r.defaultNumber, 5e-7 * std::fabs(r.defaultNumber));
        if (c.stepped) continue;
        // A continuous control's default is the long nearest its position (a
        // tie goes up: position 0.5 is long 0).
        const bool log = r.kind == kRTASLog || r.kind == kRTASLogFrequency;
        const double position = log ? std::log(r.defaultNumber / r.minimum) / std::log(r.maximum / r.minimum)
                                    : (r.defaultNumber - r.minimum) / (r.maximum - r.minimum);
        const double x = std::clamp(position, 0.0, 1.0) * 4294967295.0 - 2147483648.0;
        EXPECT_GT(double(c.defaultValue), x - 0.5);
        EXPECT_LE(double(c.defaultValue), x + 0.5);
    }
    EXPECT_EQ(in->set(last() + 1, 0), kRTASErrBadIndex);
}

// ---- controls against the effect --------------------------------------------------------

// The number an effect's display shows: words as 0 or 1, "n o" as -n, kHz in Hz.
// *tolerance: half of the last printed digit.
double displayNumber(const std::string& text, double* tolerance) {
    *tolerance = 0.0;
    static const std::pair<const char*, double> words[] = {
        {"off", 0},   {"on", 1},   {"fft out", 0}, {"sinebank out", 1}, {"12tet", 0}, {"just", 1},
        {"granular", 0}, {"pvoc", 1}, {"stop", 0}, {"play", 1}, {"record", 2}, {"play/rec", 3}};
    for (const auto& [w, v] : words)
        if (text == w) return v;
    const double scale = text.find("kHz") != std::string::npos ? 1000.0 : 1.0;
    const size_t point = text.find('.');
    int decimals = 0;
    if (point != std::string::npos)
        while (point + 1 + size_t(decimals) < text.size() && std::isdigit(text[point + 1 + size_t(decimals)]))
            ++decimals;
    *tolerance = 0.5 * std::pow(10.0, -decimals) * scale;
    const double n = std::atof(text.c_str()) * scale;
    return text.size() > 2 && text.compare(text.size() - 2, 2, " o") == 0 ? -n : n;
}

const char* shapeOf(double x) { return x < 1.0 / 3 ? "sine" : (x < 2.0 / 3 ? "triangle" : "random"); }

RTASHostContext hostContext(void* host = nullptr, int32_t (*tempo)(void*, double*) = nullptr) {
    return RTASHostContext{host, 44100, 1, tempo, nullptr};
}

TEST_P(Adapters, EveryStepShowsWhatTheEffectPlays) {
    std::unique_ptr<CEffectProcess> p(row().attached(hostContext(), 2));
    ASSERT_EQ(p->Initialize(), 0);
    AudioEffect* fx = dynamic_cast<rtas::IProcess&>(*p).GetEffect();
    for (const auto& [index, position] : row().displaySetup) p->SetControlValue(index, ParamToLong(float(position)));
    for (int32_t index = 2; index <= last(); ++index) {
        const ControlExpect& r = row().controls[size_t(index - 1)];
        ASSERT_GE(r.steps, 2) << r.names << ": every control here is stepped";
        for (int32_t k = 0; k < r.steps; ++k) {
            p->SetControlValue(index, ParamToLong(float(double(k) / (r.steps - 1))));
            int32_t stored = 0;
            p->GetControlValue(index, &stored);
            const double shown = p->Control(index)->ToNumber(stored);
            char text[kTextScratch] = {};
            fx->getParameterDisplay(index, text);
            SCOPED_TRACE(std::string(r.names) + " step " + std::to_string(k) + " shows " + std::to_string(shown) +
                         ", the effect \"" + text + "\"");
            double tolerance = 0.0;
            const double effectNumber = displayNumber(text, &tolerance);
            switch (r.law) {
            case Law::Number:
                ASSERT_NEAR(effectNumber, shown, tolerance + r.relative * std::fabs(shown) + 1e-9);
                break;
            case Law::Shape: ASSERT_STREQ(text, shapeOf(shown)); break;
            case Law::Harmonics: ASSERT_EQ(effectNumber, shown == 0.0 ? 1.0 : shown); break;
            case Law::Own: break;
            }
        }
    }
}

// A continuous control holds a value set between two of its steps, and the
// effect gets that value's position; a stepped one moves it to the nearer step.
TEST_P(Adapters, ValuesBetweenStepsReadBackOnContinuousControls) {
    std::unique_ptr<CEffectProcess> p(row().attached(hostContext(), 2));
    ASSERT_EQ(p->Initialize(), 0);
    AudioEffect* fx = dynamic_cast<rtas::IProcess&>(*p).GetEffect();
    for (int32_t index = 2; index <= last(); ++index) {
        const ControlExpect& r = row().controls[size_t(index - 1)];
        SCOPED_TRACE(r.names);
        const int32_t k = (r.steps - 1) / 3;
        const int32_t between = ParamToLong(float((k + 0.4) / (r.steps - 1)));
        ASSERT_EQ(p->SetControlValue(index, between), 0);
        int32_t stored = 0;
        p->GetControlValue(index, &stored);
        const CPluginControl& c = *p->Control(index);
        if (c.IsStepped()) {
            EXPECT_EQ(stored, c.StepValue(k));
        } else {
            EXPECT_EQ(stored, between);
            EXPECT_EQ(fx->getParameter(index), LongToParam(between));
            EXPECT_GT(c.ToNumber(stored), std::min(c.ToNumber(c.StepValue(k)), c.ToNumber(c.StepValue(k + 1))));
            EXPECT_LT(c.ToNumber(stored), std::max(c.ToNumber(c.StepValue(k)), c.ToNumber(c.StepValue(k + 1))));
        }
    }
}

// The mono type runs its effect mono, the stereo type stereo, fixed with the
// host's rate before the first block, whatever buffers come later.
TEST_P(Adapters, TypesSetTheChannelModeAndRateBeforeAudio) {
    for (int32_t channels : {1, 2}) {
        RTASHostContext host = hostContext();
        host.sampleRate = 48000;
        std::unique_ptr<CEffectProcess> p(row().attached(host, channels));
        ASSERT_EQ(p->Initialize(), 0);
        const AdapterRow::SetUp s = row().setUpOf(*dynamic_cast<rtas::IProcess&>(*p).GetEffect());
        EXPECT_EQ(s.mode, channels - 1);
        EXPECT_TRUE(s.arrangementSet);
        EXPECT_EQ(s.rate, 48000.0f);
    }
}

// Controls 2..last drive effect parameters 2..last; index 1 and the effect's
// other slots (0, 1 and the one after the window) never move.
TEST_P(Adapters, OnlyTheIndexWindowReachesTheEffect) {
    std::unique_ptr<CEffectProcess> p(row().attached(hostContext(), 2));
    ASSERT_EQ(p->Initialize(), 0);
    AudioEffect* fx = dynamic_cast<rtas::IProcess&>(*p).GetEffect();
    const int32_t outside[] = {0, 1, last() + 1};
    std::vector<float> before;
    for (int32_t j : outside) before.push_back(fx->getParameter(j));
    for (int32_t value : {INT32_MAX, INT32_MIN, INT32_MAX}) {
        for (int32_t i = 1; i <= last(); ++i) {
            p->SetControlValue(i, value);
            if (i >= 2) {
                EXPECT_NEAR(fx->getParameter(i), value == INT32_MAX ? 1.0f : 0.0f, 1e-6f) << i;
            }
        }
        for (size_t k = 0; k < std::size(outside); ++k) EXPECT_EQ(fx->getParameter(outside[k]), before[k]);
    }
}

// The effect's slots 0 and 1 carry no control; whatever a VST host or a stray
// call puts there, they answer within 0..1.
TEST_P(Adapters, SpareSlotsAnswerWithinTheRange) {
    std::unique_ptr<CEffectProcess> p(row().attached(hostContext(), 2));
    ASSERT_EQ(p->Initialize(), 0);
    AudioEffect* fx = dynamic_cast<rtas::IProcess&>(*p).GetEffect();
    const float inf = std::numeric_limits<float>::infinity();
    for (int32_t slot : {0, 1})
        for (float v : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, -1.0f, 2.0f, 0.3f}) {
            fx->setParameter(slot, v);
            const float back = fx->getParameter(slot);
            EXPECT_TRUE(back >= 0.0f && back <= 1.0f) << "slot " << slot << " set to " << v << " answers " << back;
        }
}

// ---- sound ------------------------------------------------------------------------------------

TEST_P(Adapters, RendersAsTheEffectAloneInBothTypes) {
    forBothTypesAndLayouts([&](const char* type, bool inPlace) {
        auto in = make(type);
        setSound(*in);
        auto alone = aloneLike(*in);
        const Audio input = stereoNoise(20000, 11);
        const double bpm = in->host().bpm;
        const Audio out = renderHost(*in, input, 300, inPlace, soundMidi());
        const Audio expected = renderAlone(*alone, input, in->channels(), 300, &bpm, 44100, soundMidi());
        ASSERT_EQ(out.size(), size_t(in->channels()));
        for (size_t c = 0; c < out.size(); ++c) EXPECT_EQ(out[c], expected[c]) << "channel " << c;
        double energy = 0;
        for (float x : out.back()) energy += double(x) * x;
        EXPECT_GT(energy, 1.0);
        if (!soundMidi().empty()) {  // the notes are heard
            auto deaf = make(type);
            setSound(*deaf);
            EXPECT_NE(renderHost(*deaf, input, 300, inPlace), out);
        }
    });
}

// The host changes the rate between blocks, with MIDI in the block that follows:
// the adapter hands both over in its order.
TEST_P(Adapters, RateChangeAndMidiReachTheEffectInRenderOrder) {
    auto in = make("stereo");
    setSound(*in);
    auto alone = aloneLike(*in);
    const Audio input = stereoNoise(12000, 21);
    const Audio a = slice(input, 0, 6000), b = slice(input, 6000, 12000);
    const double bpm = in->host().bpm;
    Audio outA = renderHost(*in, a, 512);
    ASSERT_EQ(in->setSampleRate(48000), 0);
    Audio outB = renderHost(*in, b, 512, false, soundMidi());
    EXPECT_EQ(outA, renderAlone(*alone, a, 2, 512, &bpm, 44100));
    EXPECT_EQ(outB, renderAlone(*alone, b, 2, 512, &bpm, 48000, soundMidi()));
}

// The master bypass. An adapter whose effect's own bypass keeps the delay told
// (the effect's own delay, or a fixed one the effect keeps) runs the effect
// bypassed: the input comes out at that delay, and the effect's input runs on,
// so switching moves nothing in time. Any other copies input to output exactly
// and freezes the effect.
TEST_P(Adapters, MasterBypassCopiesOrKeepsTheEffectsDelay) {
    forBothTypesAndLayouts([&](const char* type, bool inPlace) {
        auto in = make(type);
        setSound(*in);
        auto alone = aloneLike(*in);
        const Audio input = stereoNoise(9000, 31);
        const Audio a = slice(input, 0, 3000), b = slice(input, 3000, 9000);
        const double bpm = in->host().bpm;
        ASSERT_EQ(in->set(1, INT32_MAX), 0);
        const Audio outA = renderHost(*in, a, 512, inPlace, soundMidi());
        ASSERT_EQ(in->set(1, INT32_MIN), 0);
        const Audio outB = renderHost(*in, b, 512, inPlace);
        const int32_t channels = in->channels();
        Audio expectedA;
        if (row().masterBypassInEffect()) {
            auto& fx = dynamic_cast<AudioEffectX&>(alone->effect());
            fx.setBypass(true);
            expectedA = renderAlone(*alone, a, channels, 512, &bpm, 44100, soundMidi());
            fx.setBypass(false);
        } else {
            // Bypassed from the first block: the input as it is, no fade.
            expectedA = slice(a, 0, a[0].size());
            expectedA.resize(size_t(channels));
            renderAlone(*alone, a, channels, 512, &bpm, 44100, soundMidi());
        }
        Audio expectedB = renderAlone(*alone, b, channels, 512, &bpm, 44100);
        if (!row().masterBypassInEffect()) {
            // Bypass off: from the input (no delay) to the effect, which ran on underneath.
            for (int32_t c = 0; c < channels; ++c)
                for (int i = 0; i < BypassFade::kLength; ++i)
                    expectedB[size_t(c)][size_t(i)] =
                        fadeMix(expectedB[size_t(c)][size_t(i)], b[size_t(c)][size_t(i)], BypassFade::kLength - 1 - i);
        }
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(outA[size_t(c)], expectedA[size_t(c)]) << "bypassed, channel " << c;
            EXPECT_EQ(outB[size_t(c)], expectedB[size_t(c)]) << "after, channel " << c;
        }
    });
}

// The library has no suspend or resume, so a host that changes the rate
// between blocks (it has stopped to do so) gets, from the first block at the
// new rate on, what a new instance at that rate renders: nothing captured,
// replayed or delayed at the old rate is heard.
TEST_P(Adapters, ANewRateStartsLikeANewInstance) {
    if (!row().newRateStartsClean) GTEST_SKIP() << "the effect carries its history across a rate change";
    forBothTypesAndLayouts([&](const char* type, bool inPlace) {
        auto in = make(type);
        setSound(*in);
        renderHost(*in, stereoNoise(2 * 44100, 71), 512, inPlace);
        ASSERT_EQ(in->setSampleRate(48000), 0);
        rtashost::HostOptions at48;
        at48.sampleRate = 48000;
        auto fresh = make(type, at48);
        setSound(*fresh);
        const Audio after = stereoNoise(30000, 73);
        const Audio out = renderHost(*in, after, 333, inPlace);
        EXPECT_EQ(out, renderHost(*fresh, after, 333));
        double energy = 0;
        for (float x : out[0]) energy += double(x) * x;
        EXPECT_GT(energy, 1.0);
    });
}

// Notes and bend only where the adapter has a MIDI node; the host tempo only
// where it takes one.
TEST_P(Adapters, MidiAndTempoReachOnlyTheirAdapters) {
    auto in = make("stereo");
    const std::vector<RTASMidiEvent> note = {{0, 0x90, 60, 100}};
    EXPECT_EQ(in->postMidi(note), row().takesNotes ? 0 : kRTASErrNoMidi);

    const Audio input = stereoNoise(44100, 41);  // a second: the lock triggers at its rate
    Audio at[2];
    const double tempos[2] = {90.0, 150.0};
    for (int k = 0; k < 2; ++k) {
        rtashost::HostOptions options;
        options.bpm = tempos[k];
        auto i = make("stereo", options);
        setSound(*i);
        at[k] = renderHost(*i, input, 512);
    }
    if (row().takesTempo)
        EXPECT_NE(at[0], at[1]) << "the tempo lock follows the host";
    else
        EXPECT_EQ(at[0], at[1]) << "no tempo reaches the effect";
}

// ---- delay ----------------------------------------------------------------------------------------

TEST_P(Adapters, DelayIsTheOneTheHostIsToldAndChangesAreToldOffTheAudioThread) {
    auto in = make("stereo");
    const rtashost::HostOptions& host = in->host();
    // Longer than a hop at the largest size: the size changes at a hop's start.
    const Audio silence(2, std::vector<float>(4096 + 512, 0.0f));
    if (row().delay != rtas::kEffectDelay) {
        EXPECT_EQ(in->delay(), row().delay);
        renderHost(*in, silence, 512);
        setPositions(*in, {{4, 1.0}});
        renderHost(*in, silence, 512);
        EXPECT_EQ(in->delay(), row().delay);
        EXPECT_TRUE(host.delayNotices.empty());
        return;
    }
    for (double position : {0.3, 0.55, 1.0, 0.75}) {  // N 128, 512, 16384, 2048
        setPositions(*in, {{row().bandsControl, position}});
        const int32_t n = 2 * int32_t(std::lround(in->number(row().bandsControl, in->value(row().bandsControl))));
        renderHost(*in, silence, 512);  // the next hop switches the size
        EXPECT_EQ(in->delay(), n);  // a call from another thread: told first
        ASSERT_FALSE(host.delayNotices.empty());
        EXPECT_EQ(host.delayNotices.back(), n);
        const size_t told = host.delayNotices.size();
        in->value(1);
        EXPECT_EQ(host.delayNotices.size(), told) << "told once";
        if (!row().impulseTrue) continue;
        // An impulse through the neutral default sound comes out N samples later.
        const size_t at = 100;
        Audio impulse(2, std::vector<float>(size_t(3 * n + 1024), 0.0f));
        impulse[0][at] = 1.0f;
        const Audio out = renderHost(*in, impulse, 512);
        const auto peak = std::max_element(out[0].begin(), out[0].end(),
                                           [](float x, float y) { return std::fabs(x) < std::fabs(y); });
        EXPECT_EQ(size_t(peak - out[0].begin()), at + size_t(n)) << "N " << n;
    }
    EXPECT_EQ(host.noticesDuringRender, 0);
}

// The delay the bands control selects (adapters that tell the effect's own), or the fixed one.
int32_t toldFor(const AdapterRow& row, rtashost::Instance& in) {
    if (row.delay != rtas::kEffectDelay) return row.delay;
    return 2 * int32_t(std::lround(in.number(row.bandsControl, in.value(row.bandsControl))));
}

// From instantiation through the first hops (at the size the controls
// select from the start), with the host asking between short blocks: the
// delay is the controls' from the start, and never changes.
TEST_P(Adapters, FreshInstanceTellsOneDelayFromTheStart) {
    auto in = make("stereo");
    const int32_t n = toldFor(row(), *in);
    EXPECT_EQ(in->delay(), n);
    const Audio silence(2, std::vector<float>(64, 0.0f));
    for (int k = 0; k < 64; ++k) {
        renderHost(*in, silence, 64);
        ASSERT_EQ(in->delay(), n) << "after block " << k;
    }
    EXPECT_TRUE(in->host().delayNotices.empty());
}

// The delay follows the controls the moment they are set, with no audio in
// between and while the master bypass is on; the host hears it before the set
// returns, and never from a render.
TEST_P(Adapters, DelayFollowsTheControlsWithoutAudioAndWhileBypassed) {
    if (row().delay != rtas::kEffectDelay) GTEST_SKIP() << "a fixed delay (checked above)";
    auto in = make("stereo");
    const rtashost::HostOptions& host = in->host();
    setPositions(*in, {{row().bandsControl, 1.0}});  // 8192 bands: N 16384
    ASSERT_EQ(host.delayNotices, std::vector<int32_t>{16384});
    EXPECT_EQ(in->delay(), 16384);

    ASSERT_EQ(in->set(1, INT32_MAX), 0);
    setPositions(*in, {{row().bandsControl, 0.3}});  // 64 bands: N 128
    EXPECT_EQ(host.delayNotices, (std::vector<int32_t>{16384, 128}));
    EXPECT_EQ(in->delay(), 128);
    renderHost(*in, Audio(2, std::vector<float>(1000, 0.0f)), 100);
    EXPECT_EQ(in->delay(), 128);
    EXPECT_EQ(host.delayNotices.size(), 2u);
    EXPECT_EQ(host.noticesDuringRender, 0);
}

// A session restored with the master bypass on: bypassed from the first block,
// the input comes out at the delay told, each channel from its own input; once
// the bypass is off, the effect keeps that delay.
TEST_P(Adapters, MasterBypassFromTheFirstBlockKeepsTheToldDelay) {
    if (!row().masterBypassInEffect()) GTEST_SKIP() << "the master bypass is a plain copy";
    const bool ownSize = row().delay == rtas::kEffectDelay;
    // N 128, 512, 2048, 16384; a fixed delay does not depend on the controls.
    const std::vector<double> positions = ownSize ? std::vector<double>{0.3, 0.55, 0.75, 1.0} : std::vector<double>{-1};
    for (double position : positions) {
        SCOPED_TRACE(position);
        auto in = make("stereo");
        if (ownSize) setPositions(*in, {{row().bandsControl, position}});
        ASSERT_EQ(in->set(1, INT32_MAX), 0);
        const int32_t n = toldFor(row(), *in);
        ASSERT_EQ(in->delay(), n);
        const std::vector<int32_t> noticed = in->host().delayNotices;  // the set, if it changed anything
        if (!noticed.empty()) {
            EXPECT_EQ(noticed.back(), n);
        }
        // Impulses a little into the input, left and right at different places.
        const size_t left1 = 256 + 37, right1 = left1 + 50;
        const size_t bypassed = right1 + size_t(n) + size_t(n / 8) + 512;
        const size_t left2 = bypassed + size_t(2 * n) + 11;
        Audio input(2, std::vector<float>(left2 + size_t(n) + 1024, 0.0f));
        input[0][left1] = 1.0f;
        input[1][right1] = -0.5f;
        input[0][left2] = 1.0f;
        Audio out = renderHost(*in, slice(input, 0, bypassed), 512);
        ASSERT_EQ(in->set(1, INT32_MIN), 0);
        const Audio after = renderHost(*in, slice(input, bypassed, input[0].size()), 512);
        for (size_t c = 0; c < 2; ++c) out[c].insert(out[c].end(), after[c].begin(), after[c].end());

        auto loudest = [&](size_t c, size_t from, size_t to) {
            return size_t(std::max_element(out[c].begin() + long(from), out[c].begin() + long(to),
                                           [](float x, float y) { return std::fabs(x) < std::fabs(y); }) -
                          out[c].begin());
        };
        EXPECT_EQ(loudest(0, 0, bypassed), left1 + size_t(n));
        EXPECT_EQ(out[0][left1 + size_t(n)], 1.0f);  // a copy
        EXPECT_EQ(loudest(1, 0, bypassed), right1 + size_t(n));
        EXPECT_EQ(out[1][right1 + size_t(n)], -0.5f);
        if (ownSize && row().impulseTrue) {
            EXPECT_EQ(loudest(0, bypassed, out[0].size()), left2 + size_t(n));
        }
        EXPECT_EQ(in->delay(), n);
        EXPECT_EQ(in->host().delayNotices, noticed) << "the delay set before the first block never moved";
    }
}

// An effect that keeps a fixed delay in its own bypass: switched on
// mid-stream, each output fades from the effect's to its own input of exactly
// the delay told before (the effect took in every block before), also the
// second time, and then is that input alone; switched off, it fades back to
// the effect, which plays as if it had never been bypassed, and the delay
// told never moves.
TEST_P(Adapters, MasterBypassMidStreamIsTheInputAtTheFixedDelay) {
    if (!row().bypassInEffect || row().delay < 0) GTEST_SKIP() << "no fixed delay kept by the effect's bypass";
    const size_t d = size_t(row().delay);
    forBothTypesAndLayouts([&](const char* type, bool inPlace) {
        auto in = make(type);
        setSound(*in);
        auto twin = make(type);  // never bypassed
        setSound(*twin);
        const int32_t channels = in->channels();
        const Audio input = stereoNoise(24000, 61);
        // On at 5000 and at 15000 (block sizes that meet no hop), off at 9100 and at 19000.
        const size_t edges[] = {0, 5000, 9100, 15000, 19000, input[0].size()};
        for (size_t k = 0; k + 1 < std::size(edges); ++k) {
            const bool on = k % 2 == 1;
            ASSERT_EQ(in->set(1, on ? INT32_MAX : INT32_MIN), 0);
            const Audio part = slice(input, edges[k], edges[k + 1]);
            const Audio got = renderHost(*in, part, 333, inPlace, k == 0 ? soundMidi() : std::vector<RTASMidiEvent>{});
            const Audio plain = renderHost(*twin, part, 333, false, k == 0 ? soundMidi() : std::vector<RTASMidiEvent>{});
            for (int32_t c = 0; c < channels; ++c) {
                SCOPED_TRACE("span " + std::to_string(k) + ", channel " + std::to_string(c));
                // The dry share steps by 1/kLength per sample from the switch
                // (the first span starts settled).
                std::vector<float> expected(part[0].size());
                for (size_t i = 0; i < expected.size(); ++i) {
                    const float wet = plain[size_t(c)][i];
                    const float dry = edges[k] + i >= d ? input[size_t(c)][edges[k] + i - d] : 0.0f;
                    const int steps = k == 0 ? BypassFade::kLength : int(std::min<size_t>(i + 1, BypassFade::kLength));
                    expected[i] = fadeMix(wet, dry, on ? steps : BypassFade::kLength - steps);
                }
                EXPECT_EQ(got[size_t(c)], expected) << (on ? "faded to the dry path" : "the effect ran on underneath");
            }
        }
        EXPECT_NE(input[0], input[1]);
        EXPECT_EQ(in->delay(), row().delay);
        EXPECT_TRUE(in->host().delayNotices.empty());
    });
}

// ---- sessions and real time ----------------------------------------------------------------------

TEST_P(Adapters, SessionRestoresTheSameSoundAndRefusesATruncatedOne) {
    auto a = make("stereo");
    setSound(*a);
    std::vector<rtashost::Chunk> doc;
    ASSERT_EQ(a->save(&doc), 0);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("rtas_adapters_" + std::string(row().name) + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(rtashost::writeDocument((dir / "s.rtd").string(), doc, &error));
    std::vector<rtashost::Chunk> loaded;
    ASSERT_TRUE(rtashost::readDocument((dir / "s.rtd").string(), &loaded, &error));
    std::filesystem::remove_all(dir);

    auto b = make("stereo");
    ASSERT_EQ(b->restore(loaded), 0);
    EXPECT_EQ(longs(*b), longs(*a));
    const Audio input = stereoNoise(15000, 51);
    EXPECT_EQ(renderHost(*a, input, 512, false, soundMidi()), renderHost(*b, input, 512, false, soundMidi()));

    auto c = make("stereo");
    std::vector<rtashost::Chunk> cut = loaded;
    cut[0].bytes.resize(cut[0].bytes.size() - 5);
    EXPECT_EQ(c->restore(cut), kRTASErrBadChunk);
    for (int32_t i = 1; i <= last(); ++i) EXPECT_EQ(c->value(i), c->defaultValue(i));
}

TEST_P(Adapters, RenderIsRealtimeSafe) {
    if (!rtcheck::available()) GTEST_SKIP() << "the allocator belongs to the sanitizer";
    auto in = make("stereo");
    setSound(*in);
    setPositions(*in, {{row().bandsControl > 0 ? row().bandsControl : 2, 1.0}});
    std::vector<float> left = testsignals::noise(4096, 3), right = testsignals::noise(4096, 4);
    std::vector<float> outL(4096), outR(4096);
    float* ins[2] = {left.data(), right.data()};
    float* outs[2] = {outL.data(), outR.data()};
    const std::vector<RTASMidiEvent>& midi = soundMidi();
    in->render(ins, outs, 4096);  // settle sizes
    for (int32_t bypass : {INT32_MIN, INT32_MAX}) {
        in->set(1, bypass);
        rtcheck::RealtimeScope scope;
        for (int i = 0; i < 8; ++i) {
            if (!midi.empty()) {
                ASSERT_EQ(in->postMidi(midi), 0);
            }
            ASSERT_EQ(in->render(ins, outs, 4096), 0);
            ASSERT_EQ(in->render(ins, ins, 333), 0);  // in place
        }
        EXPECT_EQ(scope.counts().total(), 0) << scope.counts().allocations << " allocations, "
                                             << scope.counts().locks << " locks";
    }
}

// ---- floating-point mode ---------------------------------------------------------------------

// The render gives a host in any floating-point mode its own MXCSR back,
// status flags included, also for a block it refuses. Inside, a denormal reads as zero and every result is
// flushed (denormal noise renders exactly as silence does: a denormal left in
// the arithmetic would leave a trace or a different state) and rounding is to
// nearest (noise renders the same bits for a caller that rounds toward zero).
// The samples of the first check are denormal, so a caller's unmasked
// denormal-operand exception reaching the processing would trap.
TEST_P(Adapters, RenderRunsInItsOwnFloatingPointMode) {
    constexpr int32_t kBlock = 512;
    constexpr size_t kFrames = 44032;  // whole blocks, about one second
    const Audio tiny = {callermodes::denormalNoise(kFrames, 1), callermodes::denormalNoise(kFrames, 2)};
    const Audio silence(2, std::vector<float>(kFrames, 0.0f));
    Audio noise = stereoNoise(kFrames, 3);
    for (auto& channel : noise)
        for (float& x : channel) x *= 0.3f;

    // The sound's instance renders the input in blocks, each from a caller in
    // `mode`; `check` tells of any call that does not give the mode back.
    auto renderFrom = [&](unsigned mode, const Audio& input, bool check) {
        auto in = make("stereo");
        setSound(*in);
        Audio out(2, std::vector<float>(kFrames, 0.0f));
        for (size_t pos = 0; pos < kFrames; pos += kBlock) {
            if (pos == 0 && !soundMidi().empty()) in->postMidi(soundMidi());
            float* ins[2] = {const_cast<float*>(input[0].data()) + pos, const_cast<float*>(input[1].data()) + pos};
            float* outs[2] = {out[0].data() + pos, out[1].data() + pos};
            int32_t result = 0;
            const unsigned after = callermodes::callIn(mode, [&] { result = in->render(ins, outs, kBlock); });
            EXPECT_EQ(result, 0);
            if (check) {
                EXPECT_TRUE(callermodes::givenBack(mode, after)) << "0x" << std::hex << mode << " came back as 0x" << after;
            }
        }
        if (check) {
            float* none[2] = {nullptr, nullptr};
            const unsigned after = callermodes::callIn(mode, [&] { in->render(none, none, kBlock); });
            EXPECT_TRUE(callermodes::givenBack(mode, after)) << "refused: 0x" << std::hex << mode << " came back as 0x" << after;
        }
        return out;
    };
    // Noise raises the inexact flag inside: a caller already in the
    // processing mode must not find it raised.
    for (const callermodes::Mode& mode : callermodes::kModes) {
        SCOPED_TRACE(mode.name);
        renderFrom(mode.mxcsr, tiny, true);
        renderFrom(mode.mxcsr, noise, true);
    }
    const unsigned plain = callermodes::kDefault, towardZero = callermodes::kTowardZero;
    EXPECT_EQ(renderFrom(plain, tiny, false), renderFrom(plain, silence, false));
    EXPECT_EQ(renderFrom(towardZero, noise, false), renderFrom(plain, noise, false));
}

// Inside a render the mode is the processing mode, whatever the host's: an
// adapter that asks the host for its tempo finds flush-to-zero and
// denormals-are-zero set (and rounding to nearest, every exception masked),
// read inside that callback, for a host that calls in its default mode and
// for one that rounds toward zero.
TEST_P(Adapters, TempoCallbackInsideARenderSeesTheProcessingMode) {
    constexpr int32_t kBlock = 512;
    const Audio noise = stereoNoise(size_t(kBlock), 5);
    for (unsigned mode : {callermodes::kDefault, callermodes::kTowardZero}) {
        SCOPED_TRACE(testing::Message() << "caller 0x" << std::hex << mode);
        auto in = make("stereo");
        setSound(*in);
        std::vector<unsigned> seen;
        seen.reserve(64);
        bool rendering = false;
        in->host().onTempoRequest = [&] {
            const unsigned mxcsr = _mm_getcsr();
            if (rendering && seen.size() < seen.capacity()) seen.push_back(mxcsr);
        };
        Audio out(2, std::vector<float>(size_t(kBlock)));
        for (int block = 0; block < 8; ++block) {
            float* ins[2] = {const_cast<float*>(noise[0].data()), const_cast<float*>(noise[1].data())};
            float* outs[2] = {out[0].data(), out[1].data()};
            rendering = true;
            callermodes::callIn(mode, [&] { in->render(ins, outs, kBlock); });
            rendering = false;
        }
        in->host().onTempoRequest = nullptr;
        EXPECT_EQ(!seen.empty(), row().takesTempo) << seen.size() << " tempo requests";
        for (unsigned mxcsr : seen)
            EXPECT_EQ(mxcsr & ~callermodes::kStatusFlags, callermodes::kProcessing) << std::hex << "0x" << mxcsr;
    }
}

TEST_P(Adapters, CommandLineListsTheBundle) {
    FILE* tool = ::popen((std::string(FXHOST_TOOL) + " rtas info " + row().bundle).c_str(), "r");
    ASSERT_TRUE(tool);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), tool)) > 0;) text.append(buf, n);
    EXPECT_EQ(::pclose(tool), 0);
    EXPECT_NE(text.find("'" + rtashost::fourCCText(row().stereoType) + "' plug-in '" +
                        rtashost::fourCCText(row().plugInID) + "'"),
              std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(All, Adapters, ::testing::ValuesIn(allAdapterRows()), rowName);

// ---- what only one adapter has --------------------------------------------------------------------

int32_t tempoAt90(void*, double* bpm) {
    *bpm = 90.0;
    return 0;
}

// The smear effect's lock at 90 beats per minute sets its own rate to 1.5 Hz;
// the host's rate control stays where it was.
TEST(TidewarpAdapter, TempoLockWritesTheRateNotTheHostControl) {
    std::unique_ptr<CEffectProcess> p(kTidewarpRow.attached(hostContext(nullptr, &tempoAt90), 2));
    ASSERT_EQ(p->Initialize(), 0);
    auto& rtasProcess = dynamic_cast<CEffectProcessRTAS&>(*p);
    AudioEffect* fx = dynamic_cast<rtas::IProcess&>(*p).GetEffect();
    const int32_t rateControl = 2 + pvocsmear::kRate;
    int32_t before = 0;
    p->GetControlValue(rateControl, &before);
    p->SetControlValue(2 + pvocsmear::kTempolock, INT32_MAX);
    std::vector<float> l(512, 0.0f), r(512, 0.0f);
    float* io[2] = {l.data(), r.data()};
    rtasProcess.ProcessAudio(io, io, 512);
    char text[kTextScratch] = {};
    fx->getParameterDisplay(rateControl, text);
    EXPECT_STREQ(text, "1.50");
    EXPECT_FLOAT_EQ(fx->getParameter(rateControl), float((std::log10(1.5) + 0.60205999133) * 0.83048202372));
    int32_t after = 0;
    p->GetControlValue(rateControl, &after);
    EXPECT_EQ(after, before);
}

// Without a host tempo the lock leaves the rate where the control put it.
TEST(TidewarpAdapter, TempoLockWithoutAHostTempoKeepsTheRate) {
    std::unique_ptr<CEffectProcess> p(kTidewarpRow.attached(hostContext(), 2));
    ASSERT_EQ(p->Initialize(), 0);
    AudioEffect* fx = dynamic_cast<rtas::IProcess&>(*p).GetEffect();
    const int32_t rateControl = 2 + pvocsmear::kRate;
    p->SetControlValue(2 + pvocsmear::kTempolock, INT32_MAX);
    const float rate = fx->getParameter(rateControl);
    std::vector<float> l(512, 0.0f), r(512, 0.0f);
    float* io[2] = {l.data(), r.data()};
    dynamic_cast<CEffectProcessRTAS&>(*p).ProcessAudio(io, io, 512);
    EXPECT_EQ(fx->getParameter(rateControl), rate);
}

TEST(SwirlAdapter, LockWithoutAHostTempoKeepsTheFreeRate) {
    std::string error;
    auto bundle = rtashost::Bundle::load(kSwirlRow.bundle, &error);
    ASSERT_TRUE(bundle) << error;
    const Audio input = stereoNoise(20000, 61);
    Audio out[2];
    for (int locked = 0; locked < 2; ++locked) {
        rtashost::HostOptions options;
        options.tempo = false;
        int32_t result = 0;
        auto in = bundle->instantiate(1, options, &result);
        ASSERT_TRUE(in);
        in->set(2, ParamToLong(0.8f));  // a fast free rate
        in->set(4, INT32_MAX);
        in->set(9, locked ? INT32_MAX : INT32_MIN);
        rtashost::RenderPlan plan;
        ASSERT_EQ(rtashost::renderAll(*in, plan, input, out[locked]), 0);
    }
    EXPECT_EQ(out[1], out[0]);
}

// The bandwidth's default 0 lies outside its range: the library clamps it to the
// narrow end, a finite position the effect gets as 1.
TEST(SwirlAdapter, BandwidthDefaultIsClampedAndFinite) {
    std::unique_ptr<CEffectProcess> p(kSwirlRow.attached(hostContext(), 2));
    ASSERT_EQ(p->Initialize(), 0);
    AudioEffect* fx = dynamic_cast<rtas::IProcess&>(*p).GetEffect();
    int32_t def = 0;
    p->GetControlDefaultValue(7, &def);
    EXPECT_EQ(def, INT32_MAX);
    EXPECT_EQ(fx->getParameter(7), 1.0f);
    char text[kTextScratch] = {};
    fx->getParameterDisplay(7, text);
    EXPECT_STREQ(text, "0.03");
}


}  // namespace
}  // namespace adapters
