// swirl's editor: layout after open (sized by its background bitmap), controls
// following host changes, programs and MIDI, user edits reaching the host,
// nothing done while closed, and a picture checked by pixel facts.
#include <gtest/gtest.h>

#include <string>

#include "effects/swirl/swirl.h"
#include "effects/swirl/swirleditor.h"
#include "tests/support/editorrig.h"

using namespace swirl;

namespace {

using editortest::automations;
using editortest::Widget;

// Resources of the built bundle, which hold the background bitmap that sets the editor size.
const std::string kResources = std::string(FX_BUNDLE_DIR) + "/swirl-au.resources";

struct Rig : editortest::Rig<TarnSwirl, swirlEditor> {
    explicit Rig(const std::string& resources = kResources)
        : editortest::Rig<TarnSwirl, swirlEditor>(
              resources, [] { return new TarnSwirl(editortest::automationHost, TarnSwirl::Build::Vst); }) {}
    // Edits the control with this tag through the rig's frame and mouse, as a user's drag or click
    // would.
    void edit(long tag) { editortest::edit(frame, mouse, editor->control(tag)); }
};

TEST(SwirlEditor, OnlyThePluginBuildHasAnEditorSizedByItsBitmap) {
    Rig rig;
    // 400 by 256 is the size of the bundle's bitmap 128.
    ASSERT_NO_FATAL_FAILURE(editortest::expectEditorOfSize(*rig.fx, 400, 256));  // the bundle's bitmap 128
    TarnSwirl rtas(nullptr, TarnSwirl::Build::Rtas);
    editortest::expectNoEditor(rtas);

    // Without its picture the window still holds every control.
    Rig bare("/nonexistent");
    ERect* rect = nullptr;
    ASSERT_TRUE(bare.editor->getRect(&rect));
    EXPECT_EQ(rect->right - rect->left, 395);
    EXPECT_EQ(rect->bottom - rect->top, 246);
    bare.open();
    // The title spans the fallback width, 395, with its usual height of 40.
    EXPECT_EQ(bare.editor->getLogo()->getViewSize(), CRect(0, 0, 395, 40));
}

TEST(SwirlEditor, OpensWithItsLayoutCaptionsAndValues) {
    Rig rig;
    rig.open();
    // The default program: lfo freq, frequency, depth and phase at 0.5, "2 stage" on.
    const Widget expected[] = {
        {13, CRect(0, 0, 400, 40), "+ s w i r l", "", 1.0f},
        {0, CRect(5, 65, 85, 135), "lfo freq", "Hz", 0.5f},
        {1, CRect(100, 70, 170, 130), "frequency", "", 0.5f},
        {2, CRect(185, 65, 265, 135), "lfo depth", "%", 0.5f},
        {3, CRect(280, 70, 350, 130), "feedback", "%", 0.0f},
        {4, CRect(25, 150, 95, 210), "lfo shape", "", 0.0f},
        {5, CRect(105, 145, 185, 215), "bandwidth", "", 0.0f},
        {6, CRect(200, 150, 270, 210), "lfo phase", "", 0.5f},
        {8, CRect(285, 145, 365, 215), "auto phase", "", 0.0f},
        {9, CRect(5, 230, 75, 246), "2 stage", "", 1.0f},
        {10, CRect(80, 230, 150, 246), "4 stage", "", 0.0f},
        {11, CRect(155, 230, 225, 246), "6 stage", "", 0.0f},
        {12, CRect(230, 230, 300, 246), "8 stage", "", 0.0f},
        {7, CRect(325, 230, 395, 246), "lfo lock", "", 0.0f},
    };
    EXPECT_EQ(rig.frame->getViewSize(), CRect(0, 0, 400, 256));
    editortest::expectLayout(rig.frame, expected);
    // Index 0 of the frame is the title (tag 13), so views 1 to 13 must follow the table's order.
    for (size_t i = 1; i < std::size(expected); ++i)
        EXPECT_EQ(rig.editor->control(expected[i].tag), rig.frame->getView(long(i)));
    EXPECT_EQ(rig.editor->getLogo(), rig.frame->getView(0));

    RecordingDrawContext rec(400, 256);
    rig.frame->draw(&rec);
    // "sine " and "50.0 %" are value displays, not captions, so values are drawn as well as
    // labels.
    for (const char* text : {"+ s w i r l", "lfo freq", "frequency", "bandwidth", "auto phase", "2 stage",
                             "lfo lock", "sine ", "50.0 %"})
        EXPECT_TRUE(editortest::drewText(rec.log, text)) << text;
}

TEST(SwirlEditor, HostChangesMoveTheirControlUnquantised) {
    // Index 13 is the title, whose value stays 1.0; setting it must move no control.
    for (int index = 0; index <= 13; ++index) {
        SCOPED_TRACE("index " + std::to_string(index));
        Rig rig;
        rig.open();
        const std::vector<Widget> before = editortest::widgetsOf(rig.frame);
        // A distinct value for each index, e.g. 0.67 for index 3, so a control that shows the
        // wrong index is caught.
        const float value = 0.7f - 0.01f * float(index);
        rig.fx->setParameter(index, value);
        const std::vector<Widget> after = editortest::widgetsOf(rig.frame);
        for (size_t i = 0; i < after.size(); ++i) {
            if (after[i].tag == index && index != 13) {
                EXPECT_FLOAT_EQ(after[i].value, value);  // toggles too: shown as given
            } else {
                EXPECT_EQ(after[i].value, before[i].value) << "tag " << after[i].tag;
            }
        }
    }
}

TEST(SwirlEditor, ProgramsAndMidiMoveTheControls) {
    Rig rig;
    rig.open();
    // Gives program 4 a distinct value per parameter, e.g. 0.17 for parameter 2, then sets the
    // toggles to whole values.
    for (int k = 0; k < TarnSwirl::kNumParams; ++k) rig.fx->programs[4].value[k] = 0.05f + 0.06f * float(k);
    rig.fx->programs[4].value[TarnSwirl::kLfoLock] = 1.0f;
    rig.fx->programs[4].value[TarnSwirl::kStage2] = 0.0f;
    rig.fx->programs[4].value[TarnSwirl::kStage8] = 1.0f;
    rig.fx->setProgram(4);
    for (int k = 0; k <= 12; ++k)
        EXPECT_FLOAT_EQ(rig.editor->control(k)->getValue(), rig.fx->programs[4].value[k]) << k;

    // Control change 18 drives "2 stage".
    VstMidiEvent ev{};
    ev.type = kVstMidiType;
    ev.byteSize = sizeof(ev);
    // Control change on channel 1 at value 127, which reaches the control as 127/128 = 0.9921875.
    ev.midiData[0] = char(0xB0);
    ev.midiData[1] = 18;
    ev.midiData[2] = 127;
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&ev);
    rig.fx->processEvents(&list);
    EXPECT_FLOAT_EQ(rig.editor->control(TarnSwirl::kStage2)->getValue(), 0.9921875f);
}

TEST(SwirlEditor, UserEditsReachTheHostWithTheirIndex) {
    struct Edit {
        long tag;
        float value;  // the control's and the automation's
        float effect; // what the effect reads back
    };
    // Tag 1 takes 0.5 + 14/120, about 0.6167, in both the automation and the effect.
    const Edit edits[] = {
        {0, 0.5f + 0.1f, 0.6f},   {1, 0.5f + 14.0f / 120.0f, 0.5f + 14.0f / 120.0f},
        {5, 0.1f, 0.1f},          {8, 0.1f, 0.1f},
        {9, 0.0f, 0.0f},          {10, 1.0f, 1.0f},
        {12, 1.0f, 1.0f},         {7, 1.0f, 1.0f},
    };
    // A fresh rig for each row, so only this edit's automation sits at the back of the list.
    for (const Edit& e : edits) {
        SCOPED_TRACE("tag " + std::to_string(e.tag));
        Rig rig;
        rig.open();
        rig.edit(e.tag);
        ASSERT_FALSE(automations().empty());
        EXPECT_EQ(automations().back().first, e.tag);
        EXPECT_NEAR(automations().back().second, e.value, 1e-6f);
        EXPECT_NEAR(rig.fx->getParameter(e.tag), e.effect, 1e-6f);
    }
    // A control without a parameter (negative tag) reports nothing.
    Rig rig;
    rig.open();
    CColor palette[4] = {};
    // Tag -1 names no parameter, so valueChanged must send no automation.
    VGTTextButton stray(CRect(0, 0, 10, 10), rig.editor, -1, palette, nullptr);
    rig.editor->valueChanged(nullptr, &stray);
    EXPECT_TRUE(automations().empty());
}

TEST(SwirlEditor, ClosedEditorIgnoresParameters) {
    Rig rig;
    // Set while the editor was never opened; idle must touch no control, and the later open must
    // show 0.8.
    rig.fx->setParameter(TarnSwirl::kFeedback, 0.8f);  // never opened
    rig.editor->idle();
    rig.open();
    EXPECT_FLOAT_EQ(rig.editor->control(TarnSwirl::kFeedback)->getValue(), 0.8f);
    rig.editor->close();
    // Closing releases the frame, every control and the title, leaving null pointers.
    EXPECT_EQ(rig.editor->getFrame(), nullptr);
    for (int k = 0; k <= 13; ++k) EXPECT_EQ(rig.editor->control(k), nullptr);
    EXPECT_EQ(rig.editor->getLogo(), nullptr);
    // Includes out-of-range indexes -1, 14 and 15 while the editor is closed.
    for (int i = -1; i < 16; ++i) rig.fx->setParameter(i, 0.3f);
    rig.fx->setProgram(2);
    rig.editor->idle();
    rig.editor->close();
    rig.open();  // reads everything afresh
    EXPECT_FLOAT_EQ(rig.editor->control(TarnSwirl::kFeedback)->getValue(), rig.fx->getParameter(TarnSwirl::kFeedback));
    // 14 views: 13 parameter controls and the title.
    ASSERT_TRUE(rig.editor->open(nullptr));  // again without a close: a new frame
    EXPECT_EQ(rig.editor->getFrame()->getNbViews(), 14);
}

TEST(SwirlEditor, PictureShowsBackgroundAndTitle) {
    Rig rig;
    rig.open();
    // Between the widgets only the background shows.
    editortest::expectPictureWithBackground(rig.frame, FX_SWIRL_PNG_DIR, "swirl-editor.png",
                                            kResources + "/bitmap128.png",
                                            {CPoint(310, 238), CPoint(380, 100), CPoint(200, 250)});
    CDrawContext* image = rig.frame->getContext();
    ASSERT_EQ(image->getWidth(), 400);
    ASSERT_EQ(image->getHeight(), 256);
    // The title bar's face is the opaque face colour, out to the bitmap's width.
    EXPECT_EQ(image->getPixel(390, 35), (CColor{118, 150, 40, 255}));
    // A stage button's frame is the opaque background colour of the palette.
    EXPECT_EQ(image->getPixel(150 - 2, 244), (CColor{40, 118, 150, 255}));
}

}  // namespace
