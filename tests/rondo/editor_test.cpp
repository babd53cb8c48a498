// rondo's editor: layout after open, widgets following host changes, user
// edits reaching the host, transport clicks and layer selection, the file
// dialog, the 20 ms refresh across a clock wrap with the beat lamp, record
// lights and waveform, nothing done while closed, and a picture checked by
// pixel facts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "effects/rondo/rondoeditor.h"
#include "soundfile/soundfile.h"
#include "tests/support/editorrig.h"
#include "tests/rondo/soundfiles.h"

using namespace rondofx;

namespace {

using editortest::automations;
using editortest::Widget;

const std::string kResources = std::string(FX_BUNDLE_DIR) + "/rondo-au.resources";

// Program 0 ("Garageband Loops Demo 1") is selected at construction; its
// files do not exist here, so every layer is silent with usefile on.
struct Rig : editortest::TimedEditorRig<rondo, rondoeditor> {
    explicit Rig(uint64_t start = 1000000)
        : TimedEditorRig(kResources, start, [] { return new rondo(editortest::automationHost, rondo::Build::Vst); }) {}
    // A click at x, halfway down the control.
    void click(CControl* control, int x) {
        const CRect& r = control->getViewSize();
        CPoint at(x, (r.top + r.bottom) / 2);
        mouse.hold(kLButton, at);
        frame->mouse(at, kLButton);
    }
};

// A mono 32-bit float AIFF-C file of `frames` samples of value `level`.
void writeFile(const std::string& path, int frames, float level) {
    MRSoundFile f;
    const std::vector<float> samples(size_t(frames), level);
    ASSERT_EQ(f.Create(path.c_str(), kTypeAIFC, kFormatF32, 44100, 1), 0);
    ASSERT_EQ(f.WriteFloatBlock(frames, samples.data()), frames);
    ASSERT_EQ(f.FinishWrite(), 0);
}

TEST(RondoEditor, OnlyThePluginBuildHasAnEditor) {
    Rig vst;
    editortest::expectEditorOfSize(*vst.fx, 455, 245);
    rondo rtas(nullptr, rondo::Build::Rtas);
    editortest::expectNoEditor(rtas);
}

TEST(RondoEditor, OpensWithItsLayoutCaptionsAndValues) {
    Rig rig;
    for (int i = 0; i < looplayer::kOverviewSize; ++i) rig.fx->layers[0].overview[i] = float(i) / 40.0f;
    rig.fx->overviewChanged = 1;
    rig.open();
    const Widget expected[] = {
        {17, CRect(0, 0, 455, 40), "+ r o n d o", "", 1.0f},
        {0, CRect(5, 42, 90, 110), "stretch", "", 0.25f},
        {1, CRect(95, 42, 180, 110), "bands", "", 0.75f},
        {2, CRect(185, 44, 270, 112), "attack", "s", 0.1f},
        {3, CRect(275, 42, 360, 110), "release", "s", 0.1f},
        {4, CRect(365, 44, 450, 112), "bpm", "", 0.5f},
        {17, CRect(449, 40, 453, 44), "", "", 0.0f},
        {17, CRect(0, 115, 455, 150), "", "", 1.0f},
        {11, CRect(5, 153, 90, 221), "shift 1", "st", 0.55f},
        {12, CRect(95, 154, 180, 222), "start 1", "%", 0.0f},
        {13, CRect(185, 157, 270, 225), "end 1", "%", 0.6f},
        {14, CRect(275, 151, 360, 219), "gain 1", "", 1.0f},
        {15, CRect(355, 154, 440, 220), "filepos 1", "%", 0.0f},
        {7, CRect(5, 225, 55, 240), " 1 ", "", 0.0f},
        {8, CRect(75, 225, 125, 240), " 2 ", "", 0.0f},
        {9, CRect(145, 225, 195, 240), " 3 ", "", 0.0f},
        {10, CRect(215, 225, 265, 240), " 4 ", "", 0.0f},
        {6, CRect(275, 225, 355, 240), "bpmlock", "", 1.0f},
        {16, CRect(360, 225, 440, 240), "usefile 1", "", 1.0f},
    };
    EXPECT_EQ(rig.frame->getViewSize(), CRect(0, 0, 455, 245));
    editortest::expectLayout(rig.frame, expected);
    EXPECT_TRUE(rig.editor->isOpened());

    // The waveform: the loop markers of layer 1 and its overview at x = i/39,
    // fetched (the flag is cleared).
    VGTWave* wave = rig.editor->getWave();
    EXPECT_FLOAT_EQ(wave->startMarker, 0.0f);
    EXPECT_FLOAT_EQ(wave->endMarker, 0.6f);
    for (int i = 0; i < VGTWave::kPoints; ++i) {
        EXPECT_FLOAT_EQ(wave->pointX(i), float(i) * 0.025641026f);
        EXPECT_FLOAT_EQ(wave->pointY(i), float(i) / 40.0f);
    }
    EXPECT_EQ(rig.fx->overviewChanged, 0);

    // Drawn: captions and the knobs' value texts (display, a space, label).
    RecordingDrawContext rec(455, 245);
    rig.frame->draw(&rec);
    for (const char* text : {"+ r o n d o", "stretch", "3.20 ", "1024 ", "0.50 s", "120.0 ", "shift 1", "3 st",
                             "60.0 %", "0.0 ", " 3 ", "bpmlock", "usefile 1"})
        EXPECT_TRUE(editortest::drewText(rec.log, text)) << text;
}

TEST(RondoEditor, HostChangesMoveOnlyTheirWidget) {
    struct Change {
        int index;
        float value;
        float shown;  // the widget's value afterwards (as the effect reads it back)
    };
    const Change changes[] = {
        {0, 0.9f, 0.9f},   {1, 0.3f, 0.3f}, {2, 0.6f, 0.6f},  {3, 0.7f, 0.7f},  {4, 0.2f, 0.2f},
        {6, 0.3f, 0.3f},  // the text button takes the value as it is
        {7, 0.25f, 0.25f}, {10, 0.75f, 0.75f}, {12, 0.3f, 0.3f}, {13, 0.8f, 0.8f}, {14, 3.0f, 1.0f},
        {15, 0.4f, 0.4f}, {16, 0.2f, 0.2f},
        // The layer and the shift move no widget (the shift knob follows at
        // idle); tag 17 and indices outside the table reach no widget.
        {5, 0.9f, -1}, {11, 0.1f, -1}, {17, 0.5f, -1}, {18, 0.5f, -1}, {-1, 0.5f, -1},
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
            } else {
                EXPECT_EQ(after[i].value, before[i].value) << "tag " << after[i].tag;
            }
            EXPECT_EQ(after[i].name, before[i].name) << "tag " << after[i].tag;
        }
        // The markers follow start and end only.
        VGTWave* wave = rig.editor->getWave();
        EXPECT_FLOAT_EQ(wave->startMarker, c.index == 12 ? c.shown : 0.0f);
        EXPECT_FLOAT_EQ(wave->endMarker, c.index == 13 ? c.shown : 0.6f);
    }
}

// A host change of start or end moves the waveform's marker on screen at the
// next idle: the waveform then looks as an editor opened on the new value
// draws it, the old marker gone. Markers are at x = int(447 v + 4); start is
// green, end red.
TEST(RondoEditor, HostChangeOfStartOrEndRedrawsTheMarkersAtTheNextIdle) {
    struct Case {
        int index;
        float value;
        int oldX, newX;
    };
    const Case cases[] = {{rondo::kStart, 0.5f, 4, 227}, {rondo::kEnd, 0.3f, 272, 138}};
    const CRect pane(0, 115, 455, 150);
    for (const Case& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        Rig rig;
        rig.open();
        rig.frame->redraw();
        rig.fx->setParameter(c.index, c.value);
        EXPECT_TRUE(rig.editor->getWave()->isDirty());
        rig.editor->idle();

        Rig fresh;
        fresh.fx->setParameter(c.index, c.value);
        fresh.open();
        fresh.frame->redraw();
        CDrawContext* shown = rig.frame->getContext();
        CDrawContext* expected = fresh.frame->getContext();
        for (int y = pane.top; y < pane.bottom; ++y)
            for (int x = pane.left; x < pane.right; ++x)
                ASSERT_EQ(shown->getPixel(x, y), expected->getPixel(x, y)) << x << "," << y;
        const CColor marker = shown->getPixel(c.newX, 125);
        const CColor old = shown->getPixel(c.oldX, 125);
        if (c.index == rondo::kStart) {
            EXPECT_GT(marker.green, marker.red + 60);
            EXPECT_LT(old.green, old.red + 60);
        } else {
            EXPECT_GT(marker.red, marker.green + 60);
            EXPECT_LT(old.red, old.green + 60);
        }
    }
}

TEST(RondoEditor, UserEditsReachTheHostWithTheirIndex) {
    // Knobs start at 0.3 and are dragged up 14 pixels: +14 / (2 x height).
    // Buttons toggle; the logo, lamp and waveform report tag 17.
    for (long tag : {0L, 1L, 2L, 3L, 4L, 11L, 12L, 13L, 14L, 15L}) {
        SCOPED_TRACE("knob " + std::to_string(tag));
        Rig rig;
        rig.fx->setParameter(VstInt32(tag), 0.3f);
        rig.open();
        rig.edit(tag);
        const float expected = 0.3f + 14.0f / float(2 * rig.w(tag)->getViewSize().height());
        ASSERT_FALSE(automations().empty());
        EXPECT_EQ(automations().back().first, tag);
        EXPECT_NEAR(automations().back().second, expected, 1e-5f);
        EXPECT_NEAR(rig.fx->getParameter(VstInt32(tag)), expected, 1e-5f);
    }
    {
        Rig rig;
        rig.open();
        rig.edit(rondo::kBpmLock);
        ASSERT_EQ(automations().size(), 1u);
        EXPECT_EQ(automations()[0], std::make_pair(int(rondo::kBpmLock), 0.0f));
        EXPECT_FLOAT_EQ(rig.fx->getParameter(rondo::kBpmLock), 0.0f);
        // Tag 17: the click is reported, no parameter changes.
        const struct {
            CControl* control;
            float value;
        } tagOnly[] = {{rig.editor->getLogo(), 0.0f}, {rig.editor->getBeatLamp(), 1.0f}, {rig.editor->getWave(), 0.0f}};
        for (const auto& t : tagOnly) {
            automations().clear();
            editortest::edit(rig.frame, rig.mouse, t.control);
            ASSERT_EQ(automations().size(), 1u);
            EXPECT_EQ(automations()[0], std::make_pair(int(rondo::kTag), t.value));
        }
    }
}

TEST(RondoEditor, TransportClicksChangeTheTransportOrSelectTheLayer) {
    // Transport button 1 is at x 5..55 and 15 pixels high: the record square is
    // x 5..19, the play square x 40..55, the caption between.
    struct Click {
        int k;
        float before;
        int dx;  // from the button's left edge
        float after;
    };
    const Click clicks[] = {
        {0, 0.0f, 2, 0.5f}, {1, 0.0f, 47, 0.25f}, {2, 0.25f, 2, 0.75f}, {3, 0.25f, 47, 0.0f}, {1, 0.75f, 47, 0.5f},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE("button " + std::to_string(c.k + 1));
        Rig rig;
        const int tag = rondo::kTransport1 + c.k;
        rig.fx->setParameter(tag, c.before);
        rig.open();
        VGTTransportButton* button = rig.editor->transport(c.k);
        rig.click(button, button->getViewSize().left + c.dx);
        ASSERT_EQ(automations().size(), 1u);
        EXPECT_EQ(automations()[0], std::make_pair(tag, c.after));
        EXPECT_FLOAT_EQ(rig.fx->getParameter(tag), c.after);
        EXPECT_FLOAT_EQ(button->getValue(), c.after);
        EXPECT_EQ(rig.fx->currentLayer(), 0);
    }

    // A click on the caption of button 3 keeps its state and selects layer 3.
    Rig rig;
    rig.fx->setParameter(rondo::kLayer, 0.5f);
    const float layer3[] = {0.8f, 0.2f, 0.7f, 0.4f, 0.1f};  // shift, start, end, gain, filepos
    for (int i = 0; i < 5; ++i) rig.fx->setParameter(rondo::kShift + i, layer3[i]);
    rig.fx->setParameter(rondo::kUseFile, 0.0f);
    for (int i = 0; i < looplayer::kOverviewSize; ++i) rig.fx->layers[2].overview[i] = 0.5f - float(i) / 80.0f;
    rig.fx->setParameter(rondo::kLayer, 0.0f);
    rig.open();
    VGTTransportButton* third = rig.editor->transport(2);
    rig.click(third, 170);
    ASSERT_EQ(automations().size(), 1u);
    EXPECT_EQ(automations()[0].first, rondo::kLayer);
    EXPECT_FLOAT_EQ(automations()[0].second, 0.6f);
    EXPECT_FLOAT_EQ(rig.fx->getParameter(rondo::kLayer), 0.6f);
    EXPECT_EQ(rig.fx->currentLayer(), 2);
    EXPECT_FLOAT_EQ(third->getValue(), 0.0f);
    const char* names[] = {"shift 3", "start 3", "end 3", "gain 3", "filepos 3"};
    for (int i = 0; i < 5; ++i) {
        VGTControl* knob = rig.w(rondo::kShift + i);
        EXPECT_STREQ(knob->getName(), names[i]);
        EXPECT_FLOAT_EQ(knob->getValue(), layer3[i]);
        EXPECT_TRUE(knob->isDirty());
    }
    EXPECT_STREQ(rig.w(rondo::kUseFile)->getName(), "usefile 3");
    EXPECT_FLOAT_EQ(rig.w(rondo::kUseFile)->getValue(), 0.0f);
    VGTWave* wave = rig.editor->getWave();
    EXPECT_FLOAT_EQ(wave->startMarker, 0.2f);
    EXPECT_FLOAT_EQ(wave->endMarker, 0.7f);
    for (int i = 0; i < VGTWave::kPoints; ++i) EXPECT_FLOAT_EQ(wave->pointY(i), 0.5f - float(i) / 80.0f);
    EXPECT_TRUE(wave->isDirty());
}

TEST(RondoEditor, FileButtonOpensTheDialogAndLoadsOrTurnsOff) {
    TempDir dir;
    const std::string good = dir.path("loop.aifc");
    writeFile(good, 1000, 0.5f);
    const std::string garbage = dir.path("noise.wav");
    {
        FILE* f = std::fopen(garbage.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a sound file at all", f);
        std::fclose(f);
    }
    const std::string tooLong = dir.dir + "/" + std::string(1500, 'x') + ".aifc";
    struct Case {
        const char* what;
        std::string answer;  // empty: cancelled
        bool loads;
    };
    const Case cases[] = {
        {"chosen", good, true}, {"cancelled", "", false}, {"refused", garbage, false}, {"path too long", tooLong, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.fx->setParameter(rondo::kUseFile, 0.0f);
        rig.open();
        ScriptedFileDialog dialog;
        if (!c.answer.empty()) dialog.answer(c.answer);
        rig.edit(rondo::kUseFile);
        ASSERT_EQ(dialog.seen.size(), 1u);
        EXPECT_EQ(dialog.seen[0].command, 0);
        EXPECT_EQ(dialog.seen[0].title, "Open Soundfile");
        EXPECT_EQ(dialog.seen[0].initialPath, "~/Music/");
        EXPECT_EQ(dialog.seen[0].extensions, (std::vector<std::string>{"aif", "aiff", "aifc", "wav", "au", "sd2"}));
        VGTControl* button = rig.w(rondo::kUseFile);
        if (c.loads) {
            ASSERT_EQ(automations().size(), 1u);
            EXPECT_EQ(automations()[0], std::make_pair(int(rondo::kUseFile), 1.0f));
            EXPECT_FLOAT_EQ(button->getValue(), 1.0f);
            EXPECT_FLOAT_EQ(rig.fx->getParameter(rondo::kUseFile), 1.0f);
            EXPECT_STREQ(rig.fx->currentFilePath[0], good.c_str());
            rig.fx->processReplacing(nullptr, nullptr, 0);  // a block boundary: the load takes the layer
            EXPECT_FLOAT_EQ(rig.fx->layers[0].bufferL[999], 0.5f);
            EXPECT_FLOAT_EQ(rig.fx->layers[0].bufferL[1000], 0.0f);
            // The next refresh shows the new overview.
            rig.idleAfter(20000);
            EXPECT_FLOAT_EQ(rig.editor->getWave()->pointY(0), 0.5f);
        } else {
            ASSERT_EQ(automations().size(), 2u);
            EXPECT_EQ(automations()[0], std::make_pair(int(rondo::kUseFile), 1.0f));
            EXPECT_EQ(automations()[1], std::make_pair(int(rondo::kUseFile), 0.0f));
            EXPECT_FLOAT_EQ(button->getValue(), 0.0f);
            EXPECT_FLOAT_EQ(rig.fx->getParameter(rondo::kUseFile), 0.0f);
            EXPECT_STREQ(rig.fx->currentFilePath[0], "");
        }
    }

    // Switching the button off empties the current layer.
    Rig rig;
    rig.fx->setParameter(rondo::kLayer, 0.25f);
    ASSERT_EQ(rig.fx->loadFile(good.c_str()), 0);
    rig.fx->processReplacing(nullptr, nullptr, 0);
    ASSERT_FLOAT_EQ(rig.fx->layers[1].bufferL[10], 0.5f);
    rig.open();
    ScriptedFileDialog dialog;
    rig.edit(rondo::kUseFile);
    EXPECT_TRUE(dialog.seen.empty());
    ASSERT_EQ(automations().size(), 1u);
    EXPECT_EQ(automations()[0], std::make_pair(int(rondo::kUseFile), 0.0f));
    rig.fx->processReplacing(nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(rig.fx->layers[1].bufferL[10], 0.0f);
    EXPECT_FALSE(rig.fx->soundFile[1]->isOpen);
}

// The refresh runs when at least 20000 microseconds have passed since the
// last one, also where the clock's low 32 bits wrap in between.
TEST(RondoEditor, RefreshEveryTwentyMillisecondsAcrossTheClockWrap) {
    // Only idle moves the shift knob.
    editortest::expectRefreshPaceAcrossWrap<Rig>(
        20000, [](Rig& rig, float v) { rig.fx->setParameter(rondo::kShift, v); },
        [](Rig& rig) { return rig.w(rondo::kShift)->getValue(); });
}

TEST(RondoEditor, IdleRefreshesTempoFileUseAndTransportsTheEffectChanged) {
    Rig rig;
    rig.open();
    // Changes the editor is not told of (the engine writes them itself).
    rig.fx->bpm = 0.8f;
    rig.fx->usefile[0] = 0.0f;
    rig.fx->transport[3] = 0.25f;
    rig.fx->stretch = 0.9f;
    rig.idleAfter(20000);
    EXPECT_FLOAT_EQ(rig.w(rondo::kBpm)->getValue(), 0.8f);
    EXPECT_FLOAT_EQ(rig.w(rondo::kUseFile)->getValue(), 0.0f);
    EXPECT_FLOAT_EQ(rig.editor->transport(3)->getValue(), 0.25f);
    EXPECT_FLOAT_EQ(rig.w(rondo::kStretch)->getValue(), 0.25f);  // not refreshed at idle
}

TEST(RondoEditor, BeatLampAndRecordLightsBlinkOnTheBeat) {
    Rig rig;
    rig.open();
    VGTSquare* lamp = rig.editor->getBeatLamp();
    VGTTransportButton* first = rig.editor->transport(0);
    VGTTransportButton* second = rig.editor->transport(1);

    // A beat with nothing armed lights the lamp for one refresh.
    rig.fx->beatFlag = 1;
    rig.idleAfter(20000);
    EXPECT_FLOAT_EQ(lamp->getValue(), 1.0f);
    EXPECT_EQ(rig.fx->beatFlag, 1);
    rig.idleAfter(20000);
    EXPECT_FLOAT_EQ(lamp->getValue(), 0.0f);
    EXPECT_EQ(rig.fx->beatFlag, 0);

    // Layer 1 waits for a bar line (recording, not yet capturing): its record
    // light comes on with the beat and goes off at the next refresh.
    rig.fx->setParameter(rondo::kTransport1, 0.5f);
    rig.fx->beatFlag = 1;
    rig.idleAfter(20000);
    EXPECT_EQ(first->recordArmed, 1);
    EXPECT_EQ(second->recordArmed, 0);
    EXPECT_FLOAT_EQ(first->getValue(), 0.5f);
    rig.idleAfter(20000);
    EXPECT_EQ(first->recordArmed, 0);
    EXPECT_EQ(rig.fx->beatFlag, 0);

    // Once it captures, the light stays on.
    rig.fx->beatFlag = 1;
    rig.idleAfter(20000);
    rig.fx->layers[0].capturing = 1;
    for (int i = 0; i < 3; ++i) rig.idleAfter(20000);
    EXPECT_EQ(first->recordArmed, 1);
}

TEST(RondoEditor, FinishedCaptureRedrawsTheWaveform) {
    Rig rig;
    rig.open();
    for (int i = 0; i < looplayer::kOverviewSize; ++i) rig.fx->layers[0].overview[i] = float(i % 5) * 0.2f;
    rig.idleAfter(20000);
    EXPECT_FLOAT_EQ(rig.editor->getWave()->pointY(4), 0.0f);  // no capture signalled: not fetched
    rig.fx->overviewChanged = 1;
    rig.idleAfter(19999);
    EXPECT_FLOAT_EQ(rig.editor->getWave()->pointY(4), 0.0f);
    rig.idleAfter(20000);
    EXPECT_EQ(rig.fx->overviewChanged, 0);
    for (int i = 0; i < VGTWave::kPoints; ++i) EXPECT_FLOAT_EQ(rig.editor->getWave()->pointY(i), float(i % 5) * 0.2f);
    EXPECT_FLOAT_EQ(rig.editor->getWaveShape()[4], 0.8f);
}

TEST(RondoEditor, ClosedEditorIgnoresParametersAndIdle) {
    Rig rig;
    rig.fx->beatFlag = 1;
    rig.fx->overviewChanged = 1;
    rig.editor->idle();  // never opened
    rig.fx->setParameter(rondo::kBpm, 0.9f);
    EXPECT_EQ(rig.fx->beatFlag, 1);
    rig.open();
    EXPECT_FLOAT_EQ(rig.w(rondo::kBpm)->getValue(), 0.9f);
    rig.editor->close();
    EXPECT_FALSE(rig.editor->isOpened());
    EXPECT_EQ(rig.editor->getFrame(), nullptr);
    EXPECT_EQ(rig.w(rondo::kBpm), nullptr);
    EXPECT_EQ(rig.editor->getWave(), nullptr);
    for (int i = -1; i < rondo::kNumParams + 2; ++i) rig.fx->setParameter(i, 0.2f);
    rig.fx->setProgram(1);
    rig.fx->beatFlag = 1;
    rig.fx->overviewChanged = 1;
    rig.idleAfter(20000);
    EXPECT_EQ(rig.fx->beatFlag, 1);          // no lamp handshake while closed
    EXPECT_EQ(rig.fx->overviewChanged, 1);   // no overview fetched
    rig.editor->close();  // twice: nothing to do
    // The next open reads everything afresh.
    rig.open();
    EXPECT_FLOAT_EQ(rig.w(rondo::kStretch)->getValue(), 0.15f);  // program 1
    EXPECT_EQ(rig.fx->overviewChanged, 0);
    // Opening again without a close builds a new frame in place of the old one.
    ASSERT_TRUE(rig.editor->open(nullptr));
    EXPECT_EQ(rig.editor->getFrame()->getNbViews(), 19);
}

// The editor's picture over the bundle's background, by pixel facts.
TEST(RondoEditor, PictureShowsBackgroundTitleWaveformAndMarkers) {
    Rig rig;
    rig.open();
    editortest::expectPictureWithBackground(rig.frame, FX_RONDO_PNG_DIR, "rondo-editor.png",
                                            kResources + "/bitmap129.png",
                                            {CPoint(92, 60), CPoint(450, 242), CPoint(2, 113), CPoint(65, 232)});
    CDrawContext* image = rig.frame->getContext();
    ASSERT_EQ(image->getWidth(), 455);
    ASSERT_EQ(image->getHeight(), 245);
    // The title bar's face is the palette's red face.
    editortest::expectRedFace(image->getPixel(440, 30));
    // The waveform's pane (white at alpha 0x40) is lighter than the background
    // above the silent layer's flat outline.
    const CColor pane = image->getPixel(200, 121);
    const CColor back = image->getPixel(200, 113);
    EXPECT_GT(pane.red, back.red + 30);
    EXPECT_GT(pane.green, back.green + 30);
    // Start marker (green) at 0, end marker (red) at 0.6: x = int(447 v + 4).
    const CColor start = image->getPixel(4, 125);
    const CColor end = image->getPixel(272, 125);
    EXPECT_GT(start.green, start.red + 60);
    EXPECT_GT(end.red, end.green + 60);
}

}  // namespace
