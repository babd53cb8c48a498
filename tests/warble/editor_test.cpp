// warble's editor: layout after open, widgets following host changes, user
// edits reaching the host, the harmonics knob's enabling, nothing done while
// closed, and a picture checked by pixel facts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "effects/warble/pvocpitch.h"
#include "effects/warble/pvocpitcheditor.h"
#include "tests/support/editorrig.h"

using namespace warble;

namespace {

using editortest::automations;
using editortest::Widget;

// The bundle's own background picture.
const std::string kResources = std::string(FX_BUNDLE_DIR) + "/warble-au.resources";

// Program 0 ("Two Three") is selected at construction: pitchshift 0.23,
// octave 0.5, bands 0.75, gate 0, cents 0.5, harmonics 1, fft out, vocoder
// off, just tuning.
struct Rig : editortest::Rig<pvocpitch, pvocpitcheditor> {
    Rig()
        : editortest::Rig<pvocpitch, pvocpitcheditor>(kResources, [] {
              return new pvocpitch(editortest::automationHost, pvocpitch::kNumPrograms, pvocpitch::kVstParams,
                                   pvocpitch::Build::Vst);
          }) {}
    VGTControl* w(long tag) const { return editor->widget(tag); }
    void edit(long tag) { editortest::edit(frame, mouse, w(tag)); }
};

TEST(WarbleEditor, OnlyThePluginBuildHasAnEditor) {
    Rig vst;
    ASSERT_NO_FATAL_FAILURE(editortest::expectEditorOfSize(*vst.fx, 535, 153));
    pvocpitch rtas(nullptr, pvocpitch::kNumPrograms, pvocpitch::kRtasParams, pvocpitch::Build::Rtas);
    editortest::expectNoEditor(rtas);
}

TEST(WarbleEditor, OpensWithItsLayoutCaptionsAndValues) {
    Rig rig;
    rig.open();
    const Widget expected[] = {
        {9, CRect(0, 0, 535, 40), "+ w a r b l e", "", 1.0f},
        {0, CRect(5, 53, 90, 123), "pitchshift", "", 0.23f},
        {1, CRect(90, 50, 175, 120), "octave", "", 0.5f},
        {4, CRect(180, 55, 265, 125), "cents", "c", 0.5f},
        {3, CRect(270, 50, 355, 120), "partialgate", "dB", 0.0f},
        {2, CRect(360, 53, 445, 123), "bands", "", 0.75f},
        {5, CRect(450, 50, 535, 120), "midiharmonics", "", 1.0f},
        {8, CRect(5, 130, 85, 145), "just", "", 1.0f},
        {6, CRect(95, 130, 185, 145), "fft out", "", 0.0f},
        {7, CRect(440, 130, 530, 145), "midivocoder", "", 0.0f},
    };
    EXPECT_EQ(rig.frame->getViewSize(), CRect(0, 0, 535, 153));
    editortest::expectLayout(rig.frame, expected);
    EXPECT_TRUE(rig.editor->isOpened());

    // Drawn: the captions, the knobs' value texts (display, a space, label) and the buttons' texts show.
    RecordingDrawContext rec(535, 153);
    rig.frame->draw(&rec);
    for (const char* text : {"+ w a r b l e", "pitchshift", "octave", "cents", "partialgate", "bands",
                             "midiharmonics", "just", "fft out", "midivocoder", "2:3 ", "0.0 c", "1024 "})
        EXPECT_TRUE(editortest::drewText(rec.log, text)) << text;
}

struct HostChange {
    int index;
    float value;
    float shown;            // the widget's value afterwards
    const char* caption;    // the widget's caption afterwards, or null to skip
};

TEST(WarbleEditor, HostChangesMoveOnlyTheirWidget) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const HostChange changes[] = {
        {0, 0.9f, 0.9f, "pitchshift"}, {1, 0.1f, 0.1f, "octave"},  {2, 0.3f, 0.3f, "bands"},
        {3, 0.6f, 0.6f, "partialgate"}, {4, 0.7f, 0.7f, "cents"},  {5, 0.2f, 0.2f, "midiharmonics"},
        {6, 1.0f, 1.0f, "sinebank out"}, {7, 1.0f, 1.0f, "midivocoder"}, {8, 0.0f, 0.0f, "12tet"},
        {3, 7.0f, 1.0f, "partialgate"},  // shown as the effect reads it: limited
        {4, nan, 0.0f, "cents"},
    };
    for (const HostChange& c : changes) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        Rig rig;
        rig.open();
        const std::vector<Widget> before = editortest::widgetsOf(rig.frame);
        rig.fx->setParameter(c.index, c.value);
        const std::vector<Widget> after = editortest::widgetsOf(rig.frame);
        for (size_t i = 0; i < after.size(); ++i) {
            if (after[i].tag == c.index) {
                EXPECT_FLOAT_EQ(after[i].value, c.shown);
                EXPECT_EQ(after[i].name, c.caption);
            } else {
                EXPECT_EQ(after[i].value, before[i].value) << "tag " << after[i].tag;
                EXPECT_EQ(after[i].name, before[i].name) << "tag " << after[i].tag;
            }
        }
    }
}

TEST(WarbleEditor, TuningFromTheHostChangesThePitchKnobText) {
    Rig rig;
    rig.open();
    rig.frame->redraw();
    DrawLog log;
    rig.frame->setDrawLog(&log);
    rig.fx->setParameter(pvocpitch::kTuning, 0.0f);  // just -> 12tet: step 5 reads "-700 c"
    rig.frame->redraw();
    EXPECT_TRUE(editortest::drewText(log, "-700 c ")) << ::testing::PrintToString(editortest::textsDrawn(log));
    EXPECT_TRUE(editortest::drewText(log, "12tet"));
}

TEST(WarbleEditor, UserEditsReachTheHostWithTheirIndex) {
    // Buttons toggle; knobs are dragged up by 14 pixels: +14 / (2 x height).
    struct Edit {
        long tag;
        float value;
    };
    const Edit edits[] = {
        {0, 0.23f + 0.1f}, {1, 0.5f + 0.1f}, {4, 0.5f + 0.1f}, {3, 0.1f}, {2, 0.75f + 0.1f},
        {8, 0.0f},         {6, 1.0f},        {7, 1.0f},
        {9, 0.0f},  // the logo's tag carries no parameter, yet the click is reported
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE("tag " + std::to_string(e.tag));
        Rig rig;
        rig.open();
        rig.edit(e.tag);
        ASSERT_FALSE(automations().empty());
        EXPECT_EQ(automations().back().first, e.tag);
        EXPECT_NEAR(automations().back().second, e.value, 1e-6f);
        EXPECT_NEAR(rig.w(e.tag)->getValue(), e.value, 1e-6f);
        if (e.tag != 9) {
            EXPECT_NEAR(rig.fx->getParameter(e.tag), e.value, 1e-6f);
        }
    }
}

TEST(WarbleEditor, ButtonClicksSwitchTheirCaptions) {
    Rig rig;
    rig.open();
    rig.edit(pvocpitch::kSineFft);
    EXPECT_STREQ(rig.w(pvocpitch::kSineFft)->getName(), "sinebank out");
    rig.edit(pvocpitch::kSineFft);
    EXPECT_STREQ(rig.w(pvocpitch::kSineFft)->getName(), "fft out");
    rig.frame->redraw();
    DrawLog log;
    rig.frame->setDrawLog(&log);
    rig.edit(pvocpitch::kTuning);
    EXPECT_STREQ(rig.w(pvocpitch::kTuning)->getName(), "12tet");
    // The pitch knob is redrawn at once with the other step texts: 2:3 becomes -700 c.
    EXPECT_TRUE(editortest::drewText(log, "-700 c ")) << ::testing::PrintToString(editortest::textsDrawn(log));
    rig.frame->setDrawLog(nullptr);
    rig.edit(pvocpitch::kMidiVocoder);
    EXPECT_STREQ(rig.w(pvocpitch::kMidiVocoder)->getName(), "midivocoder");
    EXPECT_FLOAT_EQ(rig.w(pvocpitch::kMidiVocoder)->getValue(), 1.0f);
}

TEST(WarbleEditor, HarmonicsKnobIsEnabledByTheVocoder) {
    Rig rig;
    rig.open();  // vocoder off in program 0
    VGTControl* harmonics = rig.w(pvocpitch::kMidiHarmonics);
    EXPECT_TRUE(harmonics->isDisabled());
    const struct {
        float vocoder;
        bool disabled;
    } steps[] = {{1.0f, false}, {0.3f, true}, {0.5f, false}, {0.4999f, true}};
    for (const auto& s : steps) {
        rig.fx->setParameter(pvocpitch::kMidiVocoder, s.vocoder);
        EXPECT_EQ(harmonics->isDisabled(), s.disabled) << s.vocoder;
    }
    // A click on the vocoder button enables it too.
    rig.edit(pvocpitch::kMidiVocoder);
    EXPECT_FALSE(harmonics->isDisabled());

    // Drawn disabled: the face at alpha 0x40.
    rig.fx->setParameter(pvocpitch::kMidiVocoder, 0.0f);
    RecordingDrawContext rec(535, 153);
    harmonics->draw(&rec);
    const std::vector<DrawCall> faces = rec.log.named("fillEllipse");
    ASSERT_FALSE(faces.empty());
    EXPECT_EQ(faces[0].color.alpha, 0x40);

    // Opened with the vocoder on: enabled and lit from the start.
    rig.editor->close();
    rig.fx->setProgram(6);  // "MIDI Vocoder"
    rig.open();
    EXPECT_FALSE(rig.w(pvocpitch::kMidiHarmonics)->isDisabled());
    EXPECT_FLOAT_EQ(rig.w(pvocpitch::kMidiVocoder)->getValue(), 1.0f);
}

TEST(WarbleEditor, ClosedEditorIgnoresParametersAndIdle) {
    Rig rig;
    rig.editor->idle();  // never opened
    rig.fx->setParameter(pvocpitch::kOctave, 0.9f);
    rig.open();
    EXPECT_FLOAT_EQ(rig.w(pvocpitch::kOctave)->getValue(), 0.9f);
    rig.editor->close();
    EXPECT_FALSE(rig.editor->isOpened());
    EXPECT_EQ(rig.editor->getFrame(), nullptr);
    EXPECT_EQ(rig.w(pvocpitch::kOctave), nullptr);
    for (int i = -1; i < pvocpitch::kVstParams + 2; ++i) rig.fx->setParameter(i, 0.2f);
    rig.fx->setProgram(3);
    rig.editor->idle();
    rig.editor->close();  // twice: nothing to do
    // The next open reads everything afresh.
    rig.open();
    EXPECT_FLOAT_EQ(rig.w(pvocpitch::kOctave)->getValue(), rig.fx->getParameter(pvocpitch::kOctave));
    EXPECT_STREQ(rig.w(pvocpitch::kTuning)->getName(), "12tet");  // program 3 tunes equal-tempered
    // Opening again without a close builds a new frame in place of the old one.
    ASSERT_TRUE(rig.editor->open(nullptr));
    EXPECT_EQ(rig.editor->getFrame()->getNbViews(), 10);
}

TEST(WarbleEditor, ProgramChangeIdlesTheOpenEditor) {
    Rig rig;
    rig.open();
    rig.frame->redraw();
    DrawLog log;
    rig.frame->setDrawLog(&log);
    rig.fx->setProgram(7);  // "Poutine": octave 0.7, bands 0.4
    EXPECT_FLOAT_EQ(rig.w(pvocpitch::kOctave)->getValue(), 0.7f);
    EXPECT_FLOAT_EQ(rig.w(pvocpitch::kBands)->getValue(), 0.4f);
    // The editor idled inside the change: the moved knobs are drawn already.
    EXPECT_TRUE(editortest::drewText(log, "octave"));
    EXPECT_TRUE(editortest::drewText(log, "bands"));
    EXPECT_FALSE(rig.w(pvocpitch::kOctave)->isDirty());
}

// The editor's picture over the bundle's background, by pixel facts.
TEST(WarbleEditor, PictureShowsBackgroundTitleAndKnobs) {
    Rig rig;
    rig.open();
    // Between the widgets only the background shows.
    editortest::expectPictureWithBackground(rig.frame, FX_WARBLE_PNG_DIR, "warble-editor.png",
                                            kResources + "/bitmap129.png",
                                            {CPoint(300, 140), CPoint(200, 46), CPoint(3, 150)});
    CDrawContext* image = rig.frame->getContext();
    ASSERT_EQ(image->getWidth(), 535);
    ASSERT_EQ(image->getHeight(), 153);

    // The title bar's face is the palette's blue face over the background: blue leads.
    const CColor title = image->getPixel(520, 30);
    EXPECT_GT(title.blue, title.green);
    EXPECT_GT(title.green, title.red);
    // The harmonics knob (vocoder off) is dimmer at its face than the octave knob.
    auto face = [&](long tag) {
        const CRect& r = rig.w(tag)->getViewSize();
        const int d = (r.width() - 2) * 5 / 6;
        return image->getPixel(r.left + 1 + d / 4, r.top + 1 + d / 2);  // left of the needle's hub
    };
    EXPECT_GT(face(pvocpitch::kOctave).blue, face(pvocpitch::kMidiHarmonics).blue + 30);
}

}  // namespace
