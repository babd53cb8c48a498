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
// Threads: ui (the host's interface thread), every operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vst/aeffguieditor.h"
#include "rtas/common/adapter.h"
#include "widgets/layout.h"
#include "widgets/refresh.h"
#include "widgets/widgets.h"

namespace rtas {

// The listener base of the hosted editors: an Alt-click without Control on a
// widget that offers modifier clicks resets it to its default and sends that
// as a user edit.
class CNoUIControlListener : public CControlListener {
public:
    long controlModifierClicked(CDrawContext* context, CControl* control, long buttons) override;
};

struct EditorLayout {
    CCoord width, height;
    long backgroundId;  // bitmap resource of the bundle
    CColor palette[kPaletteSize];
    const VGTLayoutEntry* entries;
    size_t numEntries;
    long tagOffset;  // 2: the table of the effect's VST editor; 0: already RTAS indices
    long lastIndex;  // tags 2..lastIndex are host controls; others send nothing
};

class HostedEditor : public AEffGUIEditor, public CNoUIControlListener {
public:
    static constexpr long kFirstIndex = 2;
    static constexpr uint32_t kRefreshInterval = 120000;  // microseconds

    HostedEditor(IProcess* process, AudioEffect* effect, const EditorLayout& layout);
    ~HostedEditor() override;

    // ---- from the bridge ----
    bool open(void* window) override;
    // Deletes the frame and forgets the widgets with it.
    void close() override;
    // Redraws dirty widgets, then at most every 120 ms the timed refresh.
    // Nothing while closed, nothing when reached from inside itself.
    void idle() override;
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
    // Keeps the host alive while a widget tracks the mouse.
    void doIdleStuff() override;

    // ---- inspection ----
    VGTControl* widget(long tag) const;  // null while closed
    const EditorLayout& layout() const { return layout_; }
    bool highlightOn() const { return highlightOn_; }
    int16_t highlightColour() const { return highlightColour_; }
    CColor* palette() { return palette_; }

protected:
    // The effect's own changes the timed refresh shows (default: none).
    virtual void refresh() {}
    // Whether a host change of this index moves its widget (default: every index).
    virtual bool followsHost(long index) const {
        (void)index;
        return true;
    }
    // The right edge a widget is built with (default: negative, the entry's own).
    virtual int rightEdge(const VGTLayoutEntry& entry) const {
        (void)entry;
        return -1;
    }
    bool isHostControl(long tag) const { return tag >= kFirstIndex && tag <= layout_.lastIndex; }

    IProcess* ownerProcess;

private:
    VGTControl* makeWidget(const VGTLayoutEntry& entry);

    EditorLayout layout_;
    CColor palette_[kPaletteSize];
    CBitmap* backgroundBitmap;
    std::vector<VGTControl*> widgets_;  // owned by the frame; cleared with it
    RefreshClock lastRefreshTime;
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
