// The RTAS-hosted editor template and the window bridge that drives it.
//
// An editor is its layout (size, background, palette, the layout entries of
// widgets/layout.h, shared with the effect's VST editor) plus what
// differs per effect: which host changes move a widget and what the timed
// refresh updates. Widget tags are RTAS control
// indices: a layout shared with an effect's VST editor is given with
// tagOffset 2. A user edit goes to the process as a host value
// (ParamToLong, SetControlValue); the widget follows the effect when the
// process reports the change back (setParameterFromHost).
//
// Threads: ui (the host's interface thread that opened the editor), every
// operation but setParameterFromHost, which the library may call on any of
// the host's other threads: off the editor's thread it sets the effect and
// records the change for the editor's next idle (see widgets/editor.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtas/common/adapter.h"
#include "widgets/editor.h"
#include "widgets/layout.h"
#include "widgets/widgets.h"

namespace rtas {

using ::EditorLayout;

class HostedEditor : public LayoutEditor {
public:
    static constexpr long kFirstIndex = 2;
    static constexpr uint32_t kRefreshInterval = 120000;  // microseconds

    HostedEditor(IProcess* process, AudioEffect* effect, const EditorLayout& layout);
    ~HostedEditor() override;

    // ---- from the bridge ----
    // Inside the process's resource-file bracket.
    bool open(void* window) override;
    // Redraws dirty widgets, then at most every 120 ms the timed refresh.
    // Nothing while closed, nothing when reached from inside itself.
    void idle() override;
    // While open: the effect takes the value, and the widget of the index
    // shows it (at once on the editor's thread, at its next idle from another).
    // Closed: nothing.
    virtual void setParameterFromHost(long index, float value);
    virtual void beginTouch(long index);
    virtual void endTouch(long index);
    void getEditorRect(Rect* rect) const;
    void setEditorRect(const Rect& rect);
    void setHighlightState(long index, int16_t on, int16_t colour);
    // No control is reported under any point.
    void findControlAtPoint(int16_t h, int16_t v, int32_t* index) const;

    // ---- from the widgets and the frame ----
    void valueChanged(CDrawContext* context, CControl* control) override;
    // An Alt-click without Control on a widget that offers modifier clicks
    // resets it to its default and sends that as a user edit.
    long controlModifierClicked(CDrawContext* context, CControl* control, long buttons) override;
    // Keeps the host alive while a widget tracks the mouse.
    void doIdleStuff() override;

    // ---- inspection ----
    bool highlightOn() const { return highlightOn_; }
    int16_t highlightColour() const { return highlightColour_; }

protected:
    // The widget of a host change shows the effect's value, redrawn also at
    // an unchanged value (its text may differ); per effect, more may follow.
    void showChange(long index) override;
    // Whether a host change of this index moves its widget (default: every index).
    virtual bool followsHost(long index) const {
        (void)index;
        return true;
    }
    // A reset returns to the host control's default.
    VGTControl* makeWidget(const VGTLayoutEntry& entry) override;
    bool isHostControl(long tag) const { return tag >= kFirstIndex && tag <= layout().lastIndex; }

    IProcess* ownerProcess;

private:
    bool highlightOn_ = false;
    int16_t highlightColour_ = 0;
    Rect editorRect_;
    int16_t savedResourceFile = 0;
    bool idling_ = false;
};

// The bridge between the library's window and the hosted editor. It makes the
// editor at construction (the effect owns it from then on), opens and closes
// it in the window, shows the editor's frame in the window's picture after
// every draw, idle and click, and feeds the window's pointer to the frame.
class CustomUI : public ICustomUI {
public:
    using EditorFactory = HostedEditor* (*)(IProcess* process, AudioEffect* effect);
    using ToParam = float (*)(int32_t index, int32_t value);

    CustomUI(IProcess* process, EditorFactory makeEditor, int32_t lastIndex, ToParam toParam);
    ~CustomUI() override;

    int32_t OpenEditor(void* window) override;
    int32_t CloseEditor() override;
    int32_t ControlValueChanged(int32_t index, int32_t value) override;
    void Idle() override;
    void Draw(int16_t left, int16_t top, int16_t right, int16_t bottom) override;
    void GetRect(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) override;
    void SetControlHighlight(int32_t index, int16_t on, int16_t colour) override;
    void GetControlAtPoint(int16_t h, int16_t v, int32_t* index) override;
    int32_t Click(int16_t h, int16_t v) override;
    void DiscardEditor() override;

    HostedEditor* editor() const { return rtasEditor; }

private:
    class PortMouse;
    bool inWindow(int32_t index) const { return index >= HostedEditor::kFirstIndex && index <= lastIndex_; }
    void present();

    void* window = nullptr;
    Rect rect_{0, 0, 0, 0};
    HostedEditor* rtasEditor;  // owned by the effect
    int32_t lastIndex_;
    ToParam toParam_;
    PortMouse* mouse_;
};

// The NewXCustomUI factory of an adapter whose traits are T and editor E.
template <class T, class E>
ICustomUI* newCustomUI(IProcess* process) {
    return new CustomUI(
        process,
        [](IProcess* p, AudioEffect* effect) -> HostedEditor* { return new E(p, effect); }, T::kLastForwarded,
        &T::toParam);
}

}  // namespace rtas
