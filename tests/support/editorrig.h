// A rig for tests of an editor that refreshes on a timer: the effect made with
// its bundle's background bitmap at hand, its editor, a settable clock, a
// scripted mouse, and helpers to open, edit and idle.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/carbon/carbon.h"
#include "tests/support/editors.h"

namespace editortest {

template <class Effect, class Editor>
struct TimedEditorRig {
    // resources: the bundle's resource folder; start: the clock's time.
    template <class... Args>
    TimedEditorRig(const std::string& resources, uint64_t start, Args... args) : clock(start) {
        CBitmap::setResourceDirectory(resources.c_str());
        fx = std::make_unique<Effect>(args...);
        CBitmap::setResourceDirectory(nullptr);
        editor = static_cast<Editor*>(fx->getEditor());
        automations().clear();
    }
    void open() {
        ASSERT_TRUE(editor->open(nullptr));
        frame = editor->getFrame();
        frame->setMouse(&mouse);
    }
    VGTControl* w(long tag) const { return editor->widget(tag); }
    void edit(long tag) { editortest::edit(frame, mouse, w(tag)); }
    // Idles with the clock `after` microseconds past the last refresh.
    void idleAfter(uint64_t after) {
        clock.set(editor->lastRefresh() + after);
        editor->idle();
    }

    carbon::SettableClock clock;
    std::unique_ptr<Effect> fx;
    Editor* editor = nullptr;
    CFrame* frame = nullptr;
    ScriptedMouse mouse;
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
