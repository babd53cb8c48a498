// The plug-in windows of the pitch, smear and phaser RTAS instances: each
// editor in process (process, bridge and editor side by side with a scripted
// pointer and a settable clock), then through its bundle with the simulated
// host. The checks they share run over one table of editors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/carbon/carbon.h"
#include "rtas/swirl/swirl_rtas.h"
#include "rtas/tidewarp/tidewarp_rtas.h"
#include "rtas/warble/warble_rtas.h"
#include "tests/rtas_hosted/window_rig.h"

namespace {

enum Kind { Logo, Knob, Button };

struct WidgetRow {
    long tag;
    Kind kind;
    CRect rect;
    const char* caption;
    const char* second;  // a knob's label, a button's on-caption
};

// What differs between the three editors, and how to make their parts.
struct EditorRow {
    const char* name;
    CEffectProcessRTAS* (*makeProcess)();
    rtas::ICustomUI* (*customUI)(CEffectProcessRTAS*);
    AudioEffect* (*makeEffect)();
    rtas::HostedEditor* (*makeEditor)(rtas::IProcess*, AudioEffect*);
    const char* bundle;
    int width, height;
    long logoTag, lastIndex;
    std::vector<WidgetRow> widgets;
    long knobTag, buttonTag;  // a knob and a toggle to edit
    bool timedRefresh;        // the rate knob follows the effect every 120 ms
};

template <class A, class E>
EditorRow row(const char* name, const char* bundle, int width, int height, long logoTag,
              std::vector<WidgetRow> widgets, long knobTag, long buttonTag, bool timedRefresh) {
    return EditorRow{name,
                     []() -> CEffectProcessRTAS* { return new rtas::AdapterProcess<A>; },
                     [](CEffectProcessRTAS* p) { return dynamic_cast<rtas::AdapterProcess<A>*>(p)->customUI(); },
                     []() -> AudioEffect* { return A::create(); },
                     [](rtas::IProcess* p, AudioEffect* e) -> rtas::HostedEditor* { return new E(p, e); },
                     bundle,
                     width,
                     height,
                     logoTag,
                     A::kLastForwarded,
                     std::move(widgets),
                     knobTag,
                     buttonTag,
                     timedRefresh};
}

const std::vector<EditorRow>& editors() {
    static const std::vector<EditorRow> rows = {
        row<WarbleAdapter, CWarbleVSTEditor>(
            "warble", FX_WARBLE_RTAS, 535, 153, 11,
            {
                {11, Logo, {0, 0, 535, 40}, "+ w a r b l e", ""},
                {2, Knob, {5, 53, 90, 123}, "pitchshift", ""},
                {3, Knob, {90, 50, 175, 120}, "octave", ""},
                {6, Knob, {180, 55, 265, 125}, "cents", "c"},
                {5, Knob, {270, 50, 355, 120}, "partialgate", "dB"},
                {4, Knob, {360, 53, 445, 123}, "bands", ""},
                {7, Knob, {450, 50, 535, 120}, "midiharmonics", ""},
                {10, Button, {5, 130, 85, 145}, "12tet", "just"},
                {8, Button, {95, 130, 185, 145}, "fft out", "sinebank out"},
                {9, Button, {440, 130, 530, 145}, "midivocoder", "midivocoder"},
            },
            2, 10, false),
        row<TidewarpAdapter, CTidewarpVSTEditor>(
            "tidewarp", FX_TIDEWARP_RTAS, 555, 155, 10,
            {
                {10, Logo, {0, 0, 555, 40}, "+ t i d e w a r p", ""},
                {2, Knob, {10, 53, 95, 123}, "stretch", ""},
                {3, Knob, {100, 50, 185, 120}, "rate", "hz"},
                {9, Knob, {195, 55, 280, 125}, "voices", ""},
                {4, Knob, {285, 50, 370, 120}, "pvocbands", ""},
                {5, Knob, {375, 53, 460, 123}, "grainsize", "s"},
                {6, Knob, {465, 55, 550, 125}, "grainshimmer", "%"},
                {7, Button, {5, 130, 85, 145}, "granular", "pvoc"},
                {8, Button, {95, 130, 175, 145}, "tempolock", "tempolock"},
            },
            3, 7, true),
        row<SwirlAdapter, CSwirlVSTEditor>(
            "swirl", FX_SWIRL_RTAS, 395, 246, 15,
            {
                {15, Logo, {0, 0, 395, 40}, "+ s w i r l", ""},
                {2, Knob, {5, 65, 85, 135}, "lfo freq", "Hz"},
                {3, Knob, {100, 70, 170, 130}, "frequency", ""},
                {4, Knob, {185, 65, 265, 135}, "lfo depth", "%"},
                {5, Knob, {280, 70, 350, 130}, "feedback", "%"},
                {6, Knob, {25, 150, 95, 210}, "lfo shape", ""},
                {7, Knob, {105, 145, 185, 215}, "bandwidth", ""},
                {8, Knob, {200, 150, 270, 210}, "lfo phase", ""},
                {10, Knob, {285, 145, 365, 215}, "auto phase", ""},
                {11, Button, {5, 230, 75, 246}, "2 stage", "2 stage"},
                {12, Button, {80, 230, 150, 246}, "4 stage", "4 stage"},
                {13, Button, {155, 230, 225, 246}, "6 stage", "6 stage"},
                {14, Button, {230, 230, 300, 246}, "8 stage", "8 stage"},
                {9, Button, {325, 230, 395, 246}, "lfo lock", "lfo lock"},
            },
            5, 12, false),
    };
    return rows;
}

CPoint centre(VGTControl* w) {
    const CRect& r = w->getViewSize();
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// One instance of an editor's effect with its window open.
struct Open {
    const EditorRow& row;
    carbon::SettableClock clock;
    std::unique_ptr<CEffectProcessRTAS> process;
    windowtest::Window window;

    explicit Open(const EditorRow& r, uint64_t start = 1000000)
        : row(r), clock(start), process(r.makeProcess()), window(r.width, r.height) {
        process->Initialize();
        Rect rect{};
        process->GetEditRect(&rect);
        process->SetPlugInPort(&window.port);
    }
    ~Open() { process->SetPlugInPort(nullptr); }

    rtas::CustomUI& ui() { return *static_cast<rtas::CustomUI*>(row.customUI(process.get())); }
    rtas::HostedEditor& editor() { return *ui().editor(); }
    AudioEffect& fx() { return *dynamic_cast<rtas::IProcess&>(*process).GetEffect(); }
    VGTControl* w(long tag) { return editor().widget(tag); }
    // A press with buttons at the widget's centre, then the pointer moves by
    // dy pixels (up when negative) and is released.
    void press(long tag, long buttons, int dy = 0) {
        const CPoint at = centre(w(tag));
        window.mouse.hold(buttons, at);
        if (dy != 0) window.mouse.push(buttons, CPoint(at.h, at.v + dy));
        ui().Click(int16_t(at.h), int16_t(at.v));
    }
    int32_t control(int32_t index) {
        int32_t v = 0;
        process->GetControlValue(index, &v);
        return v;
    }
    int32_t controlDefault(int32_t index) {
        int32_t v = 0;
        process->GetControlDefaultValue(index, &v);
        return v;
    }
    void set(int32_t index, float position) { process->SetControlValue(index, ParamToLong(position)); }
};

// A process that records what the editor sends and echoes nothing; its
// controls all hold and default to 0.25.
struct Recorder : windowtest::Recorder {
    std::unique_ptr<AudioEffect> effect;
    explicit Recorder(const EditorRow& r) : effect(r.makeEffect()) {
        fx = effect.get();
        hostValue = hostDefault = ParamToLong(0.25f);
    }
};

std::string nameOf(const testing::TestParamInfo<size_t>& info) { return editors()[info.param].name; }

class Editors : public testing::TestWithParam<size_t> {
protected:
    const EditorRow& r() const { return editors()[GetParam()]; }
};

INSTANTIATE_TEST_SUITE_P(Three, Editors, testing::Range(size_t(0), size_t(3)), nameOf);

// ---- layout -------------------------------------------------------------------------------

TEST_P(Editors, LayoutAfterOpen) {
    Open o(r());
    int16_t left = -1, top = -1, right = -1, bottom = -1;
    o.ui().GetRect(&left, &top, &right, &bottom);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(right, r().width);
    EXPECT_EQ(bottom, r().height);
    ASSERT_NE(o.editor().getFrame(), nullptr);
    EXPECT_EQ(o.editor().getFrame()->getViewSize(), CRect(0, 0, r().width, r().height));
    EXPECT_EQ(size_t(o.editor().getFrame()->getNbViews()), r().widgets.size());
    EXPECT_EQ(o.fx().getEditor(), &o.editor());
    for (const WidgetRow& wr : r().widgets) {
        SCOPED_TRACE(wr.tag);
        VGTControl* w = o.w(wr.tag);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getViewSize(), wr.rect);
        EXPECT_STREQ(w->getName(), wr.caption);
        EXPECT_EQ(w->getListener(), static_cast<CControlListener*>(&o.editor()));
        EXPECT_EQ(dynamic_cast<VGTLogo*>(w) != nullptr, wr.kind == Logo);
        if (wr.kind == Logo) continue;
        // The value the host holds, the default the host gives.
        const float param = o.fx().getParameter(wr.tag);
        EXPECT_FLOAT_EQ(w->getDefaultValue(), LongToParam(o.controlDefault(wr.tag)));
        if (auto* button = dynamic_cast<VGTTextButton*>(w)) {
            EXPECT_EQ(wr.kind, Button);
            EXPECT_STREQ(button->getOnName(), wr.second);
            EXPECT_EQ(w->getValue(), param >= 0.5f ? 1.0f : 0.0f);
        } else {
            auto* knob = dynamic_cast<VGTDonutKnob*>(w);
            ASSERT_NE(knob, nullptr);
            EXPECT_STREQ(w->getLabel(), wr.second);
            EXPECT_FLOAT_EQ(knob->angleOf(0.5f), 60.0f);  // the RTAS dial
            EXPECT_FLOAT_EQ(w->getValue(), param);
        }
    }
}

TEST_P(Editors, OpenRunsInsideTheResourceBracketAndAgainAfterClose) {
    Recorder p(r());
    rtas::HostedEditor* editor = r().makeEditor(&p, p.effect.get());  // the effect deletes it
    for (int round = 0; round < 2; ++round) {
        p.resourceLog.clear();
        editor->open(nullptr);
        EXPECT_EQ(p.resourceLog, (std::vector<int16_t>{1, 0}));
        EXPECT_EQ(size_t(editor->getFrame()->getNbViews()), r().widgets.size());
        editor->close();
        EXPECT_EQ(editor->getFrame(), nullptr);
        EXPECT_EQ(editor->widget(r().knobTag), nullptr);
    }
}

TEST(SwirlEditor, OpensOnTheHostsControlValuesNotTheEffects) {
    // An automated project: the host's controls differ from the program.
    Recorder p(editors()[2]);
    p.effect->setParameter(2, 0.9f);
    p.effect->setParameter(12, 1.0f);
    rtas::HostedEditor* editor = editors()[2].makeEditor(&p, p.effect.get());
    editor->open(nullptr);
    for (long tag = 2; tag <= 14; ++tag) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(editor->widget(tag)->getValue(), 0.25f);
        EXPECT_EQ(editor->widget(tag)->getDefaultValue(), 0.25f);
    }
    editor->close();
}

// ---- host changes and user edits ------------------------------------------------------------

TEST_P(Editors, AHostChangeMovesTheRightWidget) {
    // Every index of the window moves its own widget to what the effect
    // holds; the bypass and the index after the window move none.
    for (int32_t index = 1; index <= r().lastIndex + 1; ++index) {
        SCOPED_TRACE(index);
        Open o(r());
        std::vector<std::pair<long, float>> before;
        for (const WidgetRow& wr : r().widgets) before.emplace_back(wr.tag, o.w(wr.tag)->getValue());
        const float position = o.w(index) && o.w(index)->getValue() >= 0.5f ? 0.1f : 0.9f;
        o.set(index, position);
        for (const auto& [tag, value] : before) {
            if (tag == index && index >= 2 && index <= r().lastIndex) {
                EXPECT_EQ(o.w(tag)->getValue(), o.fx().getParameter(index));
                EXPECT_NE(o.w(tag)->getValue(), value);
            } else {
                EXPECT_EQ(o.w(tag)->getValue(), value) << tag;
            }
        }
    }
}

TEST_P(Editors, AnEditReachesTheProcessAndTheWidgetFollowsTheEcho) {
    for (const auto& [tag, dy] : {std::pair<long, int>{r().knobTag, -15}, {r().buttonTag, 0}}) {
        SCOPED_TRACE(tag);
        // Without an echo: the control value is sent, the effect keeps its own.
        Recorder p(r());
        rtas::HostedEditor* editor = r().makeEditor(&p, p.effect.get());
        windowtest::Window window(r().width, r().height);
        editor->open(&window.port);
        editor->getFrame()->setMouse(&window.mouse);
        const float effectBefore = p.effect->getParameter(VstInt32(tag));
        VGTControl* w = editor->widget(tag);
        CPoint at = centre(w);
        window.mouse.hold(kLButton, at);
        if (dy) window.mouse.push(kLButton, CPoint(at.h, at.v + dy));
        {
            CDrawContext context(editor->getFrame(), 0, 0);
            editor->getFrame()->mouse(&context, at, -1);
        }
        ASSERT_FALSE(p.sent.empty());
        EXPECT_EQ(p.sent.back(), std::make_pair(int32_t(tag), ParamToLong(w->getValue())));
        EXPECT_NE(w->getValue(), 0.25f);
        EXPECT_GT(p.keepAlive, 0);
        EXPECT_EQ(p.effect->getParameter(VstInt32(tag)), effectBefore);
        editor->close();

        // With the library: the effect takes the control and the widget shows it.
        Open o(r());
        const int32_t controlBefore = o.control(int32_t(tag));
        o.press(tag, kLButton, dy);
        EXPECT_NE(o.control(int32_t(tag)), controlBefore);
        EXPECT_EQ(o.fx().getParameter(VstInt32(tag)), LongToParam(o.control(int32_t(tag))));
        EXPECT_EQ(o.w(tag)->getValue(), o.fx().getParameter(VstInt32(tag)));
    }
}

TEST(WarbleEditor, TheOctaveKnobShowsTheStepTheAdapterGivesTheEffect) {
    // The host-to-editor path takes the adapter's octave mapping: the knob
    // lands on the step's own position, on which the effect reads -1.
    Open o(editors()[0]);
    const int32_t step = ParamToLong(2.0f / 6.0f);
    o.process->SetControlValue(WarbleAdapter::kOctaveControl, step);
    EXPECT_EQ(o.fx().getParameter(3), WarbleAdapter::toParam(3, step));
    EXPECT_EQ(o.w(3)->getValue(), o.fx().getParameter(3));
    char text[kTextScratch] = {};
    o.fx().getParameterDisplay(3, text);
    EXPECT_STREQ(text, "-1");
}

// ---- enabling rules -------------------------------------------------------------------------------

TEST(HostedEditors, ModeKnobsFollowTheirSwitchAtOpenAndOnHostChanges) {
    struct Case {
        size_t editor;
        int32_t index;
        float position;
        std::vector<std::pair<long, bool>> disabled;
    };
    const Case cases[] = {
        {0, 9, 0.0f, {{7, true}}},
        {0, 9, 1.0f, {{7, false}}},
        {1, 7, 0.0f, {{4, true}, {5, false}, {6, false}}},  // granular
        {1, 7, 1.0f, {{4, false}, {5, true}, {6, true}}},   // pvoc
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(editors()[c.editor].name) + " " + std::to_string(c.position));
        Open o(editors()[c.editor]);
        o.set(c.index, c.position);
        EXPECT_EQ(o.w(c.index)->getValue(), c.position);
        for (const auto& [tag, disabled] : c.disabled) EXPECT_EQ(o.w(tag)->isDisabled(), disabled) << tag;
        // Reopened, the same state comes from the effect.
        o.process->SetPlugInPort(nullptr);
        o.process->SetPlugInPort(&o.window.port);
        for (const auto& [tag, disabled] : c.disabled) EXPECT_EQ(o.w(tag)->isDisabled(), disabled) << tag;
        // The click on the switch goes through the host and back.
        o.press(c.index, kLButton);
        for (const auto& [tag, disabled] : c.disabled) EXPECT_EQ(o.w(tag)->isDisabled(), !disabled) << tag;
    }
}

// ---- text that changes with an unchanged value -----------------------------------------------------

TEST(HostedEditors, AHostChangeRedrawsTheWidgetsWhoseTextItChanges) {
    // The tuning switches the pitch knob between cent and ratio steps; the
    // FFT size and the mode change what the stretch knob's text says.
    struct Case {
        size_t editor;
        int32_t index;
        long redrawn;
    };
    for (const Case c : {Case{0, 10, 2}, {1, 4, 2}, {1, 7, 2}}) {
        SCOPED_TRACE(std::string(editors()[c.editor].name) + " " + std::to_string(c.index));
        Open o(editors()[c.editor]);
        o.process->DoIdle();
        VGTControl* w = o.w(c.redrawn);
        ASSERT_FALSE(w->isDirty());
        const float value = w->getValue();
        const char* caption = o.w(c.index)->getName();
        const std::string before = caption;
        o.set(c.index, o.w(c.index)->getValue() >= 0.5f ? 0.0f : 1.0f);
        EXPECT_TRUE(w->isDirty());
        EXPECT_EQ(w->getValue(), value);
        EXPECT_EQ(before, o.w(c.index)->getName());  // fixed captions
        o.process->DoIdle();
        EXPECT_FALSE(w->isDirty());
    }
}

TEST(TidewarpEditor, TheRateKnobTakesItsLabelFromTheEffect) {
    Open o(editors()[1]);
    o.w(3)->setLabel("x");
    o.set(3, 0.3f);
    EXPECT_STREQ(o.w(3)->getLabel(), "hz");
}

// ---- resets ---------------------------------------------------------------------------------------

TEST(HostedEditors, ModifierResetsGoToTheHostControlsDefault) {
    // Alt alone resets a toggle to its control's default (the smear type and
    // the phaser's first stage default to on) and sends it; Alt with Control
    // is the widget's own toggle; Control-click takes a knob back to its
    // control's default.
    struct Case {
        size_t editor;
        long tag;
        float start;
        long buttons;
        float after;
    };
    const Case cases[] = {
        {0, 10, 1.0f, kLButton | kAlt, 0.0f},            {0, 10, 0.0f, kLButton | kAlt | kControl, 1.0f},
        {0, 2, 0.9f, kLButton | kControl, 0.5f},         {1, 7, 0.0f, kLButton | kAlt, 1.0f},
        {1, 7, 0.0f, kLButton | kAlt | kControl, 1.0f},  {1, 8, 1.0f, kLButton | kAlt, 0.0f},
        {1, 9, 0.0f, kLButton | kControl, 1.0f / 3.0f},  {2, 11, 0.0f, kLButton | kAlt, 1.0f},
        {2, 12, 1.0f, kLButton | kAlt, 0.0f},            {2, 12, 1.0f, kLButton | kAlt | kControl, 0.0f},
        {2, 4, 0.9f, kLButton | kControl, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(editors()[c.editor].name) + " " + std::to_string(c.tag) + " buttons " +
                     std::to_string(c.buttons));
        Open o(editors()[c.editor]);
        o.set(int32_t(c.tag), c.start);
        EXPECT_NEAR(o.w(c.tag)->getValue(), c.start, 0.02);
        o.press(c.tag, c.buttons);
        EXPECT_NEAR(o.w(c.tag)->getValue(), c.after, 1e-6);
        EXPECT_NEAR(LongToParam(o.control(int32_t(c.tag))), c.after, 1e-6);
        if (c.buttons == (kLButton | kAlt)) {
            EXPECT_EQ(o.control(int32_t(c.tag)), o.controlDefault(int32_t(c.tag)));
        }
    }
}

// ---- idle -----------------------------------------------------------------------------------------

TEST_P(Editors, TimedRefreshAfterMoreThan119999MicrosecondsAcrossTheWrap) {
    // The smear effect's tempo lock moves its rate by itself: the knob
    // follows at the first idle more than 119999 microseconds after the last
    // refresh. The other two editors have no timed refresh.
    for (uint64_t start : {uint64_t(1000000), (uint64_t(1) << 32) - 60000, (uint64_t(1) << 33) - 1}) {
        SCOPED_TRACE(start);
        Open o(r(), start);
        VGTControl* knob = o.w(3);
        for (float v : {0.8f, 0.2f}) {
            const float shown = knob->getValue();
            o.fx().setParameter(3, v);
            for (uint64_t step : {1000, 118999}) {
                o.clock.advance(step);
                o.process->DoIdle();
                EXPECT_EQ(knob->getValue(), shown);
            }
            o.clock.advance(1);
            o.process->DoIdle();
            EXPECT_EQ(knob->getValue(), r().timedRefresh ? o.fx().getParameter(3) : shown);
            if (!r().timedRefresh) o.fx().setParameter(3, shown);
        }
    }
}

TEST_P(Editors, IdleClicksAndHostChangesAfterCloseTouchNothing) {
    Open o(r());
    rtas::HostedEditor* editor = &o.editor();
    o.process->SetPlugInPort(nullptr);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->widget(r().knobTag), nullptr);
    o.fx().setParameter(3, 0.7f);
    o.clock.advance(500000);
    o.process->DoIdle();  // a freed widget would be written here
    o.ui().Click(50, 80);
    o.set(int32_t(r().knobTag), 0.9f);  // reaches the effect through the process only
    EXPECT_NEAR(o.fx().getParameter(VstInt32(r().knobTag)), 0.9f, 0.02f);

    // Reopened: the same editor, showing the value changed while closed.
    o.process->SetPlugInPort(&o.window.port);
    EXPECT_EQ(&o.editor(), editor);
    EXPECT_EQ(o.w(r().knobTag)->getValue(), o.fx().getParameter(VstInt32(r().knobTag)));
}

// ---- the simulated host ---------------------------------------------------------------------------

int distance(CColor c, CColor d) { return std::abs(c.red - d.red) + std::abs(c.green - d.green) + std::abs(c.blue - d.blue); }

bool near(CColor c, CColor d) { return distance(c, d) <= 9; }

TEST_P(Editors, SnapshotFromTheCommandLine) {
    // The toggle is clicked on through the window; the knob is set to 1
    // through its host control.
    const std::string png = testing::TempDir() + r().name + "_window.png";
    std::remove(png.c_str());
    Open o(r());  // where the widgets are
    const CPoint button = centre(o.w(r().buttonTag));
    const bool buttonWasOn = o.w(r().buttonTag)->getValue() >= 0.5f;
    const std::string command = std::string(FXHOST_TOOL) + " rtas snapshot " + r().bundle + " --click " +
                                std::to_string(button.h) + "," + std::to_string(button.v) + " --pos " +
                                std::to_string(r().knobTag) + "=1 " + png + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    windowtest::Png image(png);
    ASSERT_TRUE(image.ok());
    // Through the bundle the editor has its picture: swirl's sets the window's
    // size (the editor made here without it has the least size, 395 x 246).
    windowtest::Png picture(windowtest::pictureOf(r().bundle, o.editor().layout().backgroundId));
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(image.width(), picture.width());
    EXPECT_EQ(image.height(), picture.height());
    if (std::string(r().name) != "swirl") {
        EXPECT_EQ(image.width(), r().width);
        EXPECT_EQ(image.height(), r().height);
    }
    const CColor* palette = o.editor().palette();
    // The logo's face is palette 1 over the picture.
    const CColor logo = image.at(image.width() - 10, 35);
    EXPECT_TRUE(near(logo, windowtest::over(palette[1], picture.at(image.width() - 10, 35))))
        << int(logo.red) << " " << int(logo.green) << " " << int(logo.blue);
    // The clicked toggle changed state: its accent bar shows exactly when on.
    const CRect& rect = o.w(r().buttonTag)->getViewSize();
    const CColor bar = image.at(int(rect.left + 8), int(rect.top + 7));
    // Nearer the accent than the face it lies on.
    const bool lit = distance(bar, palette[2]) < distance(bar, palette[1]);
    EXPECT_EQ(lit, !buttonWasOn) << int(bar.red) << " " << int(bar.green) << " " << int(bar.blue);
}

}  // namespace
