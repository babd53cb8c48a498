// Aids for tests of editors that refresh on a timer: a rig with a settable
// clock, and checks of the editor's announcement and picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/carbon/carbon.h"
#include "tests/support/editors.h"

namespace editortest {

// editortest::Rig with a settable clock, so idle refreshes can be timed.
template <class Effect, class Editor>
struct TimedEditorRig : Rig<Effect, Editor> {
    // make: returns the new effect; start: the clock's time.
    template <class Make>
    TimedEditorRig(const std::string& resources, uint64_t start, Make make)
        : Rig<Effect, Editor>(resources, make), clock(start) {}
    VGTControl* w(long tag) const { return this->editor->widget(tag); }
    void edit(long tag) { editortest::edit(this->frame, this->mouse, w(tag)); }
    // Idles with the clock `after` microseconds past the last refresh.
    void idleAfter(uint64_t after) {
        clock.set(this->editor->lastRefresh() + after);
        this->editor->idle();
    }

    carbon::SettableClock clock;
};

// The effect announces an editor of this size.
inline void expectEditorOfSize(AudioEffect& fx, int width, int height) {
    ASSERT_NE(fx.getEditor(), nullptr);
    EXPECT_TRUE(fx.getAeffect()->flags & effFlagsHasEditor);
    ERect* rect = nullptr;
    ASSERT_TRUE(fx.getEditor()->getRect(&rect));
    EXPECT_EQ(rect->right - rect->left, width);
    EXPECT_EQ(rect->bottom - rect->top, height);
}

// The effect has no editor and announces none.
inline void expectNoEditor(AudioEffect& fx) {
    EXPECT_EQ(fx.getEditor(), nullptr);
    EXPECT_FALSE(fx.getAeffect()->flags & effFlagsHasEditor);
}

// A pixel of a red face: red leads green and blue by more than `margin`.
inline void expectRedFace(CColor pixel, int margin = 60) {
    EXPECT_GT(pixel.red, pixel.green + margin);
    EXPECT_GT(pixel.red, pixel.blue + margin);
}

}  // namespace editortest
