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

// A change the editor is not told of, made by change(rig, v), shows in
// shown(rig) at the first idle `interval` microseconds after the last refresh
// and not one microsecond sooner: from starts where the clock's low 32 bits
// wrap in between, and twice in a row (at most one refresh per interval).
template <class TimedRig, class Change, class Shown>
void expectRefreshPaceAcrossWrap(uint32_t interval, Change change, Shown shown) {
    const uint64_t wrap = uint64_t(1) << 32;
    const uint64_t starts[] = {1000000, wrap - 5000, wrap - (interval - 1), 3 * wrap - 1};
    for (uint64_t start : starts) {
        SCOPED_TRACE("start " + std::to_string(start));
        TimedRig rig(start);
        rig.open();
        EXPECT_EQ(rig.editor->lastRefresh(), start);
        for (float v : {0.9f, 0.2f}) {
            change(rig, v);
            const uint64_t last = rig.editor->lastRefresh();
            rig.idleAfter(interval - 1);
            EXPECT_NE(shown(rig), v);
            EXPECT_EQ(rig.editor->lastRefresh(), last);
            rig.idleAfter(interval);
            EXPECT_FLOAT_EQ(shown(rig), v);
            EXPECT_EQ(rig.editor->lastRefresh(), last + interval);
        }
    }
}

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
