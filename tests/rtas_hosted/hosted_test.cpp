// The plug-in window of an RTAS instance: the custom UI bridge, the hosted
// editor template and the phase-mash editor, in process (process, bridge and
// editor side by side with a scripted pointer and a settable clock) and
// through the grainmill-rtas bundle with the simulated host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/rtashost.h"
#include "rtas/grainmill/grainmill_rtas.h"
#include "tests/rtas_hosted/window_rig.h"

using namespace grainmill;

namespace {

constexpr int32_t kOn = INT32_MAX;
constexpr int32_t kOff = INT32_MIN;

using Open = windowtest::Open<CGrainmillProcessRTAS, CGrainmillVSTEditor>;
using windowtest::Png;

struct Recorder : windowtest::Recorder {
    robot effect{AdapterHostCallback, robot::kNumPrograms, robot::kNumParams};
    AudioEffect* GetEffect() override { return &effect; }
};

// ---- layout -------------------------------------------------------------------------------

TEST(GrainmillEditor, LayoutAfterOpen) {
    Open o;
    int16_t left = -1, top = -1, right = -1, bottom = -1;
    o.ui().GetRect(&left, &top, &right, &bottom);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(right, 535);
    EXPECT_EQ(bottom, 153);
    ASSERT_NE(o.editor().getFrame(), nullptr);
    EXPECT_EQ(o.editor().getFrame()->getViewSize(), CRect(0, 0, 535, 153));
    EXPECT_EQ(o.editor().getFrame()->getNbViews(), 9);
    EXPECT_EQ(o.fx().getEditor(), &o.editor());

    enum Kind { Logo, Knob, Button };
    // Defaults are the host controls' defaults: toggles off, knobs at their
    // controls' zero (bandshift, phaseshift, gain), bands at 256.
    struct Row {
        long tag;
        Kind kind;
        CRect rect;
        const char* caption;
        const char* label;
        float value, defaultValue;
    };
    const Row rows[] = {
        {10, Logo, {0, 0, 535, 40}, "+ g r a i n m i l l", "", 1.0f, 0.5f},
        {4, Knob, {5, 53, 90, 123}, "bands", "", 0.5f, 0.5f},
        {2, Knob, {90, 50, 175, 120}, "bandshift", "%", 0.5f, 0.5f},
        {3, Knob, {180, 55, 265, 125}, "phaseshift", "", 0.5f, 0.5f},
        {5, Knob, {270, 50, 355, 120}, "phasenull", "%", 0.0f, 0.0f},
        {7, Knob, {360, 53, 445, 123}, "phasenoise", "%", 0.0f, 0.0f},
        {9, Knob, {450, 55, 535, 125}, "gain", "db", 0.5f, 0.5f},
        {6, Button, {5, 130, 85, 145}, "scramble", "", 0.0f, 0.0f},
        {8, Button, {95, 130, 175, 145}, "phasereset", "", 0.0f, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tag);
        VGTControl* w = o.w(r.tag);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getViewSize(), r.rect);
        EXPECT_STREQ(w->getName(), r.caption);
        EXPECT_STREQ(w->getLabel(), r.label);
        EXPECT_NEAR(w->getValue(), r.value, 1e-6);
        EXPECT_NEAR(w->getDefaultValue(), r.defaultValue, 1e-6);
        EXPECT_EQ(w->getListener(), static_cast<CControlListener*>(&o.editor()));
        EXPECT_EQ(dynamic_cast<VGTLogo*>(w) != nullptr, r.kind == Logo);
        EXPECT_EQ(dynamic_cast<VGTTextButton*>(w) != nullptr, r.kind == Button);
        if (auto* knob = dynamic_cast<VGTDonutKnob*>(w)) {
            EXPECT_EQ(r.kind, Knob);
            EXPECT_EQ(knob->effect, &o.fx());
            EXPECT_FLOAT_EQ(knob->angleOf(0.5f), 60.0f);  // the RTAS dial
        }
    }
}

TEST(GrainmillEditor, ButtonsOpenOnFromHalfAndTheBracketHoldsTheOpen) {
    Recorder p;
    CGrainmillVSTEditor editor(&p, &p.effect);  // registered with the effect, which deletes it
    p.effect.setEditor(nullptr);
    const float values[] = {0.0f, 0.49f, 0.5f, 1.0f};
    const float shown[] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < std::size(values); ++i) {
        p.effect.setParameter(robot::kScramble, values[i]);
        editor.open(nullptr);
        EXPECT_EQ(editor.widget(robot::kScramble)->getValue(), shown[i]) << i;
        editor.close();
    }
    EXPECT_EQ((std::vector<int16_t>{1, 0}), std::vector<int16_t>(p.resourceLog.begin(), p.resourceLog.begin() + 2));
    EXPECT_EQ(p.resource, 0);
}

TEST(HostedEditor, AVstTableIsRaisedByTwo) {
    // A VST editor's table (parameters from 0): the hosted editor shows
    // parameter k + 2 under tag k + 2, captioned from the effect, and takes
    // its default from host control k + 2.
    struct Case {
        VGTKind kind;
        VGTCaption caption;
        const char* text;
        const char* name;
        const char* label;
    };
    const Case cases[] = {
        {VGTKind::Logo, VGTCaption::Fixed, "title", "title", ""},
        {VGTKind::DonutKnob, VGTCaption::ParameterName, nullptr, "bandshift", "%"},
        {VGTKind::TextButton, VGTCaption::ParameterDisplay, nullptr, " 21", ""},  // "%3.0f"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder p;
        p.effect.setParameter(robot::kBandShift, 0.71f);
        const VGTLayoutEntry entry{c.kind, robot::kBandShift - 2, 10, 20, 60, 40, c.caption, c.text,
                                   c.kind == VGTKind::DonutKnob, VGTInitial::Parameter};
        rtas::EditorLayout layout = CGrainmillVSTEditor::kLayout;
        layout.entries = &entry;
        layout.numEntries = 1;
        layout.tagOffset = 2;
        auto* editor = new rtas::HostedEditor(&p, &p.effect, layout);
        editor->open(nullptr);
        VGTControl* w = editor->widget(robot::kBandShift);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getViewSize(), CRect(10, 20, 60, 40));
        EXPECT_STREQ(w->getName(), c.name);
        EXPECT_STREQ(w->getLabel(), c.label);
        EXPECT_FLOAT_EQ(w->getValue(), 0.71f);
        EXPECT_EQ(w->getDefaultValue(), 0.0f);  // the recorder's host default
        editor->close();
    }
}

// ---- host changes and user edits ------------------------------------------------------------

TEST(GrainmillEditor, AHostChangeMovesTheRightWidget) {
    // Indices 2..7 move their widget; phasereset follows the timed refresh,
    // gain keeps its knob, the bypass and parameter 10 reach no widget.
    struct Case {
        int32_t index;
        bool moves;
    };
    for (const Case c : {Case{1, false}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}, {7, true},
                         {8, false}, {9, false}}) {
        SCOPED_TRACE(c.index);
        Open o;
        std::vector<float> before;
        for (long tag = 2; tag <= 10; ++tag) before.push_back(o.w(tag)->getValue());
        o.set(c.index, 0.75f);
        for (long tag = 2; tag <= 10; ++tag) {
            const float now = o.w(tag)->getValue();
            if (tag == c.index && c.moves) {
                EXPECT_EQ(now, o.fx().getParameter(c.index));
            } else {
                EXPECT_EQ(now, before[size_t(tag - 2)]) << tag;
            }
        }
        if (c.index >= 2) {
            EXPECT_EQ(o.fx().getParameter(c.index), LongToParam(o.control(c.index)));  // as the control holds it
        }
    }
}

TEST(GrainmillEditor, BridgeForwardsOnlyTheEffectsWindow) {
    Open o;
    o.ui().ControlValueChanged(2, kOff);
    EXPECT_EQ(o.fx().getParameter(2), 0.0f);
    EXPECT_EQ(o.w(2)->getValue(), 0.0f);
    o.ui().ControlValueChanged(9, kOn);
    EXPECT_EQ(o.fx().getParameter(9), 1.0f);
    const float label = o.fx().param[robot::kLabel];
    o.ui().ControlValueChanged(10, kOn);
    o.ui().ControlValueChanged(1, kOn);
    EXPECT_EQ(o.fx().param[robot::kLabel], label);
    EXPECT_EQ(o.fx().param[1], 0.0f);

    o.process.SetControlHighliteInfo(1, 1, 5);  // the master bypass: the library's own
    EXPECT_FALSE(o.editor().highlightOn());
    o.process.SetControlHighliteInfo(10, 1, 5);
    EXPECT_FALSE(o.editor().highlightOn());
    o.process.SetControlHighliteInfo(5, 1, 3);
    EXPECT_TRUE(o.editor().highlightOn());
    EXPECT_EQ(o.editor().highlightColour(), 3);
    int32_t index = 7;
    EXPECT_EQ(o.process.ChooseControl((100 << 16) | 80, &index), 0);
    EXPECT_EQ(index, 0);

    // The logo (tag 10) toggles itself and sends nothing.
    std::vector<int32_t> before;
    for (int32_t i = 1; i <= 9; ++i) before.push_back(o.control(i));
    o.press(CGrainmillVSTEditor::kLogoTag, kLButton);
    EXPECT_EQ(o.w(CGrainmillVSTEditor::kLogoTag)->getValue(), 0.0f);
    for (int32_t i = 1; i <= 9; ++i) EXPECT_EQ(o.control(i), before[size_t(i - 1)]) << i;
}

TEST(GrainmillEditor, AnEditReachesTheProcessAndTheWidgetFollowsTheEcho) {
    // Without an echo the effect keeps its value; with the library the widget
    // lands on the value the control reports back (the gain knob and
    // the phasereset button do not follow host changes: they keep their own).
    struct Case {
        long tag;
        int dy;
        bool follows;
    };
    for (const Case c : {Case{robot::kBandShift, -15, true}, {robot::kBands, -9, true}, {robot::kGain, 20, false},
                         {robot::kScramble, 0, true}, {robot::kPhaseReset, 0, false}}) {
        SCOPED_TRACE(c.tag);
        Recorder p;
        auto* editor = new CGrainmillVSTEditor(&p, &p.effect);  // the effect deletes it
        const float effectBefore = p.effect.getParameter(c.tag);
        windowtest::openAndPress(*editor, c.tag, c.dy);
        VGTControl* w = editor->widget(c.tag);
        ASSERT_FALSE(p.sent.empty());
        EXPECT_EQ(p.sent.back(), std::make_pair(int32_t(c.tag), ParamToLong(w->getValue())));
        EXPECT_GT(p.keepAlive, 0);  // the host stayed alive while the widget tracked the pointer
        EXPECT_EQ(p.effect.getParameter(c.tag), effectBefore);
        const float raw = w->getValue();
        editor->close();

        Open o;
        o.press(c.tag, kLButton, c.dy);
        EXPECT_EQ(o.fx().getParameter(c.tag), LongToParam(o.control(int32_t(c.tag))));
        EXPECT_EQ(o.w(c.tag)->getValue(), c.follows ? o.fx().getParameter(c.tag) : raw);
        EXPECT_NEAR(o.w(c.tag)->getValue(), raw, 0.06f);
        if (c.tag == robot::kBands) {
            EXPECT_NE(o.w(c.tag)->getValue(), raw);  // snapped to a size
        }
        if (c.tag == robot::kBandShift) {  // continuous: the value sent comes back
            EXPECT_EQ(o.control(int32_t(c.tag)), ParamToLong(raw));
        }
    }
}

TEST(GrainmillEditor, ModifierResets) {
    // A toggle: Alt alone resets to the control's default (off) and sends it;
    // Alt with Control is the widget's own toggle. A knob: Control-click goes
    // back to the control's default.
    struct Case {
        long tag;
        float start;
        long buttons;
        float after;
        int32_t control;  // the host control afterwards
    };
    const Case cases[] = {
        {robot::kScramble, 1.0f, kLButton | kAlt, 0.0f, kOff},
        {robot::kScramble, 0.0f, kLButton | kAlt, 0.0f, kOff},
        {robot::kScramble, 0.0f, kLButton | kAlt | kControl, 1.0f, kOn},
        {robot::kScramble, 0.0f, kLButton | kShift, 1.0f, kOn},
        {robot::kPhaseReset, 1.0f, kLButton | kAlt, 0.0f, kOff},
        {robot::kBandShift, 0.9f, kLButton | kControl, 0.5f, 0},
        {robot::kGain, 0.1f, kLButton | kControl, 0.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + " buttons " + std::to_string(c.buttons));
        Open o;
        o.set(int32_t(c.tag), c.start);
        o.w(c.tag)->setValue(c.start);
        o.press(c.tag, c.buttons);
        EXPECT_NEAR(o.w(c.tag)->getValue(), c.after, 1e-6);
        EXPECT_NEAR(double(o.control(int32_t(c.tag))), double(c.control), 256.0);
    }
}

// ---- idle ---------------------------------------------------------------------------------------

TEST(GrainmillEditor, TimedRefreshAfterMoreThan119999MicrosecondsAcrossTheWrap) {
    for (uint64_t start : {uint64_t(1000000), (uint64_t(1) << 32) - 60000, (uint64_t(1) << 33) - 1}) {
        SCOPED_TRACE(start);
        Open o(start);
        VGTControl* reset = o.w(robot::kPhaseReset);
        // The effect changes the parameter by itself; each interval counts
        // from the refresh before it.
        for (float v : {1.0f, 0.0f}) {
            const float shown = reset->getValue();
            o.fx().setParameter(robot::kPhaseReset, v);
            for (uint64_t step : {1000, 118999}) {
                o.clock.advance(step);
                o.process.DoIdle();
                EXPECT_EQ(reset->getValue(), shown);
            }
            o.clock.advance(1);
            o.process.DoIdle();
            EXPECT_EQ(reset->getValue(), v);
        }
    }
}

TEST(GrainmillEditor, ResetButtonDropsWithinOneRefreshAfterTheReset) {
    Open o;
    o.press(robot::kPhaseReset, kLButton);
    EXPECT_EQ(o.control(robot::kPhaseReset), kOn);
    EXPECT_EQ(o.fx().getParameter(robot::kPhaseReset), 1.0f);
    EXPECT_EQ(o.w(robot::kPhaseReset)->getValue(), 1.0f);
    std::vector<float> in(4096, 0.25f), out(4096);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    o.process.ProcessAudio(ins, outs, 4096);
    EXPECT_EQ(o.fx().getParameter(robot::kPhaseReset), 0.0f);  // the engine performed it
    o.clock.advance(60000);
    o.process.DoIdle();
    EXPECT_EQ(o.w(robot::kPhaseReset)->getValue(), 1.0f);
    o.clock.advance(60000);
    o.process.DoIdle();
    EXPECT_EQ(o.w(robot::kPhaseReset)->getValue(), 0.0f);
}

// The refresh hook reaches idle again, as a host's event pump might, with
// the clock past another interval.
struct Reentrant : rtas::HostedEditor {
    using rtas::HostedEditor::HostedEditor;
    carbon::SettableClock* clock = nullptr;
    int refreshes = 0;
    void refresh() override {
        if (++refreshes > 3) return;
        clock->advance(kRefreshInterval);
        idle();
    }
};

TEST(HostedEditor, ANestedIdleDoesNothing) {
    carbon::SettableClock clock(0);
    Recorder p;
    auto* editor = new Reentrant(&p, &p.effect, CGrainmillVSTEditor::kLayout);
    editor->clock = &clock;
    editor->open(nullptr);
    clock.advance(rtas::HostedEditor::kRefreshInterval);
    editor->idle();
    EXPECT_EQ(editor->refreshes, 1);
    editor->idle();  // the nested call's interval did not count
    EXPECT_EQ(editor->refreshes, 2);
    editor->close();
}

TEST(GrainmillEditor, AHostChangeRedrawsItsWidgetEvenAtTheSameValue) {
    Open o;
    o.process.DoIdle();
    VGTControl* knob = o.w(robot::kBandShift);
    ASSERT_FALSE(knob->isDirty());
    o.process.SetControlValue(robot::kBandShift, o.control(robot::kBandShift));
    EXPECT_TRUE(knob->isDirty());
    o.process.DoIdle();
    EXPECT_FALSE(knob->isDirty());
}

TEST(GrainmillEditor, IdleAndHostChangesAfterCloseTouchNothing) {
    Open o;
    CGrainmillVSTEditor* editor = &o.editor();
    o.process.SetPlugInPort(nullptr);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->widget(robot::kPhaseReset), nullptr);
    o.fx().setParameter(robot::kPhaseReset, 1.0f);
    o.clock.advance(500000);
    o.process.DoIdle();  // a freed widget would be written here
    o.ui().Click(100, 80);
    o.set(robot::kBandShift, 0.9f);  // reaches the effect through the process only
    EXPECT_NEAR(o.fx().getParameter(robot::kBandShift), 0.9f, 0.01f);

    // Reopened: the same editor, showing the value changed while closed.
    o.process.SetPlugInPort(&o.window.port);
    EXPECT_EQ(&o.editor(), editor);
    EXPECT_EQ(o.w(robot::kBandShift)->getValue(), o.fx().getParameter(robot::kBandShift));
}

// ---- the process's view -------------------------------------------------------------------------

// A bridge that fails when asked for its rectangle the first time, after its
// editor has registered with the effect.
struct FailingUI : rtas::ICustomUI {
    static inline int failures = 1;
    rtas::HostedEditor* editor;
    explicit FailingUI(rtas::IProcess* p)
        : ICustomUI(p), editor(new CGrainmillVSTEditor(p, p->GetEffect())) {}
    int32_t OpenEditor(void*) override { return 1; }
    int32_t CloseEditor() override { return 0; }
    int32_t ControlValueChanged(int32_t, int32_t) override { return 0; }
    void Idle() override {}
    void Draw(int16_t, int16_t, int16_t, int16_t) override {}
    void GetRect(int16_t* l, int16_t* t, int16_t* r, int16_t* b) override {
        if (failures > 0) {
            --failures;
            throw std::runtime_error("no rectangle");
        }
        *l = *t = 0;
        *r = 535;
        *b = 153;
    }
    void SetControlHighlight(int32_t, int16_t, int16_t) override {}
    void GetControlAtPoint(int16_t, int16_t, int32_t* index) override { *index = 0; }
    int32_t Click(int16_t, int16_t) override { return 0; }
    void DiscardEditor() override {
        delete editor;
        editor = nullptr;
    }
};

struct FailingAdapter : GrainmillAdapter {
    static rtas::ICustomUI* newCustomUI(rtas::IProcess* p) { return new FailingUI(p); }
};

TEST(GrainmillEditor, AFailedViewLeavesNoBridgeOrEditorBehind) {
    rtas::AdapterProcess<FailingAdapter> p;
    p.Initialize();
    EXPECT_EQ(p.CreateView(), nullptr);
    EXPECT_EQ(p.customUI(), nullptr);
    EXPECT_EQ(p.effect()->getEditor(), nullptr);
    std::unique_ptr<CView> view(p.CreateView());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(p.customUI(), nullptr);
    EXPECT_EQ(p.effect()->getEditor(), static_cast<FailingUI*>(p.customUI())->editor);
    EXPECT_EQ(view->GetBounds().right, 535);
    EXPECT_EQ(view->GetBounds().bottom, 153);
}

// ---- the simulated host ---------------------------------------------------------------------------

struct Hosted {
    std::unique_ptr<rtashost::Bundle> bundle;
    std::unique_ptr<rtashost::Instance> in;
    Hosted() {
        std::string error;
        bundle = rtashost::Bundle::load(FX_GRAINMILL_RTAS, &error);
        EXPECT_TRUE(bundle) << error;
        int32_t result = 0;
        in = bundle->instantiate(bundle->findType("stereo"), rtashost::HostOptions{}, &result);
        EXPECT_EQ(result, 0);
    }
};

TEST(GrainmillWindow, OpenClickDragCloseThroughTheHost) {
    Hosted h;
    RTASRect r{};
    ASSERT_EQ(h.in->editRect(&r), 0);
    EXPECT_EQ(r.right, 535);
    EXPECT_EQ(r.bottom, 153);
    ASSERT_EQ(h.in->openWindow(), 0);
    EXPECT_EQ(h.in->openWindow(), kRTASErrBadArgument);  // one window at a time

    // Drag bandshift 28 pixels up (its knob is 70 high: +0.2), click scramble on,
    // then Alt-click it back to its default.
    h.in->click(132, 85, kLButton, {{kLButton, 132, 71}, {kLButton, 132, 57}});
    EXPECT_EQ(h.in->text(2, h.in->value(2)), "20");
    h.in->click(40, 137, kLButton);
    EXPECT_EQ(h.in->text(6, h.in->value(6)), "On");
    h.in->click(40, 137, kLButton | kAlt);
    EXPECT_EQ(h.in->text(6, h.in->value(6)), "Off");
    int32_t index = 5;
    EXPECT_EQ(h.in->chooseControl(132, 85, &index), 0);
    EXPECT_EQ(index, 0);

    // Closed, reopened, closed; then destroyed with the window open.
    EXPECT_EQ(h.in->closeWindow(), 0);
    h.in->idle();
    EXPECT_EQ(h.in->click(132, 85, kLButton), kRTASErrNoView);
    ASSERT_EQ(h.in->openWindow(), 0);
    h.in->set(3, kOff);
    h.in->idle();
    h.in.reset();
}

TEST(GrainmillWindow, SnapshotFromTheCommandLine) {
    const std::string png =
        windowtest::snapshot(FXHOST_TOOL, FX_GRAINMILL_RTAS, "--click 40,137 --pos 5=1", "grainmill_window.png");
    ASSERT_FALSE(png.empty());
    Png image(png);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.width(), 535);
    EXPECT_EQ(image.height(), 153);
    auto near = [](CColor c, int r, int g, int b) {
        return std::abs(c.red - r) <= 3 && std::abs(c.green - g) <= 3 && std::abs(c.blue - b) <= 3;
    };
    // Between the widgets the bundle's own picture shows; the logo's face is
    // palette 1 (alpha 200) over it.
    Png picture(windowtest::pictureOf(FX_GRAINMILL_RTAS, CGrainmillVSTEditor::kBackgroundId));
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(image.at(300, 150), picture.at(300, 150));
    const CColor logo = image.at(520, 35);
    const CColor face = windowtest::over(CGrainmillVSTEditor::kLayout.palette[1], picture.at(520, 35));
    EXPECT_TRUE(near(logo, face.red, face.green, face.blue))
        << int(logo.red) << " " << int(logo.green) << " " << int(logo.blue);
    // Scramble is lit (accent bar), phasereset is not.
    const CColor on = image.at(5 + 8, 130 + 7), off = image.at(95 + 8, 130 + 7);
    EXPECT_GT(on.red, on.green + 100);
    EXPECT_LT(off.red, off.green + 100);
    EXPECT_FALSE(near(on, off.red, off.green, off.blue));
    // The phasenull knob at 1 has a face-coloured dial rim, unlike phasenoise at 0.
    EXPECT_FALSE(near(image.at(312, 52), image.at(402, 55).red, image.at(402, 55).green, image.at(402, 55).blue));
}

}  // namespace
