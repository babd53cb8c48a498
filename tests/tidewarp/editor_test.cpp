// tidewarp's editor: layout after open, widgets following host changes, user
// edits reaching the host, the mode knobs' enabling, the 60 ms refresh of the
// rate knob across a clock wrap, the tempo lock moving the rate knob, nothing
// done while closed, and a picture checked by pixel facts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effects/tidewarp/pvocsmeareditor.h"
#include "tests/support/editorrig.h"

using namespace tidewarp;

namespace {

using editortest::automations;
using editortest::Widget;

const std::string kResources = std::string(FX_BUNDLE_DIR) + "/tidewarp-au.resources";

// The host's tempo for the tempo lock; automation is recorded as in editortest.
VstTimeInfo gTime{};
VstIntPtr tempoHost(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (opcode == audioMasterGetTime) return reinterpret_cast<VstIntPtr>(&gTime);
    return editortest::automationHost(e, opcode, index, value, ptr, opt);
}

// Program 0 ("Grain Smear") is selected at construction: stretch 0.5, bands
// 0.8, granular, rate 0.5, tempo lock off, grainsize 0.5, shimmer 0.4,
// voices 0.5.
struct Rig : editortest::TimedEditorRig<pvocsmear, pvocsmeareditor> {
    explicit Rig(uint64_t start = 1000000)
        : TimedEditorRig(kResources, start, [] {
              return new pvocsmear(tempoHost, pvocsmear::kNumPrograms, pvocsmear::kNumParamsVst, pvocsmear::Build::vst);
          }) {}
    // Disabled flags of pvocbands, grainsize and grainshimmer.
    std::vector<bool> modeKnobsDisabled() const {
        return {w(pvocsmear::kPvocbands)->isDisabled(), w(pvocsmear::kGrainsize)->isDisabled(),
                w(pvocsmear::kGrainshimmer)->isDisabled()};
    }
};

const std::vector<bool> kGranularMode = {true, false, false};
const std::vector<bool> kPvocMode = {false, true, true};

TEST(TidewarpEditor, OnlyThePluginBuildHasAnEditor) {
    Rig vst;
    editortest::expectEditorOfSize(*vst.fx, 555, 155);
    pvocsmear rtas(nullptr, pvocsmear::kNumPrograms, pvocsmear::kNumParamsRtas, pvocsmear::Build::rtas);
    editortest::expectNoEditor(rtas);
}

TEST(TidewarpEditor, OpensWithItsLayoutCaptionsAndValues) {
    Rig rig;
    rig.open();
    const Widget expected[] = {
        {8, CRect(0, 0, 555, 40), "+ t i d e w a r p", "", 1.0f},
        {0, CRect(10, 53, 95, 123), "stretch", "", 0.5f},
        {1, CRect(100, 50, 185, 120), "rate", "hz", 0.5f},
        {7, CRect(195, 55, 280, 125), "voices", "", 0.5f},
        {2, CRect(285, 50, 370, 120), "pvocbands", "", 0.8f},
        {3, CRect(375, 53, 460, 123), "grainsize", "s", 0.5f},
        {4, CRect(465, 55, 550, 125), "grainshimmer", "%", 0.4f},
        {5, CRect(5, 130, 85, 145), "granular", "", 0.0f},
        {6, CRect(95, 130, 175, 145), "tempolock", "", 0.0f},
    };
    EXPECT_EQ(rig.frame->getViewSize(), CRect(0, 0, 555, 155));
    editortest::expectLayout(rig.frame, expected);
    EXPECT_TRUE(rig.editor->isOpened());
    EXPECT_EQ(rig.modeKnobsDisabled(), kGranularMode);

    RecordingDrawContext rec(555, 155);
    rig.frame->draw(&rec);
    for (const char* text : {"+ t i d e w a r p", "stretch", "10.00 ", "rate", "1.00 hz", "voices", "5 ",
                             "pvocbands", "2048 ", "grainsize", "0.32 s", "grainshimmer", "40.0 %", "granular",
                             "tempolock"})
        EXPECT_TRUE(editortest::drewText(rec.log, text)) << text;
}

TEST(TidewarpEditor, HostChangesMoveOnlyTheirWidget) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Change {
        int index;
        float value;
        float shown;          // the widget's value afterwards; < 0: no widget moves
        const char* caption;  // the widget's caption afterwards
    };
    const Change changes[] = {
        {0, 0.9f, 0.9f, "stretch"},   {1, 0.2f, 0.2f, "rate"},       {2, 0.3f, 0.3f, "pvocbands"},
        {3, 0.6f, 0.6f, "grainsize"}, {4, 0.7f, 0.7f, "grainshimmer"}, {7, 1.0f, 1.0f, "voices"},
        {5, 0.7f, 0.7f, "pvoc"},      // the type button takes the value as it is, and the mode's name
        {3, 7.0f, 1.0f, "grainsize"},  // shown as the effect reads it: limited
        {4, nan, 0.0f, "grainshimmer"},
        // The tempo lock button is set at open only; 8 and beyond reach no widget.
        {6, 1.0f, -1, "tempolock"},   {8, 0.5f, -1, ""},               {9, 0.5f, -1, ""},
        {-1, 0.5f, -1, ""},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        Rig rig;
        rig.open();
        const std::vector<Widget> before = editortest::widgetsOf(rig.frame);
        rig.fx->setParameter(c.index, c.value);
        const std::vector<Widget> after = editortest::widgetsOf(rig.frame);
        for (size_t i = 0; i < after.size(); ++i) {
            if (after[i].tag == c.index && c.shown >= 0) {
                EXPECT_FLOAT_EQ(after[i].value, c.shown);
                EXPECT_EQ(after[i].name, c.caption);
            } else {
                EXPECT_EQ(after[i].value, before[i].value) << "tag " << after[i].tag;
                EXPECT_EQ(after[i].name, before[i].name) << "tag " << after[i].tag;
            }
            EXPECT_EQ(after[i].label, before[i].label) << "tag " << after[i].tag;
        }
    }
}

TEST(TidewarpEditor, BandsAndTypeRedrawTheStretchKnob) {
    // In phase-vocoder mode the stretch text is the quantised factor, which
    // depends on the FFT size: both changes mark the stretch knob for drawing.
    for (int index : {int(pvocsmear::kPvocbands), int(pvocsmear::kType)}) {
        SCOPED_TRACE("index " + std::to_string(index));
        Rig rig;
        rig.open();
        rig.frame->redraw();
        VGTControl* stretch = rig.w(pvocsmear::kStretch);
        ASSERT_FALSE(stretch->isDirty());
        rig.fx->setParameter(index, 1.0f);
        EXPECT_TRUE(stretch->isDirty());
        DrawLog log;
        rig.frame->setDrawLog(&log);
        rig.idleAfter(1);
        EXPECT_TRUE(editortest::drewText(log, "stretch"));
        EXPECT_FALSE(stretch->isDirty());
    }
    // Other parameters leave it alone.
    Rig rig;
    rig.open();
    rig.frame->redraw();
    rig.fx->setParameter(pvocsmear::kVoices, 0.1f);
    EXPECT_FALSE(rig.w(pvocsmear::kStretch)->isDirty());
}

TEST(TidewarpEditor, UserEditsReachTheHostWithTheirIndex) {
    // Knobs are 70 pixels high and dragged up 14 pixels: +0.1. Buttons toggle.
    struct Edit {
        long tag;
        float value;
    };
    const Edit edits[] = {
        {0, 0.6f}, {1, 0.6f}, {7, 0.6f}, {2, 0.9f}, {3, 0.6f}, {4, 0.5f}, {5, 1.0f}, {6, 1.0f},
        {8, 0.0f},  // the logo's tag carries no parameter, yet the click is reported
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE("tag " + std::to_string(e.tag));
        Rig rig;
        rig.open();
        CControl* control = e.tag == 8 ? static_cast<CControl*>(rig.editor->getLogo()) : rig.w(e.tag);
        editortest::edit(rig.frame, rig.mouse, control);
        ASSERT_FALSE(automations().empty());
        EXPECT_EQ(automations().back().first, e.tag);
        EXPECT_NEAR(automations().back().second, e.value, 1e-5f);
        EXPECT_NEAR(control->getValue(), e.value, 1e-5f);
        if (e.tag != 8) {
            EXPECT_NEAR(rig.fx->getParameter(e.tag), e.value, 1e-5f);
        }
    }
}

TEST(TidewarpEditor, TypeEnablesTheKnobsOfItsMode) {
    Rig rig;
    rig.open();  // granular in program 0
    VGTControl* type = rig.w(pvocsmear::kType);
    const struct {
        float type;
        const char* caption;
        std::vector<bool> disabled;
    } steps[] = {{1.0f, "pvoc", kPvocMode},
                 {0.3f, "granular", kGranularMode},
                 {0.5f, "pvoc", kPvocMode},
                 {0.4999f, "granular", kGranularMode}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.type);
        rig.fx->setParameter(pvocsmear::kType, s.type);
        EXPECT_STREQ(type->getName(), s.caption);
        EXPECT_EQ(rig.modeKnobsDisabled(), s.disabled);
    }
    // A click on the type button switches the mode.
    rig.edit(pvocsmear::kType);
    EXPECT_FLOAT_EQ(rig.fx->getParameter(pvocsmear::kType), 1.0f);
    EXPECT_STREQ(type->getName(), "pvoc");
    EXPECT_EQ(rig.modeKnobsDisabled(), kPvocMode);
    rig.edit(pvocsmear::kType);
    EXPECT_STREQ(type->getName(), "granular");
    EXPECT_EQ(rig.modeKnobsDisabled(), kGranularMode);

    // Drawn disabled: the face at alpha 0x40.
    RecordingDrawContext rec(555, 155);
    rig.w(pvocsmear::kPvocbands)->draw(&rec);
    const std::vector<DrawCall> faces = rec.log.named("fillEllipse");
    ASSERT_FALSE(faces.empty());
    EXPECT_EQ(faces[0].color.alpha, 0x40);

    // Opened in phase-vocoder mode: "pvoc", on, the bands knob enabled.
    rig.editor->close();
    rig.fx->setProgram(1);  // "Pvoc Smear"
    rig.open();
    EXPECT_STREQ(rig.w(pvocsmear::kType)->getName(), "pvoc");
    EXPECT_FLOAT_EQ(rig.w(pvocsmear::kType)->getValue(), 1.0f);
    EXPECT_EQ(rig.modeKnobsDisabled(), kPvocMode);
}

// The rate knob is refreshed when at least 60000 microseconds have passed
// since the last refresh, also where the clock's low 32 bits wrap in between.
TEST(TidewarpEditor, RateRefreshEverySixtyMillisecondsAcrossTheClockWrap) {
    editortest::expectRefreshPaceAcrossWrap<Rig>(
        60000, [](Rig& rig, float v) { rig.fx->rate = v; },
        [](Rig& rig) { return rig.w(pvocsmear::kRate)->getValue(); });
    // Nothing else is refreshed at idle.
    Rig rig;
    rig.open();
    rig.fx->stretch = 0.1f;
    rig.fx->voices = 0.1f;
    rig.idleAfter(60000);
    EXPECT_FLOAT_EQ(rig.w(pvocsmear::kStretch)->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(rig.w(pvocsmear::kVoices)->getValue(), 0.5f);
}

TEST(TidewarpEditor, TempoLockMovesTheRateKnob) {
    // At 120 beats per minute the locked rate is 2 Hz (value 0.75).
    gTime = VstTimeInfo{};
    gTime.tempo = 120.0;
    gTime.flags = kVstTempoValid;
    Rig rig;
    rig.fx->setSampleRate(44100.0f);
    rig.fx->resume();
    rig.open();
    rig.fx->setParameter(pvocsmear::kTempolock, 1.0f);
    std::vector<float> in(512, 0.0f), outL(512), outR(512);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    rig.fx->processReplacing(ins, outs, 512);
    EXPECT_NEAR(rig.w(pvocsmear::kRate)->getValue(), 0.75f, 1e-4f);
    DrawLog log;
    rig.frame->setDrawLog(&log);
    rig.idleAfter(60000);
    EXPECT_TRUE(editortest::drewText(log, "2.00 hz")) << ::testing::PrintToString(editortest::textsDrawn(log));
}

TEST(TidewarpEditor, ClosedEditorIgnoresParametersAndIdle) {
    Rig rig;
    rig.editor->idle();  // never opened
    rig.fx->setParameter(pvocsmear::kVoices, 0.9f);
    rig.open();
    EXPECT_FLOAT_EQ(rig.w(pvocsmear::kVoices)->getValue(), 0.9f);
    rig.editor->close();
    EXPECT_FALSE(rig.editor->isOpened());
    EXPECT_EQ(rig.editor->getFrame(), nullptr);
    EXPECT_EQ(rig.w(pvocsmear::kVoices), nullptr);
    EXPECT_EQ(rig.editor->getLogo(), nullptr);
    for (int i = -1; i < pvocsmear::kNumParamsVst + 2; ++i) rig.fx->setParameter(i, 0.7f);
    rig.fx->setProgram(3);
    rig.idleAfter(60000);
    rig.editor->close();  // twice: nothing to do
    // The next open reads everything afresh: program 3, "Pvoc Smear Slow Build".
    rig.open();
    EXPECT_FLOAT_EQ(rig.w(pvocsmear::kStretch)->getValue(), 1.0f);
    EXPECT_STREQ(rig.w(pvocsmear::kType)->getName(), "pvoc");
    EXPECT_EQ(rig.modeKnobsDisabled(), kPvocMode);
    // Opening again without a close builds a new frame in place of the old one.
    ASSERT_TRUE(rig.editor->open(nullptr));
    EXPECT_EQ(rig.editor->getFrame()->getNbViews(), 9);
}

TEST(TidewarpEditor, ProgramChangeIdlesTheOpenEditor) {
    Rig rig;
    rig.open();
    rig.frame->redraw();
    DrawLog log;
    rig.frame->setDrawLog(&log);
    rig.fx->setProgram(9);  // "Crumbler": stretch 0.079, grainsize 1
    EXPECT_FLOAT_EQ(rig.w(pvocsmear::kStretch)->getValue(), 0.079f);
    EXPECT_FLOAT_EQ(rig.w(pvocsmear::kGrainsize)->getValue(), 1.0f);
    // The editor idled inside the change: the moved knobs are drawn already.
    EXPECT_TRUE(editortest::drewText(log, "grainsize"));
    EXPECT_FALSE(rig.w(pvocsmear::kGrainsize)->isDirty());
}

// The editor's picture over the bundle's background, by pixel facts.
TEST(TidewarpEditor, PictureShowsBackgroundTitleAndDimmedBandsKnob) {
    Rig rig;
    rig.open();
    editortest::expectPictureWithBackground(rig.frame, FX_TIDEWARP_PNG_DIR, "tidewarp-editor.png",
                                            kResources + "/bitmap129.png",
                                            {CPoint(97, 60), CPoint(190, 90), CPoint(300, 140), CPoint(3, 150)});
    CDrawContext* image = rig.frame->getContext();
    ASSERT_EQ(image->getWidth(), 555);
    ASSERT_EQ(image->getHeight(), 155);
    // The title bar's face is the palette's red face.
    editortest::expectRedFace(image->getPixel(540, 30));
    // Granular mode: the pvocbands knob's face is dimmer (less red) than the grainsize knob's.
    auto face = [&](long tag) {
        const CRect& r = rig.w(tag)->getViewSize();
        const int d = (r.width() - 2) * 5 / 6;
        return image->getPixel(r.left + 1 + d / 4, r.top + 1 + d / 2);  // left of the needle's hub
    };
    EXPECT_GT(face(pvocsmear::kGrainsize).red, face(pvocsmear::kPvocbands).red + 40);
}

}  // namespace
