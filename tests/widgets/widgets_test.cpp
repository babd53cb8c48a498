// The widget set on the recording draw context: what each widget draws, with
// which colours and texts, and how clicks and drags change values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst/aeffguieditor.h"
#include "platform/vstgui/testaids.h"
#include "widgets/widgets.h"

namespace {

// Distinct, opaque-enough colours so every slot can be told apart.
struct Palette {
    CColor c[4] = {{192, 128, 0, 200}, {160, 0, 22, 200}, {192, 64, 192, 200}, {255, 255, 255, 255}};
};

// Records what widgets tell it; answers modifier clicks as told.
struct Listener : CControlListener {
    void valueChanged(CDrawContext*, CControl* c) override { values.push_back(c->getValue()); }
    long controlModifierClicked(CDrawContext*, CControl*, long buttons) override {
        modifierButtons.push_back(buttons);
        return answer;
    }
    long answer = 0;
    std::vector<float> values;
    std::vector<long> modifierButtons;
};

// Counts edit brackets and idle hand-offs from a frame.
struct EditorSpy : FrameEditor {
    void beginEdit(long) override { ++begins; }
    void endEdit(long) override { ++ends; }
    void doIdleStuff() override { ++idles; }
    int begins = 0, ends = 0, idles = 0;
};

// An effect whose display texts the knob asks for.
class DisplayEffect : public AudioEffectX {
public:
    DisplayEffect() : AudioEffectX(nullptr, 1, 4) {}
    void getParameterDisplay(VstInt32 index, char* text) override {
        if (index == 3)
            std::snprintf(text, kTextScratch, "12.5");
        else
            std::memset(text, 'x', kTextScratch - 1);  // as long as a display can be
    }
};

// Drawing calls of one kind on a widget's own image (context 1).
std::vector<DrawCall> imageCalls(const RecordingDrawContext& rec, const std::string& op) {
    std::vector<DrawCall> out;
    for (const DrawCall& c : rec.log.named(op))
        if (c.context == 1) out.push_back(c);
    return out;
}

CColor opaque(CColor c) {
    c.alpha = 255;
    return c;
}

// ---- base --------------------------------------------------------------------------

TEST(WidgetBase, NewWidgetsStartAtOneWithEmptyTexts) {
    Palette p;
    std::vector<std::unique_ptr<VGTControl>> all;
    const CRect r(0, 0, 40, 20);
    all.emplace_back(new VGTLogo(r, nullptr, 0, p.c));
    all.emplace_back(new VGTDonutKnob(r, nullptr, 0, p.c, nullptr));
    all.emplace_back(new VGTTextButton(r, nullptr, 0, p.c, nullptr));
    all.emplace_back(new VGTSquare(r, nullptr, 0, p.c, nullptr));
    all.emplace_back(new VGTTransportButton(r, nullptr, 0, p.c, nullptr));
    all.emplace_back(new VGTWave(r, nullptr, 0, p.c, nullptr));
    for (auto& w : all) {
        EXPECT_EQ(w->getValue(), 1.0f);
        EXPECT_STREQ(w->getName(), "");
        EXPECT_STREQ(w->getLabel(), "");
        EXPECT_EQ(w->getFontId(), 3);
        EXPECT_EQ(w->getFontSize(), 12);
        EXPECT_FALSE(w->isDisabled());
        EXPECT_TRUE(w->getMouseEnabled());
    }
    EXPECT_TRUE(all[1]->getWantsFocus());  // the knob
    EXPECT_FALSE(all[0]->getWantsFocus());
}

TEST(WidgetBase, TextsAreCutToTheirBuffers) {
    Palette p;
    VGTTextButton b(CRect(0, 0, 40, 20), nullptr, 0, p.c, nullptr);
    const std::string longText(400, 'a');
    b.setName(longText.c_str());
    b.setLabel(longText.c_str());
    EXPECT_EQ(std::strlen(b.getName()), 255u);
    EXPECT_EQ(std::strlen(b.getLabel()), 255u);
    EXPECT_EQ(std::strlen(b.getOnName()), 255u);
}

TEST(WidgetBase, DisabledMarksDirty) {
    Palette p;
    VGTSquare s(CRect(0, 0, 4, 4), nullptr, 0, p.c, nullptr);
    s.setDirty(false);
    s.setDisabled(true);
    EXPECT_TRUE(s.isDirty());
    EXPECT_TRUE(s.isDisabled());
}

TEST(WidgetBase, FontSizeFitsWidthThenHeight) {
    struct Case {
        CCoord widthAt128, maxWidth, maxHeight;
        long expected;
    };
    const Case cases[] = {
        {64, 32, 40, 36},    // 64 by width, capped by 40 x 128/140
        {64, 32, 100, 64},   // width decides
        {64, 33, 100, 66},   // 33/64 x 128 = 66
        {100, 10, 100, 12},  // 12.8 truncated
        {0, 32, 40, 36},     // nothing to measure: the cap
        {64, 32, 14, 12},    // 12.8 truncated
    };
    Palette p;
    for (const Case& c : cases) {
        RecordingDrawContext rec(10, 10);
        std::vector<long> asked;
        rec.measure = [&](const char*, long size) {
            asked.push_back(size);
            return c.widthAt128;
        };
        VGTSquare s(CRect(0, 0, 4, 4), nullptr, 0, p.c, nullptr);
        s.adjustFontSize(&rec, "text", c.maxWidth, c.maxHeight);
        EXPECT_EQ(s.getFontSize(), c.expected) << c.widthAt128 << " " << c.maxWidth << " " << c.maxHeight;
        EXPECT_EQ(asked, std::vector<long>{128});
        const auto fonts = rec.log.named("setFont");
        ASSERT_EQ(fonts.size(), 2u);
        EXPECT_EQ(fonts[0].args, (std::vector<int>{3, 128, 0}));
        EXPECT_EQ(fonts[1].args, (std::vector<int>{3, static_cast<int>(c.expected), 0}));
    }
}

// ---- toggle widgets ----------------------------------------------------------------

enum class Kind { Logo, TextButton, Square, Wave };

VGTControl* makeToggle(Kind k, CControlListener* l, CColor* palette) {
    const CRect r(0, 0, 40, 20);
    switch (k) {
        case Kind::Logo: return new VGTLogo(r, l, 5, palette);
        case Kind::TextButton: return new VGTTextButton(r, l, 5, palette, nullptr);
        case Kind::Square: return new VGTSquare(r, l, 5, palette, nullptr);
        case Kind::Wave: return new VGTWave(r, l, 5, palette, nullptr);
    }
    return nullptr;
}

TEST(Toggle, ValueButtonsAndListenerAnswer) {
    enum Who { None, Says0, Says1 };
    struct Case {
        float value;
        long buttons;
        Who listener;
        float after;
        int notified;   // valueChanged calls
        int offered;    // controlModifierClicked calls
    };
    const Case cases[] = {
        {0.0f, kLButton, Says0, 1.0f, 1, 0},
        {0.5f, kLButton, Says0, 1.0f, 1, 0},   // integer part 0
        {1.0f, kLButton, Says0, 0.0f, 1, 0},
        {0.99f, kLButton, None, 1.0f, 0, 0},  // no listener: still toggles
        {1.0f, kLButton | kShift, Says1, 1.0f, 0, 1},  // the listener took the click
        {1.0f, kLButton | kShift, Says0, 0.0f, 1, 1},
        {0.0f, kLButton | kAlt, Says0, 1.0f, 1, 1},
        {0.0f, kLButton | kApple, Says1, 0.0f, 0, 1},
        {0.0f, kLButton | kShift, None, 1.0f, 0, 0},
        {1.0f, kRButton, Says0, 1.0f, 0, 0},   // right button alone: nothing
        {1.0f, kShift, Says1, 1.0f, 0, 0},     // modifier without the left button
        {1.0f, kLButton | kMButton, Says0, 0.0f, 1, 0},  // other buttons are no modifiers
    };
    Palette p;
    for (Kind kind : {Kind::Logo, Kind::TextButton, Kind::Square, Kind::Wave}) {
        for (const Case& c : cases) {
            Listener l;
            l.answer = c.listener == Says1 ? 1 : 0;
            EditorSpy spy;
            CFrame frame(CRect(0, 0, 40, 20), nullptr, &spy);
            VGTControl* w = makeToggle(kind, c.listener == None ? nullptr : &l, p.c);
            frame.addView(w);
            w->setValue(c.value);
            CPoint where(3, 3);
            w->mouse(frame.getContext(), where, c.buttons);
            const std::string what = "kind " + std::to_string(int(kind)) + " value " + std::to_string(c.value) +
                                     " buttons " + std::to_string(c.buttons);
            EXPECT_EQ(w->getValue(), c.after) << what;
            EXPECT_EQ(static_cast<int>(l.values.size()), c.notified) << what;
            EXPECT_EQ(static_cast<int>(l.modifierButtons.size()), c.offered) << what;
            EXPECT_EQ(spy.begins, c.notified) << what;
            EXPECT_EQ(spy.ends, c.notified) << what;
        }
    }
}

TEST(Toggle, MinusOneReadsTheMouseAndDisabledMouseDoesNothing) {
    Palette p;
    Listener l;
    CFrame frame(CRect(0, 0, 40, 20), nullptr, nullptr);
    ScriptedMouse mouse;
    frame.setMouse(&mouse);
    auto* s = new VGTSquare(CRect(0, 0, 40, 20), &l, 1, p.c, nullptr);
    frame.addView(s);
    CPoint where(1, 1);
    mouse.hold(kLButton, where);
    s->mouse(frame.getContext(), where, -1);
    EXPECT_EQ(s->getValue(), 0.0f);
    s->setMouseEnabled(false);
    s->mouse(frame.getContext(), where, kLButton);
    EXPECT_EQ(s->getValue(), 0.0f);
    EXPECT_EQ(l.values.size(), 1u);
}

// ---- knob drag -------------------------------------------------------------------------

struct DragStep {
    long buttons;
    int dx, dy;  // from the press point
};

struct Drag {
    long pressButtons;
    std::vector<DragStep> steps;
    float start;
    float expected;
};

// A 40-pixel-high knob pressed at (50, 50) and dragged through the steps.
struct DragRig {
    Palette p;
    Listener listener;
    EditorSpy spy;
    ScriptedMouse mouse;
    CFrame frame{CRect(0, 0, 200, 200), nullptr, &spy};
    VGTDonutKnob* knob;
    explicit DragRig(bool withListener = true) {
        frame.setMouse(&mouse);
        knob = new VGTDonutKnob(CRect(0, 0, 60, 40), withListener ? &listener : nullptr, 2, p.c, nullptr);
        frame.addView(knob);
    }
    float run(const Drag& d) {
        knob->setValue(d.start);
        const CPoint press(50, 50);
        mouse.hold(d.pressButtons, press);
        for (const DragStep& s : d.steps) mouse.push(s.buttons, CPoint(press.h + s.dx, press.v + s.dy));
        CPoint where = press;
        knob->mouse(frame.getContext(), where, d.pressButtons);
        return knob->getValue();
    }
};

TEST(KnobDrag, RangeFineModeClampingAndDefault) {
    const long L = kLButton, S = kLButton | kShift;
    const Drag cases[] = {
        {L, {{L, 0, -40}}, 0.25f, 0.75f},              // 40 px up: half the range
        {L, {{L, 40, 0}}, 0.25f, 0.75f},               // right counts as up
        {L, {{L, 0, 40}}, 0.75f, 0.25f},               // down decreases
        {L, {{L, 20, -20}}, 0.25f, 0.75f},             // both add
        {L, {{L, 20, 20}}, 0.25f, 0.25f},              // and cancel
        {S, {{S, 0, -40}}, 0.25f, 0.30f},              // Shift from the start: ten times finer
        {L, {{L, 0, -200}}, 0.25f, 1.0f},              // stops at the maximum
        {L, {{L, 0, 200}}, 0.25f, 0.0f},               // and at the minimum
        {L, {{L, 0, 200}, {L, 0, 150}}, 0.25f, 0.0f},  // back inside from beyond: no memory of overshoot
        // Shift pressed while the mouse stands still: the step changes at the
        // next move (still coarse up to 40, without a jump) and is fine after.
        {L, {{L, 0, -20}, {S, 0, -20}, {S, 0, -40}, {S, 0, -60}}, 0.25f, 0.775f},
        // Shift pressed during a move: the same.
        {L, {{L, 0, -20}, {S, 0, -40}, {S, 0, -60}}, 0.25f, 0.775f},
        // Shift released while still: coarse from the next move on.
        {S, {{S, 0, -20}, {L, 0, -20}, {L, 0, -40}, {L, 0, -60}}, 0.25f, 0.55f},
        // Control-click on the left button: the default value, no drag.
        {kLButton | kControl, {}, 0.9f, 0.5f},
        // Control-Shift-click is a fine drag.
        {kLButton | kControl | kShift, {{kLButton | kControl | kShift, 0, -40}}, 0.25f, 0.30f},
        // Right button: nothing.
        {kRButton, {}, 0.25f, 0.25f},
    };
    for (const Drag& d : cases) {
        DragRig rig;
        EXPECT_NEAR(rig.run(d), d.expected, 1e-5f) << "press " << d.pressButtons << " steps " << d.steps.size();
        EXPECT_EQ(rig.mouse.pending(), 0u);
    }
}

TEST(KnobDrag, ShiftMidDragChangesTheStepWithoutAJump) {
    DragRig rig;
    const long L = kLButton, S = kLButton | kShift;
    rig.run({L, {{L, 0, -10}, {L, 0, -20}, {S, 0, -20}, {S, 0, -21}, {S, 0, -30}, {L, 0, -31}}, 0.25f, 0.0f});
    // 10 and 20 px coarse (0.0125 per pixel); Shift pressed at 20 takes
    // effect from 21 (continuous there), so 21 to 30 is fine (0.00125 per
    // pixel); released at 30, the last pixel is again continuous.
    const std::vector<float> expected = {0.375f, 0.5f, 0.5125f, 0.52375f, 0.525f};
    ASSERT_EQ(rig.listener.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(rig.listener.values[i], expected[i], 1e-5f) << i;
    EXPECT_EQ(rig.spy.begins, 1);
    EXPECT_EQ(rig.spy.ends, 1);
    EXPECT_GE(rig.spy.idles, 6);  // every pass hands idle to the editor
}

TEST(KnobDrag, ControlClickNotifiesOnlyAChange) {
    DragRig rig;
    rig.knob->setDefaultValue(0.3f);
    const Drag click{kLButton | kControl, {}, 0.3f, 0.3f};
    rig.run(click);
    EXPECT_TRUE(rig.listener.values.empty());
    rig.run({kLButton | kControl, {}, 0.8f, 0.3f});
    EXPECT_EQ(rig.knob->getValue(), 0.3f);
    EXPECT_EQ(rig.listener.values, std::vector<float>{0.3f});
    EXPECT_EQ(rig.spy.begins, 0);
}

TEST(KnobDrag, WorksWithoutAListener) {
    DragRig rig(false);
    EXPECT_NEAR(rig.run({kLButton, {{kLButton, 0, -40}}, 0.25f, 0.75f}), 0.75f, 1e-6f);
    EXPECT_NEAR(rig.run({kLButton | kControl, {}, 0.9f, 0.5f}), 0.5f, 1e-6f);
}

TEST(KnobDrag, TheKnobIsRedrawnWhileItIsDragged) {
    // Through the editor base, the idle hand-off of every pass redraws what
    // changed, so the dial follows the mouse before the button is released.
    DisplayEffect fx;
    Palette p;
    struct Editor : AEffGUIEditor {
        explicit Editor(AudioEffect* e) : AEffGUIEditor(e) {}
        void build() { frame = new CFrame(CRect(0, 0, 100, 60), nullptr, this); }
    };
    auto* editor = new Editor(&fx);  // the effect deletes it
    editor->build();
    CFrame* frame = editor->getFrame();
    DrawLog log;
    ScriptedMouse mouse;
    frame->setMouse(&mouse);
    auto* knob = new VGTDonutKnob(CRect(0, 0, 60, 40), nullptr, 3, p.c, &fx);
    frame->addView(knob);
    knob->setValue(0.25f);
    frame->redraw();
    frame->setDrawLog(&log);
    CPoint press(30, 30);
    mouse.hold(kLButton, press);
    for (int dy : {-4, -4, -8, -12}) mouse.push(kLButton, CPoint(30, 30 + dy));
    knob->mouse(frame->getContext(), press, kLButton);
    // Three distinct values, each drawn once; the frame's image holds the last.
    EXPECT_EQ(log.named("offscreen").size(), 3u);
    EXPECT_FALSE(knob->isDirty());
    EXPECT_NEAR(knob->getValue(), 0.4f, 1e-6f);
}

// ---- knob drawing --------------------------------------------------------------------------

struct KnobDraw {
    Palette p;
    DisplayEffect fx;
    RecordingDrawContext rec{200, 200};
    std::unique_ptr<VGTDonutKnob> knob;
    explicit KnobDraw(bool withEffect = true, DonutAngle a = DonutAngle::Standard, long tag = 3) {
        knob.reset(new VGTDonutKnob(CRect(10, 20, 95, 88), nullptr, tag, p.c, withEffect ? &fx : nullptr, a));
    }
    void draw(float v) {
        rec.log.clear();
        knob->setValue(v);
        knob->draw(&rec);
    }
    // The dial: the first outlined ellipse.
    DrawCall dialOutline() const { return imageCalls(rec, "drawEllipse").at(0); }
};

TEST(KnobDraw, DialOutlineBlendsAccentBackgroundAndFace) {
    KnobDraw k;
    const CColor* c = k.p.c;
    struct Case {
        float v;
        CColor expected;
    };
    const Case cases[] = {
        {0.0f, opaque(c[2])},
        {0.5f, opaque(c[0])},
        {1.0f, opaque(c[1])},
        // int(c0 + (c1 - c0)(v - 0.5)2) per channel: 192 - 32 x 0.5 = 176 ...
        {0.75f, {176, 64, 11, 255}},
        // int(c2 + (c0 - c2) v 2): 192 + 0, 64 + 64 x 0.5 = 96, 192 - 192 x 0.5 = 96
        {0.25f, {192, 96, 96, 255}},
        {1.5f, opaque(c[1])},   // bounded, no wrapped channel
        {-0.5f, opaque(c[2])},
    };
    for (const Case& cs : cases) {
        k.draw(cs.v);
        const DrawCall dial = k.dialOutline();
        EXPECT_EQ(dial.color, cs.expected) << cs.v;
        EXPECT_EQ(dial.lineWidth, 2);
        EXPECT_EQ(dial.args, (std::vector<int>{1, 1, 70, 56}));  // 1 + 5 x 83 / 6, 1 + 5 x 66 / 6
        EXPECT_EQ(imageCalls(k.rec, "fillEllipse").at(0).color, k.p.c[1]);
    }
}

TEST(KnobDraw, DisabledFaceIsFaintAndThePaletteComesBackUnchanged) {
    KnobDraw k;
    const Palette before;
    k.knob->setDisabled(true);
    k.draw(1.0f);
    const DrawCall face = imageCalls(k.rec, "fillEllipse").at(0);
    EXPECT_EQ(face.color.alpha, 0x40);
    EXPECT_EQ(face.color.red, before.c[1].red);
    EXPECT_EQ(k.dialOutline().color.alpha, 0x40);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k.p.c[i], before.c[i]) << i;
    EXPECT_FALSE(k.knob->isDirty());
}

TEST(KnobDraw, ValueTextComesFromTheEffectOrTheValue) {
    struct Case {
        bool effect;
        long tag;
        const char* label;
        float v;
        std::string expected;
    };
    const Case cases[] = {
        {true, 3, "Hz", 0.4f, "12.5 Hz"},
        {true, 3, "", 0.4f, "12.5 "},  // ends in the space
        {false, 3, "dB", 0.25f, "0.25 dB"},
        {false, 3, "", 1.0f, "1.00 "},
        {true, 1, "s", 0.5f, std::string(kTextScratch - 1, 'x') + " s"},  // longest display, bounded
    };
    for (const Case& c : cases) {
        KnobDraw k(c.effect, DonutAngle::Standard, c.tag);
        k.knob->setName("stretch");
        k.knob->setLabel(c.label);
        k.draw(c.v);
        const auto texts = imageCalls(k.rec, "drawString");
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].text, "stretch");
        EXPECT_EQ(texts[0].args, (std::vector<int>{1, 55, 84, 67, 0, kCenterText}));
        EXPECT_EQ(texts[1].text, c.expected);
        // (83/4, 66/5, 84, 4 x 66/5) with the bottom raised by 2, right-aligned.
        EXPECT_EQ(texts[1].args, (std::vector<int>{20, 13, 84, 50, 0, kRightText}));
        EXPECT_EQ(texts[1].color, k.p.c[3]);
    }
}

// An effect that shows one given text for every parameter.
class TextEffect : public AudioEffectX {
public:
    TextEffect() : AudioEffectX(nullptr, 1, 4) {}
    void getParameterDisplay(VstInt32, char* text) override { std::snprintf(text, kTextScratch, "%s", shown); }
    const char* shown = "";
};

// Whether a recorded text was drawn whole inside an image of w x h.
bool wholeInside(const DrawCall& text, int w, int h) {
    return text.shown == text.extent && text.extent.left >= 0 && text.extent.top >= 0 && text.extent.right <= w &&
           text.extent.bottom <= h;
}

TEST(KnobDraw, AValueTooWideForTheWidgetShrinksToFitItAndOthersKeepTheirSize) {
    // A 70 x 60 knob fits "01234" in 52 pixels: a frequency and its empty
    // label run wider than the knob at that size. Narrower values, wider than
    // the text rectangle (the minus of -12.5 dB), keep the size and run on
    // to the left over the dial.
    Palette p;
    TextEffect fx;
    VGTDonutKnob knob(CRect(100, 70, 170, 130), nullptr, 1, p.c, &fx);
    struct Case {
        const char* display;
        const char* label;
        bool shrinks;
    };
    const Case cases[] = {{"12.5", "%", false}, {"-12.5", "dB", false}, {"410.7 Hz", "", true}, {"1000.0", "Hz", true}};
    long fitted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        fx.shown = c.display;
        knob.setLabel(c.label);
        RecordingDrawContext rec(200, 200);
        knob.draw(&rec);
        const DrawCall text = imageCalls(rec, "drawString").at(1);
        EXPECT_EQ(text.text, std::string(c.display) + " " + c.label);
        EXPECT_TRUE(wholeInside(text, 70, 60)) << text.extent.left << " " << text.extent.right;
        if (!fitted) fitted = text.fontSize;
        EXPECT_EQ(text.fontSize < fitted, c.shrinks) << text.fontSize;
        if (c.shrinks) {
            EXPECT_LE(text.extent.left, 7);  // the largest whole size that fits: one size wider overflows
        }
    }
    EXPECT_GE(fitted, 14);
}

TEST(KnobDraw, NeedleAngleAndInnerRingFollowTheValue) {
    struct Case {
        DonutAngle variant;
        float v;
        float degrees;
    };
    const Case cases[] = {
        {DonutAngle::Standard, 0.0f, 210.0f}, {DonutAngle::Standard, 0.5f, 0.0f},
        {DonutAngle::Standard, 1.0f, 150.0f}, {DonutAngle::Rtas, 0.0f, 270.0f},
        {DonutAngle::Rtas, 0.5f, 60.0f},      {DonutAngle::Rtas, 1.0f, 210.0f},
    };
    for (const Case& c : cases) {
        KnobDraw k(true, c.variant);
        EXPECT_NEAR(std::fmod(k.knob->angleOf(c.v) + 360.0f, 360.0f), c.degrees, 1e-3f);
        k.draw(c.v);
        const auto from = imageCalls(k.rec, "moveTo").at(0);
        const auto to = imageCalls(k.rec, "lineTo").at(0);
        EXPECT_EQ(from.args, (std::vector<int>{35, 28}));  // centre of the dial box
        EXPECT_EQ(to.color, k.p.c[2]);
        // The needle points along the angle (0 up, clockwise).
        const float rad = c.degrees * 0.017453292f;
        const float dx = static_cast<float>(to.args[0] - from.args[0]);
        const float dy = static_cast<float>(to.args[1] - from.args[1]);
        const float along = dx * std::sin(rad) - dy * std::cos(rad);
        EXPECT_GT(along, 0.8f * std::hypot(dx, dy)) << c.v;
    }
    // Inner ring: radius (0.3 v + 0.05) D around the centre, D = 69.
    KnobDraw k;
    k.draw(1.0f);
    const auto ring = imageCalls(k.rec, "drawEllipse").at(1);
    EXPECT_EQ(ring.args, (std::vector<int>{10, 3, 60, 53}));  // (35, 28) -/+ 24.15 (+1)
    k.draw(0.0f);
    EXPECT_EQ(imageCalls(k.rec, "drawEllipse").at(1).args, (std::vector<int>{31, 24, 39, 32}));  // -/+ 3.45
}

TEST(KnobDraw, DrawCycleCopiesAClearImageToTheWidgetsPlace) {
    KnobDraw k;
    k.draw(0.3f);
    const auto made = k.rec.log.named("offscreen");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].args, (std::vector<int>{85, 68}));
    EXPECT_EQ(made[0].color, (CColor{255, 255, 255, 0}));
    const auto copies = k.rec.log.named("copyFrom");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].args, (std::vector<int>{10, 20, 95, 88, 0, 0}));
    EXPECT_EQ(k.rec.log.calls.back().op, "copyFrom");
}

// ---- transport button ------------------------------------------------------------------------

TEST(Transport, RegionsAndStates) {
    // Button at (100, 10, 160, 25): squares 15 wide at each end.
    enum Region { Record, Play, Caption, Outside };
    const CPoint points[] = {{100, 10}, {145, 25}, {130, 17}, {99, 17}};
    struct Case {
        Region where;
        float from, to;
    };
    const Case cases[] = {
        {Record, 0.0f, 0.5f},  {Record, 0.25f, 0.75f}, {Record, 0.5f, 0.0f},   {Record, 0.75f, 0.25f},
        {Play, 0.0f, 0.25f},   {Play, 0.25f, 0.0f},    {Play, 0.5f, 0.75f},    {Play, 0.75f, 0.5f},
        {Caption, 0.25f, 0.25f}, {Outside, 0.5f, 0.5f},
        {Record, 0.3f, 0.75f},   // taken as the band it falls in
        {Play, 0.9f, 0.5f},
    };
    Palette p;
    for (const Case& c : cases) {
        Listener l;
        EditorSpy spy;
        CFrame frame(CRect(0, 0, 200, 40), nullptr, &spy);
        auto* t = new VGTTransportButton(CRect(100, 10, 160, 25), &l, 7, p.c, nullptr);
        frame.addView(t);
        t->setValue(c.from);
        CPoint where = points[c.where];
        t->mouse(frame.getContext(), where, kLButton);
        EXPECT_EQ(t->getValue(), c.to) << c.where << " " << c.from;
        EXPECT_EQ(l.values.size(), 1u);  // notified even when nothing changed
        EXPECT_EQ(spy.begins, 1);
        EXPECT_EQ(spy.ends, 1);
    }
    // The right edge of the play square is inside, the record square's is not.
    CFrame frame(CRect(0, 0, 200, 40), nullptr, nullptr);
    auto* t = new VGTTransportButton(CRect(100, 10, 160, 25), nullptr, 7, p.c, nullptr);
    frame.addView(t);
    t->setValue(0.0f);
    CPoint edge(160, 12);
    t->mouse(frame.getContext(), edge, kLButton);
    EXPECT_EQ(t->getValue(), 0.25f);
    CPoint recordEdge(115, 12);
    t->mouse(frame.getContext(), recordEdge, kLButton);
    EXPECT_EQ(t->getValue(), 0.25f);
}

TEST(Transport, ModifierClicksAskTheListenerFirst) {
    Palette p;
    CFrame frame(CRect(0, 0, 200, 40), nullptr, nullptr);
    Listener l;
    auto* t = new VGTTransportButton(CRect(0, 0, 60, 15), &l, 7, p.c, nullptr);
    frame.addView(t);
    t->setValue(0.0f);
    CPoint rec(2, 2);
    l.answer = 1;
    t->mouse(frame.getContext(), rec, kLButton | kAlt);
    EXPECT_EQ(t->getValue(), 0.0f);
    l.answer = 0;
    t->mouse(frame.getContext(), rec, kLButton | kAlt);
    EXPECT_EQ(t->getValue(), 0.5f);
    t->mouse(frame.getContext(), rec, kAlt);  // asked, but no left button
    EXPECT_EQ(t->getValue(), 0.5f);
    EXPECT_EQ(l.modifierButtons.size(), 3u);
    EXPECT_EQ(l.values.size(), 1u);
}

TEST(Transport, SquaresLightByValueArmingAndPlayLit) {
    struct Case {
        float v;
        int armed, playLit;
        unsigned char recordAlpha, playAlpha;
        CColor playOutline;
    };
    const CColor play192{0, 0xDE, 0x90, 192}, play96{0, 0xDE, 0x90, 96};
    const Case cases[] = {
        {0.0f, 1, 0, 96, 96, play96},    {0.25f, 1, 0, 96, 192, play192}, {0.5f, 1, 0, 192, 96, play96},
        {0.75f, 1, 0, 192, 192, play192}, {0.5f, 0, 0, 96, 96, play96},   {0.75f, 0, 0, 96, 192, play192},
        {0.25f, 0, 1, 96, 96, kGreenCColor},
    };
    Palette p;
    for (const Case& c : cases) {
        RecordingDrawContext rec(100, 20);
        VGTTransportButton t(CRect(0, 0, 60, 15), nullptr, 7, p.c, nullptr);
        t.recordArmed = c.armed;
        t.playLit = c.playLit;
        t.setName(" 1 ");
        t.setValue(c.v);
        t.draw(&rec);
        const auto fills = imageCalls(rec, "fillRect");
        ASSERT_EQ(fills.size(), 3u);
        EXPECT_EQ(fills[0].color, p.c[0]);
        EXPECT_EQ(fills[1].args, (std::vector<int>{0, 0, 15, 15}));
        EXPECT_EQ(fills[1].color, (CColor{255, 0, 0x90, c.recordAlpha})) << c.v << " " << c.armed;
        EXPECT_EQ(fills[2].args, (std::vector<int>{45, 0, 60, 15}));
        EXPECT_EQ(fills[2].color.alpha, c.playAlpha) << c.v << " " << c.playLit;
        EXPECT_EQ(imageCalls(rec, "drawRect").at(2).color, c.playOutline);
        const auto texts = imageCalls(rec, "drawString");
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0].text, "r");
        EXPECT_EQ(texts[1].text, "p");
        EXPECT_EQ(texts[2].text, " 1 ");
        EXPECT_EQ(texts[2].args, (std::vector<int>{15, 0, 45, 15, 0, kCenterText}));
        EXPECT_EQ(rec.log.named("offscreen").at(0).color, kBlackCColor);
    }
}

// ---- text button -------------------------------------------------------------------------------

TEST(TextButton, CaptionOrderAndIndicator) {
    struct Case {
        bool nameFirst;
        float v;
        int redMode;
        const char* shown;
    };
    const Case cases[] = {
        {true, 1.0f, 0, "on"},     // setName then setOnName: the on-text when on
        {true, 0.0f, 0, "caption"},
        {false, 1.0f, 1, "caption"},  // setOnName then setName: one caption
        {false, 0.0f, 0, "caption"},
    };
    Palette p;
    for (const Case& c : cases) {
        RecordingDrawContext rec(100, 20);
        VGTTextButton b(CRect(0, 0, 80, 16), nullptr, 6, p.c, nullptr);
        b.redMode = c.redMode;
        if (c.nameFirst) {
            b.setName("caption");
            b.setOnName("on");
        } else {
            b.setOnName("on");
            b.setName("caption");
        }
        b.setValue(c.v);
        b.draw(&rec);
        const auto texts = imageCalls(rec, "drawString");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, c.shown);
        EXPECT_EQ(texts[0].args, (std::vector<int>{16, 0, 80, 16, 0, kCenterText}));
        const auto fills = imageCalls(rec, "fillRect");
        EXPECT_EQ(fills.at(0).color, p.c[0]);
        EXPECT_EQ(fills.at(1).args, (std::vector<int>{4, 2, 16, 14}));
        EXPECT_EQ(fills.at(1).color, p.c[1]);
        if (c.v >= 0.5f) {
            ASSERT_EQ(fills.size(), 4u);
            const CColor bar = c.redMode ? kRedCColor : p.c[2];
            EXPECT_EQ(fills[2].args, (std::vector<int>{8, 1, 12, 15}));
            EXPECT_EQ(fills[3].args, (std::vector<int>{3, 6, 17, 10}));
            EXPECT_EQ(fills[2].color, bar);
            EXPECT_EQ(fills[3].color, bar);
        } else {
            EXPECT_EQ(fills.size(), 2u);
        }
    }
}

TEST(TextButton, FitsTheCaptionAlsoWhenTheOnTextShows) {
    // One size in both states, that of the wider caption, so that each
    // shows whole inside the button.
    Palette p;
    struct Case {
        const char* name;
        const char* onName;
    };
    for (const Case& c : {Case{"go", "a much longer on text"}, Case{"fft out", "sinebank out"},
                          Case{"a much longer off text", "on"}}) {
        SCOPED_TRACE(c.onName);
        long sizes[2];
        for (int on = 0; on < 2; ++on) {
            RecordingDrawContext rec(100, 20);
            VGTTextButton b(CRect(0, 0, 80, 15), nullptr, 6, p.c, nullptr);
            b.setName(c.name);
            b.setOnName(c.onName);
            b.setValue(static_cast<float>(on));
            b.draw(&rec);
            const DrawCall text = imageCalls(rec, "drawString").at(0);
            EXPECT_EQ(text.text, on ? c.onName : c.name);
            EXPECT_TRUE(wholeInside(text, 80, 15)) << text.extent.left << " " << text.extent.right;
            EXPECT_GE(text.extent.left, 15);  // right of the indicator
            sizes[on] = text.fontSize;
        }
        EXPECT_EQ(sizes[0], sizes[1]);
    }
}

// ---- square, logo, waveform ---------------------------------------------------------------------

TEST(Square, AccentWhenOnBackgroundWhenOff) {
    Palette p;
    for (float v : {0.0f, 0.49f, 0.5f, 1.0f}) {
        RecordingDrawContext rec(10, 10);
        VGTSquare s(CRect(2, 2, 6, 6), nullptr, 17, p.c, nullptr);
        s.setValue(v);
        s.draw(&rec);
        const auto fills = imageCalls(rec, "fillRect");
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].color, v >= 0.5f ? p.c[2] : p.c[0]) << v;
        EXPECT_EQ(imageCalls(rec, "drawRect").at(0).color, fills[0].color);
    }
}

TEST(Logo, BrandThreeTimesThenNameAndStatus) {
    Palette p;
    RecordingDrawContext rec(455, 40);
    VGTLogo logo(CRect(0, 0, 455, 40), nullptr, 17, p.c);
    logo.setName("+ r o n d o");
    logo.setLabel("status");
    logo.draw(&rec);
    const auto texts = imageCalls(rec, "drawString");
    ASSERT_EQ(texts.size(), 5u);
    const unsigned char alphas[3] = {p.c[0].alpha, 0x7F, 0x3F};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[i].text, "murrelet");
        EXPECT_EQ(texts[i].args, (std::vector<int>{0, -8 * i, 200, 40 - 8 * i, 0, kLeftText}));
        EXPECT_EQ(texts[i].color, (CColor{p.c[0].red, p.c[0].green, p.c[0].blue, alphas[i]}));
    }
    EXPECT_EQ(texts[3].text, "+ r o n d o");
    EXPECT_EQ(texts[3].args, (std::vector<int>{130, 1, 455, 20, 0, kLeftText}));
    EXPECT_EQ(texts[3].color, kWhiteCColor);
    EXPECT_EQ(texts[3].fontSize, texts[0].fontSize);
    // Far taller than its rectangle, the name starts at the rectangle's top
    // and shows whole in the bar; the brand word too.
    EXPECT_TRUE(wholeInside(texts[3], 455, 40));
    EXPECT_EQ(texts[3].extent.top, 1);
    EXPECT_GT(texts[3].extent.bottom, 20);
    EXPECT_TRUE(wholeInside(texts[0], 455, 40));
    EXPECT_EQ(texts[4].text, "status");
    EXPECT_EQ(texts[4].args, (std::vector<int>{180, 30, 455, 40, 0, kLeftText}));
    EXPECT_LE(texts[4].fontSize, 9);  // fitted to a 10-pixel line
    EXPECT_EQ(imageCalls(rec, "fillRect").at(1).color, p.c[1]);
    EXPECT_EQ(imageCalls(rec, "fillRect").at(1).args, (std::vector<int>{2, 2, 453, 38}));
}

TEST(Wave, SetPointBoundsAndOutline) {
    Palette p;
    VGTWave w(CRect(0, 115, 455, 150), nullptr, 17, p.c, nullptr);
    const float x0 = w.pointX(0), y0 = w.pointY(0), y39 = w.pointY(39);
    EXPECT_EQ(x0, 0.0f);
    EXPECT_EQ(w.pointX(39), 1.0f);
    EXPECT_GE(y0, 0.0f);
    EXPECT_LT(y0, 1.0f);
    w.setPoint(-1, 0.5f, 0.5f);
    w.setPoint(40, 0.5f, 0.5f);
    EXPECT_EQ(w.pointX(0), x0);
    EXPECT_EQ(w.pointY(0), y0);
    EXPECT_EQ(w.pointY(39), y39);

    // All heights 0: a flat outline along the bottom of the plot box.
    for (int i = 0; i < VGTWave::kPoints; ++i) w.setPoint(i, i / 39.0f, 0.0f);
    w.setStart(0.25f);
    w.setEnd(0.75f);
    RecordingDrawContext rec(455, 150);
    w.draw(&rec);
    const auto poly = imageCalls(rec, "drawPolygon");
    ASSERT_EQ(poly.size(), 1u);
    ASSERT_EQ(poly[0].args.size(), 1u + 2 * 43);
    EXPECT_EQ(poly[0].args[0], kDrawFilledAndStroked);
    EXPECT_EQ(poly[0].color, p.c[1]);
    EXPECT_EQ(poly[0].lineWidth, 2);
    for (int i = 0; i < 43; ++i) EXPECT_EQ(poly[0].args[2 + 2 * i], 31) << i;  // b = 35 - 4
    EXPECT_EQ(poly[0].args[1], 4);
    EXPECT_EQ(poly[0].args[3], 4);    // point 0 at the left
    EXPECT_EQ(poly[0].args[81], 451);  // point 39 at the right (4 + 447)
    EXPECT_EQ(poly[0].args[83], 451);  // then (r, b)
    EXPECT_EQ(poly[0].args[85], 4);    // and closed at (l, b)

    // A peak in the middle reaches the top; markers at a quarter and three quarters.
    w.setPoint(20, 0.5f, 1.0f);
    rec.log.clear();
    w.draw(&rec);
    EXPECT_EQ(imageCalls(rec, "drawPolygon").at(0).args[2 + 2 * 21], 4);
    const auto lines = imageCalls(rec, "lineTo");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].args, (std::vector<int>{115, 4}));  // int(447 x 0.25 + 4)
    EXPECT_EQ(lines[0].color, (CColor{0, 255, 0, 0xA0}));
    EXPECT_EQ(lines[1].args, (std::vector<int>{339, 4}));
    EXPECT_EQ(lines[1].color, (CColor{255, 0, 0, 0xA0}));
}

}  // namespace
