// The editor base's thread rule, in process: the thread that opens an editor
// is its own; a change told on any other thread waits, untouched, for the
// editor's next idle on its own thread, and an idle called from elsewhere
// does nothing. The RTAS-hosted editor keeps the same rule for host changes.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <thread>

#include "rtas/grainmill/grainmill_editor.h"
#include "tests/rtas_hosted/window_rig.h"
#include "widgets/editor.h"

using namespace grainmill;

namespace {

// Three parameters; every change is told to the editor, as the effects do.
struct Fx : AudioEffectX {
    Fx() : AudioEffectX(nullptr, 1, 3) {}
    float values[3] = {0.1f, 0.2f, 0.3f};
    void setParameter(VstInt32 index, float value) override {
        if (index >= 0 && index < 3) values[index] = value;
        if (editor) static_cast<AEffGUIEditor*>(editor)->setParameter(index, value);
    }
    float getParameter(VstInt32 index) override { return index >= 0 && index < 3 ? values[index] : 0.0f; }
};

constexpr VGTLayoutEntry kEntries[] = {
    {VGTKind::DonutKnob, 0, 0, 0, 60, 60, VGTCaption::Fixed, "a", false, VGTInitial::Parameter},
    {VGTKind::DonutKnob, 1, 60, 0, 120, 60, VGTCaption::Fixed, "b", false, VGTInitial::Parameter},
    {VGTKind::DonutKnob, 2, 120, 0, 180, 60, VGTCaption::Fixed, "c", false, VGTInitial::Parameter},
};
const EditorLayout kLayout = {180, 60, 999, {}, kEntries, std::size(kEntries), 0, 2};

// Counts what it shows; only its own thread touches the count.
struct Editor : LayoutEditor {
    explicit Editor(AudioEffect* fx) : LayoutEditor(fx, kLayout, EditorFace::Plugin, 0) {}
    void setParameter(VstInt32 index, float) override { parameterChanged(index); }
    void valueChanged(CDrawContext*, CControl*) override {}
    void showChange(long tag) override {
        ++shown;
        if (VGTControl* w = widget(tag)) w->setValue(effect->getParameter(VstInt32(tag)));
    }
    void tell(long tag) { parameterChanged(tag); }
    int shown = 0;
};

struct Rig {
    Fx fx;
    Editor* editor = new Editor(&fx);  // the effect deletes it
    float shownValue(long tag) const { return editor->widget(tag)->getValue(); }
};

void onAnotherThread(const std::function<void()>& f) { std::thread(f).join(); }

TEST(EditorThreads, AChangeOnAnotherThreadWaitsForTheEditorsNextIdle) {
    Rig rig;
    ASSERT_TRUE(rig.editor->open(nullptr));
    onAnotherThread([&] { rig.fx.setParameter(1, 0.9f); });
    EXPECT_FLOAT_EQ(rig.shownValue(1), 0.2f);
    // Idled from elsewhere (an effect's program change may do that), the
    // editor does nothing.
    onAnotherThread([&] { rig.editor->idle(); });
    EXPECT_FLOAT_EQ(rig.shownValue(1), 0.2f);
    EXPECT_EQ(rig.editor->shown, 0);
    rig.editor->idle();
    EXPECT_FLOAT_EQ(rig.shownValue(1), 0.9f);
    EXPECT_FLOAT_EQ(rig.shownValue(0), 0.1f);
    EXPECT_EQ(rig.editor->shown, 1);
    rig.editor->idle();  // shown once
    EXPECT_EQ(rig.editor->shown, 1);
}

TEST(EditorThreads, SeveralChangesShowTheEffectsLatestValueOnce) {
    Rig rig;
    rig.editor->open(nullptr);
    onAnotherThread([&] {
        for (float v : {0.4f, 0.5f, 0.6f}) rig.fx.setParameter(2, v);
        rig.fx.setParameter(0, 0.8f);
    });
    rig.editor->idle();
    EXPECT_FLOAT_EQ(rig.shownValue(2), 0.6f);
    EXPECT_FLOAT_EQ(rig.shownValue(0), 0.8f);
    EXPECT_EQ(rig.editor->shown, 2);
}

TEST(EditorThreads, OnTheEditorsThreadAChangeShowsAtOnce) {
    Rig rig;
    rig.editor->open(nullptr);
    rig.fx.setParameter(2, 0.7f);
    EXPECT_FLOAT_EQ(rig.shownValue(2), 0.7f);
    EXPECT_EQ(rig.editor->shown, 1);
    rig.editor->idle();
    EXPECT_EQ(rig.editor->shown, 1);
}

TEST(EditorThreads, OpenReadsEverythingAfreshAndDropsWhatWasToldBefore) {
    Rig rig;
    onAnotherThread([&] { rig.fx.setParameter(0, 0.6f); });
    rig.editor->open(nullptr);
    EXPECT_FLOAT_EQ(rig.shownValue(0), 0.6f);
    rig.editor->idle();
    EXPECT_EQ(rig.editor->shown, 0);
    // Told while closed, and after a close on the editor's thread: the same.
    rig.editor->close();
    rig.fx.setParameter(1, 0.5f);
    onAnotherThread([&] { rig.fx.setParameter(2, 0.4f); });
    rig.editor->idle();  // closed: nothing
    EXPECT_EQ(rig.editor->shown, 0);
    rig.editor->open(nullptr);
    EXPECT_FLOAT_EQ(rig.shownValue(1), 0.5f);
    EXPECT_FLOAT_EQ(rig.shownValue(2), 0.4f);
    rig.editor->idle();
    EXPECT_EQ(rig.editor->shown, 0);
}

TEST(EditorThreads, TagsOutsideTheRecordAreDroppedOffTheEditorsThread) {
    Rig rig;
    rig.editor->open(nullptr);
    onAnotherThread([&] {
        for (long tag : {-1L, 64L, 65L, 1000L}) rig.editor->tell(tag);
        rig.editor->tell(63);
    });
    rig.editor->idle();
    EXPECT_EQ(rig.editor->shown, 1);  // 63 only
}

// ---- the RTAS-hosted editor ----------------------------------------------------------------

struct Recorder : windowtest::Recorder {
    robot effect{AdapterHostCallback, robot::kNumPrograms, robot::kNumParams};
    AudioEffect* GetEffect() override { return &effect; }
};

TEST(EditorThreads, AHostChangeOnAnotherThreadSetsTheEffectOnlyWhileOpenAndShowsAtIdle) {
    Recorder p;
    auto* editor = new CGrainmillVSTEditor(&p, &p.effect);  // the effect deletes it
    const float start = p.effect.getParameter(robot::kBandShift);
    onAnotherThread([&] { editor->setParameterFromHost(robot::kBandShift, 0.9f); });
    EXPECT_FLOAT_EQ(p.effect.getParameter(robot::kBandShift), start);  // closed: nothing

    editor->open(nullptr);
    VGTControl* knob = editor->widget(robot::kBandShift);
    ASSERT_NE(knob, nullptr);
    editor->idle();
    ASSERT_FALSE(knob->isDirty());
    onAnotherThread([&] { editor->setParameterFromHost(robot::kBandShift, 0.8f); });
    EXPECT_FLOAT_EQ(p.effect.getParameter(robot::kBandShift), 0.8f);
    EXPECT_FLOAT_EQ(knob->getValue(), start);
    EXPECT_FALSE(knob->isDirty());
    onAnotherThread([&] { editor->idle(); });
    EXPECT_FLOAT_EQ(knob->getValue(), start);
    editor->idle();
    EXPECT_FLOAT_EQ(knob->getValue(), 0.8f);
    editor->close();
}

}  // namespace
