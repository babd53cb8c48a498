// The pitch effect's editor: a title bar, six donut knobs and three text
// buttons over background bitmap 129 (layout in pvocpitchlayout.h). Widgets
// follow the effect through setParameter; user edits go back through
// setParameterAutomated. Nothing is refreshed on a timer.
//
// Threads: ui, except setParameter, which the effect calls from whichever
// thread changed a parameter (it only stores widget values and texts).
#pragma once

#include "effects/warble/pvocpitchlayout.h"
#include "platform/vst/aeffguieditor.h"

class pvocpitch;

class pvocpitcheditor : public AEffGUIEditor, public CControlListener {
public:
    explicit pvocpitcheditor(AudioEffect* effect);
    ~pvocpitcheditor() override;

    bool open(void* window) override;
    void close() override;
    void idle() override;
    void setParameter(VstInt32 index, float value) override;
    void valueChanged(CDrawContext* context, CControl* control) override;

    bool isOpened() const { return opened; }
    // The widget of a tag while open, else null.
    VGTControl* widget(long tag) const { return tag >= 0 && tag < warble::kEditorTags ? widgets[tag] : nullptr; }

private:
    void clearWidgets();
    // The button's value and caption from the effect (type and tuning).
    void refreshDisplayButton(long tag);

    CBitmap* background = nullptr;
    VGTControl* widgets[warble::kEditorTags] = {};  // by tag; owned by the frame
    bool opened = false;
    CColor palette[kPaletteSize] = {};
};
