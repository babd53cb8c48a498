// The loop effect's editor in the RTAS window: layout and tags after open,
// host changes, user edits through the host's controls, layer selection,
// the file dialog, modifier resets, the 120 ms refresh across a clock wrap
// with the beat lamp and the shift knob, nothing done while closed, and a
// picture from the simulated host's command line checked by pixel facts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rtas/rondo/rondo_rtas.h"
#include "soundfile/soundfile.h"
#include "tests/rtas_hosted/window_rig.h"
#include "tests/rondo/soundfiles.h"

using namespace rondofx;

namespace {

constexpr int32_t kOn = INT32_MAX;
constexpr int32_t kOff = INT32_MIN;

// RTAS indices of the loop effect's parameters.
constexpr long kStretch = 2, kBpm = 6, kLayer = 7, kBpmLock = 8, kTransport1 = 9, kShift = 13, kStart = 14,
               kEnd = 15, kGain = 16, kUseFile = 18;

using Open = windowtest::Open<CRondoProcessRTAS, CRondoVSTEditor>;
using windowtest::Png;

struct Recorder : windowtest::Recorder {
    rondo effect{AdapterHostCallback, rondo::Build::Rtas};
    AudioEffect* GetEffect() override { return &effect; }
};

// A mono 32-bit float AIFF-C file of `frames` samples of value `level`.
std::string writeFile(const TempDir& dir, const char* name, int frames, float level) {
    const std::string path = dir.path(name);
    MRSoundFile f;
    const std::vector<float> samples(size_t(frames), level);
    EXPECT_EQ(f.Create(path.c_str(), kTypeAIFC, kFormatF32, 44100, 1), 0);
    EXPECT_EQ(f.WriteFloatBlock(frames, samples.data()), frames);
    EXPECT_EQ(f.FinishWrite(), 0);
    return path;
}

// ---- layout -------------------------------------------------------------------------------

TEST(RondoHostedEditor, LayoutTagsCaptionsAndDefaultsAfterOpen) {
    Open o;
    int16_t left = -1, top = -1, right = -1, bottom = -1;
    o.ui().GetRect(&left, &top, &right, &bottom);
    EXPECT_EQ((std::vector<int16_t>{left, top, right, bottom}), (std::vector<int16_t>{0, 0, 455, 245}));
    CFrame* frame = o.editor().getFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getViewSize(), CRect(0, 0, 455, 245));
    ASSERT_EQ(frame->getNbViews(), 19);
    EXPECT_EQ(o.fx().getEditor(), &o.editor());
    const CColor face = o.editor().palette()[1];
    EXPECT_EQ((std::vector<int>{face.red, face.green, face.blue, face.alpha}), (std::vector<int>{160, 0, 32, 200}));

    enum Kind { Logo, Knob, Square, Wave, Transport, Button };
    // In the order of the frame. Defaults are the host controls' defaults:
    // toggles and transports off, end at 10 %, gain at -15 dB.
    struct Row {
        long tag;
        Kind kind;
        CRect rect;
        const char* caption;
        const char* label;
        float defaultValue;
    };
    const float stretchDefault = LongToParam(o.control(kStretch));
    const float bandsDefault = LongToParam(o.control(3));
    const float bpmDefault = LongToParam(o.control(kBpm));
    const Row rows[] = {
        {19, Logo, {0, 0, 455, 40}, "+ r o n d o", "", 0.5f},
        {2, Knob, {5, 42, 90, 110}, "stretch", "", stretchDefault},
        {3, Knob, {95, 42, 180, 110}, "bands", "", bandsDefault},
        {4, Knob, {185, 44, 270, 112}, "attack", "s", 0.0f},
        {5, Knob, {275, 42, 360, 110}, "release", "s", 0.0f},
        {6, Knob, {365, 44, 450, 112}, "bpm", "", bpmDefault},
        {19, Square, {449, 40, 453, 44}, "", "", 0.5f},
        {123, Wave, {0, 115, 455, 150}, "", "", 0.5f},
        {13, Knob, {5, 153, 90, 221}, "shift 1", "st", 0.5f},
        {14, Knob, {95, 154, 180, 222}, "start 1", "%", 0.0f},
        {15, Knob, {185, 157, 270, 225}, "end 1", "%", 0.1f},
        {16, Knob, {275, 151, 360, 219}, "gain 1", "", 0.75f},
        {17, Knob, {355, 154, 440, 220}, "filepos 1", "%", 0.0f},
        {9, Transport, {5, 225, 55, 240}, " 1 ", "", 0.0f},
        {10, Transport, {75, 225, 125, 240}, " 2 ", "", 0.0f},
        {11, Transport, {145, 225, 195, 240}, " 3 ", "", 0.0f},
        {12, Transport, {215, 225, 265, 240}, " 4 ", "", 0.0f},
        {8, Button, {275, 225, 355, 240}, "bpmlock", "", 0.0f},
        {18, Button, {360, 225, 440, 240}, "usefile 1", "", 0.0f},
    };
    char label[kTextScratch] = {};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(std::to_string(i) + ": tag " + std::to_string(r.tag));
        auto* w = dynamic_cast<VGTControl*>(frame->getView(long(i)));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getTag(), r.tag);
        EXPECT_EQ(w->getViewSize(), r.rect);
        EXPECT_STREQ(w->getName(), r.caption);
        if (r.kind == Knob) {
            o.fx().getParameterLabel(VstInt32(r.tag), label);
            EXPECT_STREQ(w->getLabel(), label);
            EXPECT_STREQ(label, r.label);
            EXPECT_EQ(w->getValue(), o.fx().getParameter(VstInt32(r.tag)));
            EXPECT_FLOAT_EQ(static_cast<VGTDonutKnob*>(w)->angleOf(0.5f), 60.0f);  // the RTAS dial
        }
        if (r.kind == Button) {
            EXPECT_EQ(w->getValue(), o.fx().getParameter(VstInt32(r.tag)) >= 0.5f ? 1.0f : 0.0f);
        }
        EXPECT_NEAR(w->getDefaultValue(), r.defaultValue, 1e-6);
        EXPECT_EQ(w->getListener(), static_cast<CControlListener*>(&o.editor()));
        const bool kinds[] = {dynamic_cast<VGTLogo*>(w) != nullptr,
                              dynamic_cast<VGTDonutKnob*>(w) != nullptr,
                              dynamic_cast<VGTSquare*>(w) != nullptr,
                              dynamic_cast<VGTWave*>(w) != nullptr,
                              dynamic_cast<VGTTransportButton*>(w) != nullptr,
                              dynamic_cast<VGTTextButton*>(w) != nullptr};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(kinds[k], k == r.kind) << k;
    }
    EXPECT_EQ(o.editor().getLogo(), frame->getView(0));
    EXPECT_EQ(o.editor().getBeatLamp(), frame->getView(6));
    EXPECT_EQ(o.editor().getWave(), frame->getView(7));
    EXPECT_EQ(o.editor().getBeatLamp()->getValue(), 0.0f);
    EXPECT_FLOAT_EQ(o.editor().getWave()->startMarker, o.fx().getParameter(kStart));
    EXPECT_FLOAT_EQ(o.editor().getWave()->endMarker, o.fx().getParameter(kEnd));
}

// ---- host changes and user edits ------------------------------------------------------------

TEST(RondoHostedEditor, AHostChangeMovesTheRightWidget) {
    // Every control but the bypass, the layer and the shift moves its own
    // widget at once (and start and end their markers); nothing else moves.
    for (int32_t index = 1; index <= 18; ++index) {
        SCOPED_TRACE(index);
        Open o;
        std::vector<float> before;
        for (long tag = 2; tag <= 18; ++tag) before.push_back(tag == kLayer ? 0.0f : o.w(tag)->getValue());
        VGTWave* wave = o.editor().getWave();
        const float startBefore = wave->startMarker, endBefore = wave->endMarker;
        o.set(index, 0.8f);
        const bool moves = index >= 2 && index != kLayer && index != kShift;
        EXPECT_EQ(o.w(kLayer), nullptr);
        for (long tag = 2; tag <= 18; ++tag) {
            if (tag == kLayer) continue;
            const float now = o.w(tag)->getValue();
            if (tag == index && moves) {
                EXPECT_EQ(now, o.fx().getParameter(index));
                EXPECT_NE(now, before[size_t(tag - 2)]);
                EXPECT_TRUE(o.w(tag)->isDirty());
            } else if (tag != kStretch || index != kBpm) {  // a tempo change corrects the stretch at the next block
                EXPECT_EQ(now, before[size_t(tag - 2)]) << tag;
            }
        }
        EXPECT_EQ(wave->startMarker, index == kStart ? o.fx().getParameter(kStart) : startBefore);
        EXPECT_EQ(wave->endMarker, index == kEnd ? o.fx().getParameter(kEnd) : endBefore);
        if (index == kStart || index == kEnd) {
            EXPECT_TRUE(wave->isDirty());
        }
    }
}

TEST(RondoHostedEditor, ABridgeChangeOutsideTheWindowReachesNothing) {
    Open o;
    o.ui().ControlValueChanged(2, kOff);
    EXPECT_EQ(o.fx().getParameter(2), 0.0f);
    EXPECT_EQ(o.w(2)->getValue(), 0.0f);
    o.ui().ControlValueChanged(18, kOn);
    EXPECT_EQ(o.fx().getParameter(18), 1.0f);
    const float tagOnly = o.fx().getParameter(19);
    o.ui().ControlValueChanged(19, kOn);
    o.ui().ControlValueChanged(1, kOn);
    EXPECT_EQ(o.fx().getParameter(19), tagOnly);
    EXPECT_EQ(o.fx().getParameter(1), 0.0f);
}

TEST(RondoHostedEditor, AnEditReachesTheProcessAndTheWidgetFollowsTheEcho) {
    // Without an echo the effect keeps its value; with the library the widget
    // lands on the step the control holds (the shift knob waits for the
    // timed refresh; the logo and the lamp send nothing).
    struct Case {
        long tag;
        int dy;
        bool follows;
    };
    for (const Case c : {Case{kStretch, -20, true}, {kBpm, 14, true}, {kBpmLock, 0, true}, {kEnd, -17, true},
                         {kGain, 9, true}, {kShift, -30, false}}) {
        SCOPED_TRACE(c.tag);
        Recorder p;
        auto* editor = new CRondoVSTEditor(&p, &p.effect);  // the effect deletes it
        const float effectBefore = p.effect.getParameter(VstInt32(c.tag));
        windowtest::openAndPress(*editor, c.tag, c.dy);
        VGTControl* w = editor->widget(c.tag);
        ASSERT_FALSE(p.sent.empty());
        for (const auto& s : p.sent) EXPECT_EQ(s.first, c.tag);
        EXPECT_EQ(p.sent.back().second, ParamToLong(w->getValue()));
        EXPECT_EQ(p.effect.getParameter(VstInt32(c.tag)), effectBefore);
        EXPECT_NE(w->getValue(), effectBefore);
        editor->close();

        Open o;
        o.press(c.tag, kLButton, c.dy);
        EXPECT_EQ(o.fx().getParameter(VstInt32(c.tag)), LongToParam(o.control(int32_t(c.tag))));
        EXPECT_NE(o.w(c.tag)->getValue(), LongToParam(o.process.Control(int32_t(c.tag))->GetDefaultValue()));
        if (c.follows) {
            EXPECT_EQ(o.w(c.tag)->getValue(), o.fx().getParameter(VstInt32(c.tag)));
        } else {
            EXPECT_NE(o.w(c.tag)->getValue(), o.fx().getParameter(VstInt32(c.tag)));  // its own, between steps
        }
        if (c.tag == kEnd) {
            EXPECT_EQ(o.editor().getWave()->endMarker, o.fx().getParameter(kEnd));
        }
        if (!c.follows) {
            o.idleAfter(120000);
            EXPECT_EQ(o.w(c.tag)->getValue(), o.fx().getParameter(VstInt32(c.tag)));
        }
    }

    Open o;
    std::vector<int32_t> before;
    for (int32_t i = 1; i <= 18; ++i) before.push_back(o.control(i));
    o.press(CRondoVSTEditor::kLampTag, kLButton);  // the logo
    o.ui().Click(451, 42);                         // the lamp
    o.ui().Click(200, 130);                        // the waveform
    for (int32_t i = 1; i <= 18; ++i) EXPECT_EQ(o.control(i), before[size_t(i - 1)]) << i;
}

TEST(RondoHostedEditor, TransportClicksChangeTheTransportOrSelectTheLayer) {
    // The record square (x 5..19 of the button) and the play square (40..55)
    // change the transport through the host; the caption selects the layer.
    Open o;
    o.press(kTransport1 + 1, kLButton, 0, 75 + 47);  // play on layer 2
    EXPECT_EQ(o.fx().getParameter(kTransport1 + 1), LongToParam(o.control(kTransport1 + 1)));
    EXPECT_NEAR(o.fx().getParameter(kTransport1 + 1), 1.0f / 3, 1e-6);  // the control's step "play"
    EXPECT_EQ(o.editor().transport(1)->getValue(), o.fx().getParameter(kTransport1 + 1));
    EXPECT_EQ(o.fx().currentLayer(), 0);

    // Layer 2's own settings, then a click on button 2's caption.
    o.fx().setParameter(kLayer, 0.25f);
    const float layer2[] = {0.8f, 0.2f, 0.7f, 0.4f, 0.1f};  // shift, start, end, gain, filepos
    for (int i = 0; i < 5; ++i) o.fx().setParameter(kShift + i, layer2[i]);
    o.fx().setParameter(kUseFile, 0.6f);
    for (int i = 0; i < looplayer::kOverviewSize; ++i) o.fx().layers[1].overview[i] = 0.5f - float(i) / 80.0f;
    o.fx().setParameter(kLayer, 0.0f);
    const int32_t transportBefore = o.control(kTransport1 + 1);
    const int32_t layerControl = o.control(kLayer);
    o.idleAfter(120000);  // the buttons show the transports as the effect holds them
    o.press(kTransport1 + 1, kLButton, 0, 100);
    EXPECT_FLOAT_EQ(o.fx().getParameter(kLayer), 0.35f);
    EXPECT_EQ(o.fx().currentLayer(), 1);
    EXPECT_EQ(o.control(kLayer), layerControl);  // the host's layer control does not follow
    EXPECT_EQ(o.control(kTransport1 + 1), transportBefore);  // sent again unchanged
    const char* names[] = {"shift 2", "start 2", "end 2", "gain 2", "filepos 2"};
    for (int i = 0; i < 5; ++i) {
        VGTControl* knob = o.w(kShift + i);
        EXPECT_STREQ(knob->getName(), names[i]);
        EXPECT_FLOAT_EQ(knob->getValue(), o.fx().getParameter(kShift + i));
        EXPECT_NEAR(knob->getValue(), layer2[i], 0.01f);
    }
    EXPECT_STREQ(o.w(kUseFile)->getName(), "usefile 2");
    EXPECT_FLOAT_EQ(o.w(kUseFile)->getValue(), 1.0f);
    VGTWave* wave = o.editor().getWave();
    EXPECT_FLOAT_EQ(wave->startMarker, 0.2f);
    EXPECT_FLOAT_EQ(wave->endMarker, 0.7f);
    for (int i = 0; i < VGTWave::kPoints; ++i) EXPECT_FLOAT_EQ(wave->pointY(i), 0.5f - float(i) / 80.0f);
}

TEST(RondoHostedEditor, FileButtonOpensTheDialogAndLoadsOrTurnsOff) {
    TempDir dir;
    const std::string good = writeFile(dir, "loop.aifc", 1000, 0.5f);
    struct Case {
        const char* what;
        std::string answer;  // empty: cancelled
        bool loads;
    };
    const Case cases[] = {{"chosen", good, true}, {"cancelled", "", false}, {"refused", dir.path("none.wav"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open o;
        ScriptedFileDialog dialog;
        if (!c.answer.empty()) dialog.answer(c.answer);
        o.press(kUseFile, kLButton);
        ASSERT_EQ(dialog.seen.size(), 1u);
        EXPECT_EQ(dialog.seen[0].title, "Open Soundfile");
        EXPECT_EQ(dialog.seen[0].initialPath, "~/Music/");
        EXPECT_EQ(dialog.seen[0].extensions, (std::vector<std::string>{"aif", "aiff", "aifc", "wav", "au", "sd2"}));
        // A load leaves the button and the layer's usefile on; a cancelled or
        // refused file turns both off, on the host's control too.
        const float on = c.loads ? 1.0f : 0.0f;
        EXPECT_EQ(o.control(kUseFile), c.loads ? kOn : kOff);
        EXPECT_EQ(o.fx().getParameter(kUseFile), on);
        EXPECT_EQ(o.w(kUseFile)->getValue(), on);
        EXPECT_STREQ(o.fx().currentFilePath[0], c.loads ? good.c_str() : "");
        if (c.loads) {
            o.fx().processReplacing(nullptr, nullptr, 0);  // a block boundary: the load takes the layer
            EXPECT_FLOAT_EQ(o.fx().layers[0].bufferL[999], 0.5f);
            o.idleAfter(120000);  // the next refresh shows the new overview
            EXPECT_FLOAT_EQ(o.editor().getWave()->pointY(0), 0.5f);
        }
    }

    // Without a process the button still goes off on a cancel.
    Recorder p;
    auto* editor = new CRondoVSTEditor(&p, &p.effect);
    editor->open(nullptr);
    ScriptedFileDialog cancel;
    VGTControl* button = editor->widget(kUseFile);
    button->setValue(1.0f);
    editor->valueChanged(nullptr, button);
    EXPECT_EQ(p.sent, (std::vector<std::pair<int32_t, int32_t>>{{kUseFile, kOn}, {kUseFile, kOff}}));
    EXPECT_EQ(button->getValue(), 0.0f);
    editor->close();

    // Switching the button off empties the current layer.
    Open o;
    ASSERT_EQ(o.fx().loadFile(good.c_str()), 0);
    o.set(kUseFile, 1.0f);
    o.fx().processReplacing(nullptr, nullptr, 0);
    ASSERT_FLOAT_EQ(o.fx().layers[0].bufferL[10], 0.5f);
    ScriptedFileDialog none;
    o.press(kUseFile, kLButton);
    EXPECT_TRUE(none.seen.empty());
    EXPECT_EQ(o.control(kUseFile), kOff);
    o.fx().processReplacing(nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(o.fx().layers[0].bufferL[10], 0.0f);
    EXPECT_FALSE(o.fx().soundFile[0]->isOpen);
}

TEST(RondoHostedEditor, ModifierResets) {
    // A toggle: Alt alone resets to the control's default (off) and sends it;
    // Alt with Control is the widget's own toggle. A knob: Control-click goes
    // back to its control's default.
    struct Case {
        long tag;
        float start;
        long buttons;
        float after;
    };
    const Case cases[] = {
        {kBpmLock, 1.0f, kLButton | kAlt, 0.0f},
        {kBpmLock, 0.0f, kLButton | kAlt, 0.0f},
        {kBpmLock, 0.0f, kLButton | kAlt | kControl, 1.0f},
        {kEnd, 0.9f, kLButton | kControl, 0.1f},
        {kGain, 0.2f, kLButton | kControl, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + " buttons " + std::to_string(c.buttons));
        Open o;
        o.set(int32_t(c.tag), c.start);
        o.press(c.tag, c.buttons);
        EXPECT_NEAR(o.w(c.tag)->getValue(), c.after, 1e-6);
        EXPECT_NEAR(LongToParam(o.control(int32_t(c.tag))), c.after, 1e-6);
        EXPECT_EQ(o.fx().getParameter(VstInt32(c.tag)), LongToParam(o.control(int32_t(c.tag))));
    }
}

// ---- idle ---------------------------------------------------------------------------------------

TEST(RondoHostedEditor, RefreshAfterMoreThan119999MicrosecondsAcrossTheWrap) {
    for (uint64_t start : {uint64_t(1000000), (uint64_t(1) << 32) - 60000, (uint64_t(1) << 33) - 1}) {
        SCOPED_TRACE(start);
        Open o(start);
        // What the effect changes by itself; each interval counts from the
        // refresh before it.
        for (float v : {0.7f, 0.3f}) {
            const long tags[] = {kStretch, kBpm, kShift, kUseFile};
            std::vector<float> shown;
            for (long tag : tags) shown.push_back(o.w(tag)->getValue());
            for (long tag : tags) o.fx().setParameter(VstInt32(tag), v);
            for (uint64_t step : {1000, 118999}) {
                o.idleAfter(step);
                for (size_t i = 0; i < std::size(tags); ++i) EXPECT_EQ(o.w(tags[i])->getValue(), shown[i]);
            }
            o.idleAfter(1);
            for (long tag : tags) EXPECT_EQ(o.w(tag)->getValue(), o.fx().getParameter(VstInt32(tag))) << tag;
            EXPECT_EQ(o.w(kUseFile)->getValue(), v);  // unrounded
        }
    }
}

TEST(RondoHostedEditor, ShiftFromTheHostMovesAtTheNextRefresh) {
    Open o;
    o.idleAfter(120000);
    const float shown = o.w(kShift)->getValue();
    o.set(kShift, 0.9f);
    EXPECT_EQ(o.w(kShift)->getValue(), shown);
    o.idleAfter(119999);
    EXPECT_EQ(o.w(kShift)->getValue(), shown);
    o.idleAfter(1);
    EXPECT_EQ(o.w(kShift)->getValue(), o.fx().getParameter(kShift));
    EXPECT_NEAR(o.w(kShift)->getValue(), 0.9f, 0.01f);
}

TEST(RondoHostedEditor, BeatLampAndRecordLightsBlinkOnTheBeat) {
    Open o;
    VGTSquare* lamp = o.editor().getBeatLamp();
    VGTTransportButton* first = o.editor().transport(0);

    // A beat with nothing armed lights the lamp for one 120 ms refresh.
    o.fx().beatFlag = 1;
    o.idleAfter(120000);
    EXPECT_EQ(lamp->getValue(), 1.0f);
    o.idleAfter(60000);
    EXPECT_EQ(lamp->getValue(), 1.0f);
    o.idleAfter(60000);
    EXPECT_EQ(lamp->getValue(), 0.0f);
    EXPECT_EQ(o.fx().beatFlag, 0);

    // Layer 1 waits for a bar line: its record light comes on with the beat
    // and goes off at the next refresh; once it captures, it stays on.
    o.set(kTransport1, 0.5f);
    o.fx().beatFlag = 1;
    o.idleAfter(120000);
    EXPECT_EQ(first->recordArmed, 1);
    EXPECT_EQ(o.editor().transport(1)->recordArmed, 0);
    o.idleAfter(120000);
    EXPECT_EQ(first->recordArmed, 0);
    o.fx().beatFlag = 1;
    o.idleAfter(120000);
    o.fx().layers[0].capturing = 1;
    for (int i = 0; i < 3; ++i) o.idleAfter(120000);
    EXPECT_EQ(first->recordArmed, 1);
    EXPECT_EQ(first->getValue(), o.fx().getParameter(kTransport1));
}

TEST(RondoHostedEditor, IdleAndHostChangesAfterCloseTouchNothing) {
    Open o;
    CRondoVSTEditor* editor = &o.editor();
    o.process.SetPlugInPort(nullptr);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->widget(kBpm), nullptr);
    EXPECT_EQ(editor->getWave(), nullptr);
    EXPECT_EQ(editor->getBeatLamp(), nullptr);
    o.fx().beatFlag = 1;
    o.fx().overviewChanged = 1;
    o.idleAfter(500000);  // a freed widget would be written here
    EXPECT_EQ(o.fx().beatFlag, 1);
    EXPECT_EQ(o.fx().overviewChanged, 1);
    o.ui().Click(100, 80);
    o.set(kStart, 0.3f);  // reaches the effect through the process only
    EXPECT_NEAR(o.fx().getParameter(kStart), 0.3f, 0.01f);

    // Reopened: the same editor, showing what changed while closed.
    o.process.SetPlugInPort(&o.window.port);
    EXPECT_EQ(&o.editor(), editor);
    EXPECT_EQ(o.w(kStart)->getValue(), o.fx().getParameter(kStart));
    EXPECT_EQ(o.editor().getWave()->startMarker, o.fx().getParameter(kStart));
    EXPECT_EQ(o.fx().overviewChanged, 0);
}

// ---- sessions ------------------------------------------------------------------------------

using Session = std::vector<std::pair<OSType, std::vector<unsigned char>>>;

Session saveSession(CEffectProcess& p) {
    Session doc;
    for (int32_t i = 0; i < p.NumChunks(); ++i) {
        RTASChunkInfo info{};
        EXPECT_TRUE(p.ChunkInfo(i, &info));
        std::vector<unsigned char> bytes(size_t(info.size));
        EXPECT_EQ(p.HostGetChunk(info.id, bytes.data(), info.size), 0);
        doc.emplace_back(info.id, std::move(bytes));
    }
    return doc;
}

std::vector<float> renderMono(CEffectProcessRTAS& p, int blocks) {
    std::vector<float> out;
    std::vector<float> in(512), block(512);
    for (int b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < in.size(); ++i) in[i] = float((b * 512 + int(i)) % 97) / 97.0f - 0.5f;
        float* ins[2] = {in.data(), nullptr};  // a mono instance: no second channel
        float* outs[2] = {block.data(), nullptr};
        p.ProcessAudio(ins, outs, 512);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// A layer chosen in the editor (the host's layer control stays on layer 1)
// and changed through the knobs, which reach the host's controls 13 to 18: a
// session saved, restored into a new instance and saved again is the same,
// and every layer sounds and holds what it did.
TEST(RondoHostedEditor, ASessionAfterALayerChosenInTheEditorReloadsAsSaved) {
    TempDir dir;
    const std::string file = writeFile(dir, "loop.aifc", 20000, 0.25f);
    Open o;
    ASSERT_EQ(o.fx().loadFile(file.c_str()), 0);  // layers 1 and 3 play the file
    o.set(kUseFile, 1.0f);
    o.set(kTransport1, 1.0f / 3);
    o.set(kTransport1 + 2, 1.0f / 3);
    o.idleAfter(120000);
    o.press(kTransport1 + 2, kLButton, 0, 145 + 25);  // the caption: layer 3, on the effect only
    ASSERT_EQ(o.fx().currentLayer(), 2);
    ASSERT_EQ(LongToParam(o.control(kLayer)), 0.0f);  // the host still names layer 1
    ASSERT_EQ(o.fx().loadFile(file.c_str()), 0);
    o.set(kUseFile, 1.0f);
    const float layer1Shift = o.fx().shift[0], layer1Gain = o.fx().gain[0];
    o.press(kShift, kLButton, -15);
    o.press(kGain, kLButton, 20);
    ASSERT_NE(o.fx().shift[2], layer1Shift);
    ASSERT_NE(o.fx().gain[2], layer1Gain);
    ASSERT_EQ(o.fx().shift[0], layer1Shift);
    ASSERT_EQ(o.fx().gain[0], layer1Gain);
    const Session saved = saveSession(o.process);

    CRondoProcessRTAS q;
    ASSERT_EQ(q.Initialize(), 0);
    for (const auto& [id, bytes] : saved) ASSERT_EQ(q.HostSetChunk(id, bytes.data(), int32_t(bytes.size())), 0);
    EXPECT_EQ(saveSession(q), saved);
    const rondo& a = o.fx();
    const rondo& b = *q.effect();
    for (int k = 0; k < rondo::kLayers; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(b.shift[k], a.shift[k]);
        EXPECT_EQ(b.start[k], a.start[k]);
        EXPECT_EQ(b.end[k], a.end[k]);
        EXPECT_EQ(b.gain[k], a.gain[k]);
        EXPECT_EQ(b.filepos[k], a.filepos[k]);
        EXPECT_EQ(b.usefile[k], a.usefile[k]);
    }
    const std::vector<float> heard = renderMono(o.process, 40);
    EXPECT_EQ(renderMono(q, 40), heard);
    float peak = 0.0f;
    for (float x : heard) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.01f);

    // Restored again with the window open, the bank first: a layer value that
    // no long reads exactly (as an older or hand-made bank may hold) stays
    // exact, the editor included.
    o.fx().end[0] = o.fx().programs[0].end[0] = 0.05f;
    const Session exact = saveSession(o.process);
    for (auto c = exact.rbegin(); c != exact.rend(); ++c)
        ASSERT_EQ(o.process.HostSetChunk(c->first, c->second.data(), int32_t(c->second.size())), 0);
    EXPECT_EQ(o.fx().end[0], 0.05f);
    EXPECT_EQ(saveSession(o.process), exact);
}

// ---- the simulated host's picture -------------------------------------------------------------

TEST(RondoWindow, SnapshotFromTheCommandLine) {
    // bpmlock clicked on; end at 60 %.
    const std::string png =
        windowtest::snapshot(FXHOST_TOOL, FX_RONDO_RTAS, "--click 315,232 --pos 15=0.6", "rondo_window.png");
    ASSERT_FALSE(png.empty());
    Png image(png);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.width(), 455);
    EXPECT_EQ(image.height(), 245);
    auto text = [](CColor c) {
        return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue);
    };
    // Between the widgets the bundle's own picture shows.
    Png picture(windowtest::pictureOf(FX_RONDO_RTAS, CRondoVSTEditor::kLayout.backgroundId));
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(image.at(300, 243), picture.at(300, 243));
    // The title bar's face: the red face (blue 32) over the picture.
    const CColor title = image.at(440, 30);
    EXPECT_GT(title.red, title.green + 60) << text(title);
    EXPECT_GT(title.blue, title.green) << text(title);
    // bpmlock is lit (the purple accent), usefile is not (the red face).
    const CColor on = image.at(275 + 8, 225 + 7), off = image.at(360 + 8, 225 + 7);
    EXPECT_GT(on.blue, on.green + 60) << text(on);
    EXPECT_GT(off.red, off.blue + 100) << text(off);
    EXPECT_GT(on.blue, off.blue + 80) << text(on) << " / " << text(off);
    // Start marker (green) at 0, end marker (red) at 0.6: x = int(447 v + 4).
    const CColor start = image.at(4, 125), end = image.at(272, 125);
    EXPECT_GT(start.green, start.red + 60) << text(start);
    EXPECT_GT(end.red, end.green + 60) << text(end);
}

}  // namespace
