// The phaser's editor: a title bar, eight donut knobs and five text buttons,
// one control per parameter 0..12, over background bitmap 128 whose size is
// the window's (layout in swirllayout.h). The effect's setParameter moves the
// controls through the long-index setParameter; user edits go back through
// setParameterAutomated.
//
// Threads: ui, except setParameter(long, float), which the effect calls from
// whichever thread changed a parameter (it only stores a control's value).
#pragma once

#include "effects/swirl/swirllayout.h"
#include "platform/vst/aeffguieditor.h"

class swirlEditor : public AEffGUIEditor, public CControlListener {
public:
    explicit swirlEditor(AudioEffect* effect);
    ~swirlEditor() override;

    bool open(void* window) override;
    void close() override;
    using AEffGUIEditor::setParameter;
    // The effect's refresh: moves the control of parameter 0..12 while open.
    virtual void setParameter(long index, float value);
    void valueChanged(CDrawContext* context, CControl* control) override;

    // The control of a parameter while open, else null.
    CControl* control(long index) const { return index >= 0 && index < swirl::kEditorTags ? controls[index] : nullptr; }
    VGTLogo* getLogo() const { return logo; }

private:
    CBitmap* background = nullptr;
    VGTLogo* logo = nullptr;                           // owned by the frame
    CControl* controls[swirl::kEditorTags] = {};       // owned by the frame
    CColor palette[kPaletteSize] = {};
};
