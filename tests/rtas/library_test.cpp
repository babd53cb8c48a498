// The RTAS plug-in library: its decisions (controls applied after creation,
// defaults clamped, unchanged values applied, steps that land where a
// single-precision plug-in reads them), chunks with their hostile forms, the
// MIDI node, the host tempo, views and the entry's result codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtas/rtas.h"
#include "rtas/common/converters.h"

namespace {

// A process that records what the library calls.
class Probe : public virtual CEffectProcessMIDI, public CEffectProcessRTAS {
public:
    // One entry for each library callback, kept in call order so tests can check ordering as well
    // as values.
    struct Call {
        char what;  // 'A' apply, 'C' changed
        int32_t index, value;
    };
    // Tests clear this list before acting, so indices count only the calls that action caused.
    std::vector<Call> calls;
    // Must be set before Initialize, because CreateControls calls it without a check.
    std::vector<CPluginControl*> (*make)() = nullptr;

    // All controls are added before any is applied, and control 1 (the first in the list) becomes
    // master bypass.
    void CreateControls() override {
        for (CPluginControl* c : make()) AddControl(c);
        SetMasterBypassControl(1);
    }
    // The value is read back from the library, not passed in, so a recorded value proves it was
    // stored before the apply.
    void ApplyControlValue(int32_t index) override {
        int32_t v = 0;
        GetControlValue(index, &v);
        calls.push_back({'A', index, v});
    }
    int32_t ControlValueChanged(int32_t index, int32_t value) override {
        calls.push_back({'C', index, value});
        return 0;
    }
    void ProcessAudio(float**, float**, int32_t) override {}

    // What the library sets before Initialize.
    void setType(CEffectType* type) { type_ = type; }
    // These fields are filled here in the way the library fills them before Initialize, so a Probe
    // can be initialized without a host.
    void attach(const RTASHostContext& host, int32_t channels) {
        host_ = host;
        channels_ = channels;
        sampleRate_ = host.sampleRate;
    }
};

// Returns the same pointer, so a control can be made discrete inside an initializer list.
CPluginControl* discrete(CPluginControl* c) {
    c->SetDiscrete();
    return c;
}

// Six controls, indices 1..6 in this order. The Library tests refer to them by these indices.
std::vector<CPluginControl*> standardControls() {
    return {
        new CPluginControl_OnOff(FourCC("bypa"), "Master Bypass\nBypass", false, true),
        new CPluginControl_Linear(FourCC("lin1"), "linear\nlin", -3.14, 3.14, 0.01, 0.0, true),
        discrete(new CPluginControl_Log(FourCC("log1"), "bands\nbnds", 8.0, 8192.0, 11, 256.0, true)),
        // Default 0 on a logarithmic taper, minimum above maximum.
        new CPluginControl_LogFrequency(FourCC("lgf1"), "bandwidth\nbw", 3.16, 0.0316, 512, 0.0, true),
        // Default above the range.
        new CPluginControl_LinearGain(FourCC("gain"), "gain\ngain", -60.0, 0.0, 1.0, 12.0, false),
        new CPluginControl_Linear(FourCC("cont"), "continuous", 0.0, 1.0, 0.0, 0.25, true),
    };
}

// Stands in for the host's tempo query and always reports 90 bpm.
int32_t tempoAt90(void*, double* bpm) {
    *bpm = 90.0;
    return 0;
}

struct Library : ::testing::Test {
    Probe p;
    void SetUp() override {
        p.make = &standardControls;
        // 48 kHz, MIDI offered (the third field), the fixed-tempo callback and two channels.
        p.attach({nullptr, 48000, 1, &tempoAt90, nullptr}, 2);
        ASSERT_EQ(p.Initialize(), 0);
    }
};

// ---- controls ------------------------------------------------------------------------

TEST_F(Library, InitializeAppliesEveryControlAfterCreatingThem) {
    // Initialize must apply each of the six controls exactly once, in index order, with its
    // default, and report none of them as changed.
    ASSERT_EQ(p.NumControls(), 6);
    ASSERT_EQ(p.calls.size(), 6u);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(p.calls[size_t(i)].what, 'A');
        EXPECT_EQ(p.calls[size_t(i)].index, i + 1);
        int32_t def = 0;
        p.GetControlDefaultValue(i + 1, &def);
        EXPECT_EQ(p.calls[size_t(i)].value, def);
    }
}

TEST_F(Library, SetControlValueStoresThenAppliesThenReportsEvenWhenUnchanged) {
    p.calls.clear();
    // Step 100 of the continuous linear control.
    const int32_t v = p.Control(2)->StepValue(100);
    // The same value is set twice, and each set must still add exactly one apply followed by one
    // change report.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(p.SetControlValue(2, v), 0);
        ASSERT_EQ(p.calls.size(), size_t(2 * (round + 1)));
        EXPECT_EQ(p.calls[size_t(2 * round)].what, 'A');
        EXPECT_EQ(p.calls[size_t(2 * round)].value, v);  // stored before it is applied
        EXPECT_EQ(p.calls[size_t(2 * round + 1)].what, 'C');
        EXPECT_EQ(p.calls[size_t(2 * round + 1)].value, v);
    }
    // 0, -1, 7 (one past six) and INT32_MAX are all refused. GetControlValue must fail without
    // writing its output.
    for (int32_t bad : {0, -1, 7, INT32_MAX}) {
        EXPECT_EQ(p.SetControlValue(bad, 0), kRTASErrBadIndex);
        int32_t out = 123;
        EXPECT_NE(p.GetControlValue(bad, &out), 0);
        EXPECT_EQ(out, 123);
    }
    // The refused indices added no calls to the four from the two valid sets.
    EXPECT_EQ(p.calls.size(), 4u);
}

// A value the plug-in already holds is stored (snapped as any value) without
// being applied or reported.
TEST_F(Library, StoredValuesAreNeitherAppliedNorReported) {
    p.calls.clear();
    // Position 0.53 lies between steps of both controls: 5.3 steps on the 11-step bands.
    const int32_t between = rtaslib::longOfPosition(0.53);
    ASSERT_EQ(p.StoreControlValue(2, between), 0);
    ASSERT_EQ(p.StoreControlValue(3, between), 0);  // the discrete bands: snapped
    EXPECT_TRUE(p.calls.empty());
    int32_t v = 0;
    p.GetControlValue(2, &v);
    // The continuous control keeps the exact long, with no snapping.
    EXPECT_EQ(v, between);
    p.GetControlValue(3, &v);
    // 0.53 × 10 = 5.3 snaps to step 5.
    EXPECT_EQ(v, p.Control(3)->StepValue(5));
    EXPECT_EQ(p.StoreControlValue(7, 0), kRTASErrBadIndex);
}

// Each row gives a control's expected default number and default long.
TEST_F(Library, DefaultsOutsideTheRangeAreClampedAndFinite) {
    struct Row {
        int32_t index;
        double number;
        int32_t value;
    } rows[] = {
        {1, 0.0, INT32_MIN},
        {2, 0.0, 0},  // continuous: the long nearest position 0.5
        {3, 256.0, p.Control(3)->StepValue(5)},
        {4, 0.0316, INT32_MAX},  // 0 lies outside 0.0316..3.16: clamped to the end it passed
        {5, 0.0, INT32_MAX},     // 12 dB above a range ending at 0
        {6, 0.25, rtaslib::longOfPosition(0.25)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const CPluginControl* c = p.Control(r.index);
        EXPECT_NEAR(c->GetDefaultNumber(), r.number, 1e-12);
        EXPECT_EQ(c->GetDefaultValue(), r.value);
        // The default must stay finite both as a number and as a float parameter.
        EXPECT_TRUE(std::isfinite(c->ToNumber(c->GetDefaultValue())));
        EXPECT_TRUE(std::isfinite(LongToParam(c->GetDefaultValue())));
    }
    EXPECT_NEAR(p.Control(4)->ToNumber(INT32_MIN), 3.16, 1e-12);  // the declared minimum sits at position 0
}

TEST(Controls, StepsLandAtOrJustAboveTheirPositionAndSnap) {
    // The positions follow from the ranges: octave has 6 intervals of 1 (7 positions), shift has
    // 628 of 0.01 (629), and gain has 480 of 0.1 (481).
    CPluginControl_Log bands(FourCC("log1"), "bands", 8.0, 8192.0, 11, 256.0, true);
    CPluginControl_Linear octave(FourCC("oct1"), "octave", -3.0, 3.0, 1.0, 0.0, true);
    CPluginControl_Linear shift(FourCC("shft"), "shift", -3.14, 3.14, 0.01, 0.0, true);
    CPluginControl_LinearGain gain(FourCC("gain"), "gain", -24.0, 24.0, 0.1, 0.0, true);
    for (CPluginControl* c : {static_cast<CPluginControl*>(&bands), static_cast<CPluginControl*>(&octave),
                              static_cast<CPluginControl*>(&shift), static_cast<CPluginControl*>(&gain)}) {
        // Controls start continuous and become stepped only through SetDiscrete.
        ASSERT_FALSE(c->IsStepped());
        c->SetDiscrete();
        ASSERT_TRUE(c->IsStepped());
    }
    struct Case {
        const CPluginControl* c;
        int32_t positions;
    } cases[] = {{&bands, 11}, {&octave, 7}, {&shift, 629}, {&gain, 481}};
    for (const Case& k : cases) {
        ASSERT_EQ(k.c->GetNumSteps(), k.positions);
        const int32_t last = k.positions - 1;
        for (int32_t step = 0; step <= last; ++step) {
            const int32_t v = k.c->StepValue(step);
            const double p = rtaslib::positionOfLong(v);
            // Each step's long sits at its exact position or at most 1e-7 above it, never below.
            ASSERT_GE(p, double(step) / last) << step;
            ASSERT_LT(p - double(step) / last, 1e-7) << step;
            // A step value is a fixed point of Constrain.
            ASSERT_EQ(k.c->Constrain(v), v);
            // A plug-in that truncates steps * position reads this step.
            ASSERT_EQ(int(float(last) * LongToParam(v)), step);
            // Values around a step snap to it.
            ASSERT_EQ(k.c->Constrain(rtaslib::longOfPosition((step + 0.3) / last)), v);
        }
    }
    // 1e-9 above position 0.3 snaps back to step 3 of bands: 64.
    EXPECT_EQ(bands.ToNumber(rtaslib::longOfPosition(0.3 + 1e-9)), 64.0);
    // 0.36 × 10 = 3.6 rounds to step 4, which is 128.
    EXPECT_EQ(bands.ToNumber(rtaslib::longOfPosition(0.36)), 128.0);
    // Step 1 of shift is -3.14 + 0.01 = -3.13.
    EXPECT_NEAR(shift.ToNumber(shift.StepValue(1)), -3.13, 1e-9);
    // Step 241 of gain is -24 + 241 × 0.1 = 0.1.
    EXPECT_NEAR(gain.ToNumber(gain.StepValue(241)), 0.1, 1e-9);
}

// Position to long: the nearest long, a tie going up (position 0.5 is long 0).
TEST(Controls, PositionsGiveTheNearestLong) {
    EXPECT_EQ(rtaslib::longOfPosition(0.5), 0);
    EXPECT_EQ(rtaslib::longOfPosition(0.0), INT32_MIN);
    EXPECT_EQ(rtaslib::longOfPosition(1.0), INT32_MAX);
    EXPECT_EQ(rtaslib::longOfPosition(0.25), -1073741824);
    // 0.75 × 4294967295 - 2147483648 = 1073741823.25, whose nearest long is 1073741823. By the
    // same sum, 0.25 gives -1073741824.25, which rounds to -1073741824.
    EXPECT_EQ(rtaslib::longOfPosition(0.75), 1073741823);
    // Seven tenths and three tenths of the way from one long to the next.
    EXPECT_EQ(rtaslib::longOfPosition((12345.7 + 2147483648.0) / 4294967295.0), 12346);
    EXPECT_EQ(rtaslib::longOfPosition((-12345.3 + 2147483648.0) / 4294967295.0), -12345);
    // NaN goes to the top end and positions below 0 go to the bottom.
    EXPECT_EQ(rtaslib::longOfPosition(std::nan("")), INT32_MAX);
    EXPECT_EQ(rtaslib::longOfPosition(-2.0), INT32_MIN);
}

// A linear or logarithmic control holds any long; its default is the long
// nearest the default's position, so it shows the declared number. Made
// discrete, the same control snaps value and default to the nearest step.
TEST(Controls, ContinuousControlsHoldAnyLongAndShowTheirDefault) {
    // From 30 to 480 is a factor of 16, so 120 (4 times 30) lies at position 0.5, which is long 0.
    CPluginControl_Log bpm(FourCC("bpm1"), "bpm", 30.0, 480.0, 128, 120.0, true);
    CPluginControl_Log stretch(FourCC("str1"), "stretch", 1.0, 100.0, 128, 2.0, true);
    CPluginControl_Linear end(FourCC("end1"), "end", 0.0, 100.0, 1.0, 10.0, true);
    EXPECT_EQ(bpm.GetDefaultValue(), 0);  // position 0.5
    EXPECT_EQ(bpm.ToNumber(bpm.GetDefaultValue()), 120.0);
    EXPECT_NEAR(stretch.ToNumber(stretch.GetDefaultValue()), 2.0, 2.0 * 5e-7);  // six significant digits
    EXPECT_NEAR(end.ToNumber(end.GetDefaultValue()), 10.0, 10.0 * 5e-7);
    char text[32];
    bpm.GetValueString(bpm.GetDefaultValue(), text, sizeof(text));
    // The default shows as the declared number, not as a rounded step.
    EXPECT_STREQ(text, "120");
    stretch.GetValueString(stretch.GetDefaultValue(), text, sizeof(text));
    EXPECT_STREQ(text, "2.00");
    // Position 40.37 steps lies between steps 40 and 41. Both continuous controls keep it
    // unchanged and show a number between those steps.
    for (CPluginControl* c : {static_cast<CPluginControl*>(&bpm), static_cast<CPluginControl*>(&end)}) {
        const int32_t between = rtaslib::longOfPosition((40.0 + 0.37) / (c->GetNumSteps() - 1));
        EXPECT_EQ(c->Constrain(between), between);
        const double shown = c->ToNumber(between);
        EXPECT_GT(shown, c->ToNumber(c->StepValue(40)));
        EXPECT_LT(shown, c->ToNumber(c->StepValue(41)));
    }
    bpm.SetDiscrete();
    EXPECT_EQ(bpm.GetDefaultValue(), bpm.StepValue(64));  // 63.5 steps up: the nearest step, upward
    // Step 64 of 127 on a logarithmic taper from 30 with ratio 16.
    EXPECT_NEAR(bpm.ToNumber(bpm.GetDefaultValue()), 30.0 * std::pow(16.0, 64.0 / 127), 1e-9);
    // 40.37 steps snaps down to step 40 once the control is discrete.
    EXPECT_EQ(bpm.Constrain(rtaslib::longOfPosition(40.37 / 127)), bpm.StepValue(40));
}

TEST_F(Library, AValueBetweenStepsOfAContinuousControlReadsBack) {
    // Shift has 629 positions, so 628 intervals. 314.41 / 628 falls between steps 314 and 315.
    const int32_t between = rtaslib::longOfPosition((314.0 + 0.41) / 628);
    p.calls.clear();
    ASSERT_EQ(p.SetControlValue(2, between), 0);
    int32_t v = 0;
    p.GetControlValue(2, &v);
    EXPECT_EQ(v, between);
    ASSERT_EQ(p.calls.size(), 2u);
    EXPECT_EQ(p.calls[0].value, between);  // applied as set
    // The same position on the discrete bands control snaps to step 5.
    ASSERT_EQ(p.SetControlValue(3, rtaslib::longOfPosition(0.53)), 0);  // the discrete bands
    p.GetControlValue(3, &v);
    EXPECT_EQ(v, p.Control(3)->StepValue(5));
}

TEST(Controls, DisplayTexts) {
    char text[32];
    struct Case {
        const CPluginControl& c;
        int32_t value;
        const char* expected;
    };
    // `plain` uses built-in labels and `named` uses the given ones. -1000 reads as off and 0 reads
    // as on.
    CPluginControl_OnOff plain(1, "a", false, true), named(2, "b", true, true, "off", "on");
    CPluginControl_Linear lin(3, "c", -50, 50, 1, 0, true), fine(4, "d", -3.14, 3.14, 0.01, 0, true);
    CPluginControl_LinearGain gain(5, "e", -24, 24, 0.1, 0, true);
    CPluginControl_Log bands(6, "f", 8, 8192, 11, 256, true);
    CPluginControl_LogFrequency freq(7, "g", 20, 2000, 512, 30, true);
    const Case cases[] = {
        {plain, INT32_MIN, "Off"},  {plain, INT32_MAX, "On"},      {named, -1000, "off"},
        {named, 0, "on"},           {lin, INT32_MIN, "-50"},        {lin, INT32_MAX, "50"},
        {fine, INT32_MAX, "3.14"},  {gain, INT32_MIN, "-24.0 dB"}, {bands, INT32_MAX, "8.19 k"},
        {bands, bands.StepValue(1), "16.0"}, {freq, INT32_MAX, "2.00 kHz"}, {freq, INT32_MIN, "20.0 Hz"},
    };
    for (const Case& k : cases) {
        k.c.GetValueString(k.value, text, sizeof(text));
        EXPECT_STREQ(text, k.expected);
    }
    char small[4];
    // A 4-byte buffer cuts the text to 3 characters plus the terminator.
    bands.GetValueString(INT32_MAX, small, sizeof(small));
    EXPECT_EQ(std::strlen(small), 3u);
}

TEST(Controls, MalformedDeclarationsAreRefused) {
    // A logarithmic control starting at 0 and a range with an infinite end are both refused by
    // throwing CDAEError.
    EXPECT_THROW(CPluginControl_Log(1, "a", 0.0, 10.0, 11, 1.0, true), CDAEError);
    EXPECT_THROW(CPluginControl_Linear(1, "a", 0.0, std::numeric_limits<double>::infinity(), 1.0, 0.0, true),
                 CDAEError);
    // A NaN default does not throw. It falls back to the minimum, 2.0.
    CPluginControl_Linear nanDefault(1, "a", 2.0, 4.0, 0.0, std::nan(""), true);
    EXPECT_EQ(nanDefault.GetDefaultNumber(), 2.0);
}

TEST_F(Library, TouchesNestAndTheSurfaceHearsFirstAndLast) {
    // A release without a touch is refused.
    EXPECT_EQ(p.ReleaseControl(2), kRTASErrNotTouched);
    // Touches nest: two touches give depth 2, and only the first one notifies the surface.
    EXPECT_EQ(p.TouchControl(2), 0);
    EXPECT_EQ(p.TouchControl(2), 0);
    EXPECT_EQ(p.SurfaceNotices(), 1);
    EXPECT_EQ(p.TouchDepth(2), 2);
    EXPECT_EQ(p.ReleaseControl(2), 0);
    EXPECT_EQ(p.SurfaceNotices(), 1);
    // Only the release that brings the depth back to 0 notifies the surface again.
    EXPECT_EQ(p.ReleaseControl(2), 0);
    EXPECT_EQ(p.SurfaceNotices(), 2);
    EXPECT_EQ(p.TouchControl(9), kRTASErrBadIndex);
}

TEST_F(Library, MasterBypassFollowsItsControl) {
    EXPECT_FALSE(p.IsMasterBypassed());
    // Any nonzero long written to the on/off bypass control reads back as INT32_MAX and bypasses.
    p.SetControlValue(1, 5);
    EXPECT_TRUE(p.IsMasterBypassed());
    int32_t v = 0;
    p.GetControlValue(1, &v);
    EXPECT_EQ(v, INT32_MAX);  // snapped
}

TEST_F(Library, ResourceBracket) {
    // UseResourceFile returns the previous file for RestoreResourceFile to put back.
    const int16_t previous = p.UseResourceFile();
    EXPECT_EQ(p.CurrentResourceFile(), 1);
    p.RestoreResourceFile(previous);
    EXPECT_EQ(p.CurrentResourceFile(), previous);
}

// ---- chunks ------------------------------------------------------------------------------

std::vector<unsigned char> controlsChunk(Probe& p) {
    // A 56-byte header, a 4-byte count and 8 bytes per control (ID and value). Six controls give
    // 108 bytes.
    std::vector<unsigned char> bytes(size_t(56 + 4 + 8 * p.NumControls()));
    EXPECT_EQ(p.HostGetChunk(kControlsChunkID, bytes.data(), int32_t(bytes.size())), 0);
    return bytes;
}

std::vector<int32_t> values(Probe& p) {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= p.NumControls(); ++i) {
        int32_t v = 0;
        p.GetControlValue(i, &v);
        out.push_back(v);
    }
    return out;
}

TEST_F(Library, ControlsChunkRoundTripsEveryValueByID) {
    // Two controls are moved off their defaults so the round trip carries non-default values.
    p.SetControlValue(2, INT32_MAX);
    p.SetControlValue(6, 12345);
    const std::vector<unsigned char> saved = controlsChunk(p);
    SFicPlugInChunkHeader h;
    // The header occupies the first 56 bytes of the chunk.
    std::memcpy(&h, saved.data(), 56);
    EXPECT_EQ(h.fSize, int32_t(saved.size()));
    EXPECT_EQ(h.fChunkID, kControlsChunkID);
    EXPECT_STREQ(h.fName, "Control Settings");

    // A fresh Probe still at its defaults receives the chunk.
    Probe q;
    q.make = &standardControls;
    q.attach({nullptr, 48000, 1, nullptr, nullptr}, 2);
    q.Initialize();
    // The two instances must differ first, or the equality afterwards would prove nothing.
    ASSERT_NE(values(q), values(p));
    EXPECT_EQ(q.HostSetChunk(kControlsChunkID, saved.data(), int32_t(saved.size())), 0);
    EXPECT_EQ(values(q), values(p));
}

TEST_F(Library, HostileControlsChunksChangeNothing) {
    const std::vector<unsigned char> good = controlsChunk(p);
    // This change comes after the chunk was taken, so any accepted restore would show in the
    // values.
    p.SetControlValue(2, INT32_MIN);
    const std::vector<int32_t> before = values(p);
    // Returns a copy of the good chunk with four bytes at `offset` overwritten.
    auto withInt = [&](size_t offset, int32_t v) {
        std::vector<unsigned char> b = good;
        std::memcpy(b.data() + offset, &v, 4);
        return b;
    };
    std::vector<unsigned char> truncated(good.begin(), good.end() - 3);
    std::vector<unsigned char> longer = good;
    longer.resize(good.size() + 8);
    // Index order matters: entry 7 (`longer`) is patched in the loop below.
    const std::vector<std::vector<unsigned char>> hostile = {
        {},
        std::vector<unsigned char>(good.begin(), good.begin() + 40),  // shorter than the header
        truncated,                                                    // header claims more than there is
        withInt(0, int32_t(good.size()) + 8),                         // size field beyond the data
        withInt(56, 7),                                               // count above the entries
        withInt(56, -1),
        withInt(56, INT32_MAX),
        longer,                                                       // bytes beyond the entries
        withInt(20, int32_t(FourCC("sfl0"))),                         // another chunk's header
    };
    for (size_t i = 0; i < hostile.size(); ++i) {
        std::vector<unsigned char> h = hostile[i];
        // Only `longer` gets a size field that matches its length, so only the trailing bytes are
        // wrong.
        if (i == 7) {  // a consistent header over extra bytes
            const int32_t size = int32_t(h.size());
            std::memcpy(h.data(), &size, 4);
        }
        // Each malformed chunk is refused as a whole and leaves every value unchanged.
        EXPECT_EQ(p.HostSetChunk(kControlsChunkID, h.data(), int32_t(h.size())), kRTASErrBadChunk) << i;
        EXPECT_EQ(values(p), before) << i;
    }
    // A chunk ID that is not registered is a bad index, not a bad chunk.
    EXPECT_EQ(p.HostSetChunk(FourCC("zzzz"), good.data(), int32_t(good.size())), kRTASErrBadIndex);
    // Unknown control IDs in a well-formed chunk are skipped, known ones set.
    std::vector<unsigned char> foreign = good;
    const uint32_t unknown = FourCC("nope");
    // Offset 60 is the first entry's ID, right after the 56-byte header and the 4-byte count.
    std::memcpy(foreign.data() + 60, &unknown, 4);  // entry 1 (bypass) renamed
    EXPECT_EQ(p.HostSetChunk(kControlsChunkID, foreign.data(), int32_t(foreign.size())), 0);
    const std::vector<int32_t> after = values(p);
    // The entry with the unknown ID is skipped, so bypass keeps its value.
    EXPECT_EQ(after[0], before[0]);
    // Control 2 goes back to its default, the value it had when the chunk was taken.
    EXPECT_EQ(after[1], p.Control(2)->GetDefaultValue());  // the value the chunk was saved with
}

TEST_F(Library, RegisteredChunksHaveTheirSizeBehindTheHeader) {
    Probe q;
    q.make = &standardControls;
    q.AddChunk(FourCC("sfl0"), "sample file zero", 1024);
    // Registering the same ID twice, or the reserved controls chunk ID, throws.
    EXPECT_THROW(q.AddChunk(FourCC("sfl0"), "again", 4), CDAEError);
    EXPECT_THROW(q.AddChunk(kControlsChunkID, "mine", 4), CDAEError);
    int32_t size = 0;
    EXPECT_EQ(q.GetChunkSize(FourCC("sfl0"), &size), 0);
    // The registered 1024 bytes plus the 56-byte header give 1080.
    EXPECT_EQ(size, 1080);
    // The controls chunk exists without Initialize and takes index 0, so the registered chunk is
    // index 1.
    EXPECT_EQ(q.NumChunks(), 2);
    RTASChunkInfo info;
    ASSERT_TRUE(q.ChunkInfo(1, &info));
    EXPECT_EQ(info.id, FourCC("sfl0"));
    EXPECT_EQ(info.size, 1080);
    EXPECT_STREQ(info.name, "sample file zero");
}

// ---- MIDI and tempo ---------------------------------------------------------------------

TEST_F(Library, BufferedNodeHoldsSixteenByteEventsForOneBlock) {
    // The connection must be open before a node can be opened on it.
    ASSERT_EQ(p.OpenMIDIConnection(), 0);
    CEffectMIDIRTASBufferedNode node(p.GetMIDIConnection(), 0, "+gm2", 0);
    ASSERT_EQ(p.OpenMIDINode(&node, 0xFFFF, 0), 0);
    const RTASMidiEvent events[] = {{0, 0x90, 60, 100}, {512, 0xE0, 0x00, 0x40}};
    ASSERT_EQ(p.PostMidi(events, 2), 0);
    ASSERT_EQ(node.GetBufferedEventCount(), 2);
    // Events are stored 16 bytes apart: the time at offset 0, the status at 8 and the two data
    // bytes at 9 and 10 of each event.
    const auto* raw = reinterpret_cast<const unsigned char*>(node.GetBufferedEvents());
    int32_t time = 0;
    std::memcpy(&time, raw + 16, 4);
    EXPECT_EQ(time, 512);
    EXPECT_EQ(raw[16 + 8], 0xE0);
    EXPECT_EQ(raw[16 + 9], 0x00);
    EXPECT_EQ(raw[16 + 10], 0x40);
    // ClearMidi empties the node, so its events last for one block.
    p.ClearMidi();
    EXPECT_EQ(node.GetBufferedEventCount(), 0);
    // One event over capacity refuses the whole post, and none of the events are buffered.
    std::vector<RTASMidiEvent> many(size_t(CEffectMIDIRTASBufferedNode::kCapacity) + 1);
    EXPECT_EQ(p.PostMidi(many.data(), int32_t(many.size())), kRTASErrMidiFull);
    EXPECT_EQ(node.GetBufferedEventCount(), 0);
    node.Close();
    // Once the node is closed, posting reports that there is no MIDI.
    EXPECT_EQ(p.PostMidi(events, 1), kRTASErrNoMidi);
    p.CloseMIDIConnection();
}

TEST(Midi, NodeBuiltAfterAFailedConnectionIsHarmless) {
    Probe p;
    p.make = &standardControls;
    // The third host field set to 0 means no MIDI is offered.
    p.attach({nullptr, 44100, 0, &tempoAt90, nullptr}, 1);  // no MIDI offered
    EXPECT_EQ(p.OpenMIDIConnection(), kRTASErrNoMidi);
    EXPECT_EQ(p.GetMIDIConnection(), nullptr);
    // A node built on the null connection must fail to open, buffer nothing and still close with
    // 0.
    CEffectMIDIRTASBufferedNode node(p.GetMIDIConnection(), 0, "x", 0);
    EXPECT_NE(p.OpenMIDINode(&node, 0xFFFF, 0), 0);
    const RTASMidiEvent e{0, 0x90, 1, 1};
    EXPECT_EQ(p.PostMidi(&e, 1), kRTASErrNoMidi);
    EXPECT_EQ(node.GetBufferedEventCount(), 0);
    EXPECT_EQ(node.Close(), 0);
}

TEST_F(Library, HostTempo) {
    ASSERT_EQ(p.OpenMIDIConnection(), 0);
    double bpm = 0;
    // The tempo comes from the host callback through the MIDI connection.
    EXPECT_EQ(CHostTempoSource(p.GetMIDIConnection()).GetHostTempo(&bpm), 0);
    EXPECT_EQ(bpm, 90.0);
    // A null connection, or a host with no tempo callback as in `q`, gives kRTASErrNoHostTempo.
    EXPECT_EQ(CHostTempoSource(nullptr).GetHostTempo(&bpm), kRTASErrNoHostTempo);
    Probe q;
    q.make = &standardControls;
    q.attach({nullptr, 44100, 1, nullptr, nullptr}, 1);
    ASSERT_EQ(q.OpenMIDIConnection(), 0);
    EXPECT_EQ(CHostTempoSource(q.GetMIDIConnection()).GetHostTempo(&bpm), kRTASErrNoHostTempo);
}

// ---- group, views, entry ------------------------------------------------------------------

struct NamedView : CCustomView {
    // A factory for the registered view class, used by AddViewFromDescription below.
    static CCustomView* make() { return new NamedView; }
};

// gFailure chooses how makeGroup and CreateEffectTypes fail. Entry.ResultCodes sets it to None at
// the end so later tests see a working group.
enum class Failure { None, NullGroup, LibraryError, Other, SecondType };
Failure gFailure = Failure::None;

CEffectProcess* makeProbe() {
    // Each instance gets the standard six controls.
    auto* p = new Probe;
    p->make = &standardControls;
    return p;
}

struct TestGroup : CEffectGroup {
    void InitializeGroup() override {
        CEffectGroup::InitializeGroup();
        // The name registered here is what the group reports in viewClasses.
        RegisterViewClass("NoUIView", &NamedView::make);
    }
    void CreateEffectTypes() override {
        // A CDAEError's code passes through as the entry's result, and any other exception becomes
        // kRTASErrUnknown.
        if (gFailure == Failure::LibraryError) throw CDAEError{-1234};
        if (gFailure == Failure::Other) throw std::runtime_error("x");
        auto mono = std::make_unique<CEffectTypeRTAS>(FourCC("+ts1"), FourCC("+tst"), 4);
        mono->SetTypeNames("Test type\nTest");
        mono->SetProcessFactory(&makeProbe, 0);
        auto stereo = std::make_unique<CEffectTypeRTAS>(FourCC("+ts2"), FourCC("+tst"), 4);
        stereo->SetProcessFactory(&makeProbe, 0);
        stereo->SetStemFormats(1, 1, gFailure == Failure::SecondType ? 7 : 0);  // the first type must not leak
        // Ownership is released only after both types are built, so a throw in between leaves
        // nothing half-added.
        AddEffectType(mono.release());
        AddEffectType(stereo.release());
    }
};

CEffectGroup* makeGroup() { return gFailure == Failure::NullGroup ? nullptr : new TestGroup; }

TEST(Entry, ResultCodes) {
    struct Case {
        Failure failure;
        int32_t result;
    } cases[] = {{Failure::None, 0},
                 {Failure::NullGroup, kRTASErrNoGroup},
                 {Failure::LibraryError, -1234},
                 {Failure::Other, kRTASErrUnknown},
                 {Failure::SecondType, kRTASErrBadArgument}};
    for (const Case& c : cases) {
        gFailure = c.failure;
        const RTASDispatch* d = nullptr;
        RTASGroup* g = nullptr;
        // A group is returned only on success.
        EXPECT_EQ(rtaslib::newMachOPlugIn(&makeGroup, &d, &g), c.result);
        EXPECT_EQ(g != nullptr, c.result == 0);
        if (g) {
            RTASGroupInfo info;
            d->groupInfo(g, &info);
            EXPECT_EQ(info.numTypes, 2);
            EXPECT_STREQ(info.viewClasses, "NoUIView");
            RTASTypeInfo type;
            // With two types, index 2 is out of range and index 1 is the stereo type.
            EXPECT_EQ(d->typeInfo(g, 2, &type), kRTASErrBadIndex);
            EXPECT_EQ(d->typeInfo(g, 1, &type), 0);
            EXPECT_EQ(type.numChannels, 2);
            RTASHostContext host{nullptr, 44100, 1, nullptr, nullptr};
            int32_t result = 1;
            // Type 0 is mono: one channel and the six standard controls.
            RTASInstance* in = d->instantiate(g, 0, &host, &result);
            ASSERT_NE(in, nullptr);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(d->numChannels(in), 1);
            EXPECT_EQ(d->numControls(in), 6);
            int32_t delay = -1;
            EXPECT_EQ(d->delaySamples(in, &delay), 0);
            EXPECT_EQ(delay, 0);  // the library's default
            d->destroy(in);
            // An out-of-range type gives a null instance and reports kRTASErrBadIndex through
            // result.
            EXPECT_EQ(d->instantiate(g, 5, &host, &result), nullptr);
            EXPECT_EQ(result, kRTASErrBadIndex);
        }
        // closeMachOPlugIn is called even when g is null.
        rtaslib::closeMachOPlugIn(g);
    }
    gFailure = Failure::None;
}

TEST(Entry, TypeNameIsTheLongestNameLengthPrefixed) {
    CEffectTypeRTAS t(FourCC("+gm1"), FourCC("+gms"), 4);
    // The name returned is the longest of the newline-separated names, as a length-prefixed
    // string.
    t.SetTypeNames("Murrelet +grainmill\n+grainmill\n+gmill");
    unsigned char name[64] = {};
    t.GetTypeName(63, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Murrelet +grainmill");
    // With a limit of 8 the length byte is 8, so the name is cut to fit.
    t.GetTypeName(8, name);
    EXPECT_EQ(name[0], 8);
}

TEST(Views, DescriptionsBuildRegisteredClasses) {
    TestGroup group;
    group.InitializeGroup();
    Probe p;
    p.make = &standardControls;
    // The Probe's type is taken from the group, which holds the registered view classes.
    p.setType(group.Type(0));
    CNoResourceView root;
    root.SetViewSize(455, 245);
    EXPECT_EQ(root.GetBounds().right, 455);
    // A description beginning with '!' and naming a registered class builds that class as a
    // subview with the given bounds.
    CView* sub = p.AddViewFromDescription(&root, "!NoUIView[('NoID')]", 0, 0, 455, 245, 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_NE(dynamic_cast<NamedView*>(sub), nullptr);
    EXPECT_EQ(sub->GetBounds().bottom, 245);
    EXPECT_EQ(root.NumSubViews(), 1u);
    // An unregistered class name, or a description without the '!' form, gives null and adds
    // nothing.
    EXPECT_EQ(p.AddViewFromDescription(&root, "!SwirlView[('NoID')]", 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(p.AddViewFromDescription(&root, "NoUIView", 0, 0, 1, 1, 0), nullptr);
    sub->SetViewActive(1);
    EXPECT_TRUE(sub->IsViewActive());
}

}  // namespace
