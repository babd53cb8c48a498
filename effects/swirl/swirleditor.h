// The phaser's editor: a title bar, eight donut knobs and five text buttons,
// one control per parameter 0..12, over background bitmap 128 whose size is
// the window's (layout in swirllayout.h). The effect's setParameter moves the
// controls through the long-index setParameter; user edits go back through
// setParameterAutomated.
//
// Threads: ui, except setParameter(long, float), which the effect calls from
// whichever thread changed a parameter: off the editor's thread it only
// records the value given and that it changed (see widgets/editor.h).
#pragma once

#include <atomic>

#include "effects/swirl/swirllayout.h"
#include "widgets/editor.h"

namespace swirl {

class swirlEditor : public LayoutEditor {
public:
    explicit swirlEditor(AudioEffect* effect);

    using AEffGUIEditor::setParameter;
    // The effect's refresh: the control of parameter 0..12 shows the value as
    // given (any thread).
    virtual void setParameter(long index, float value);
    void valueChanged(CDrawContext* context, CControl* control) override;

    // The control of a parameter while open, else null.
    CControl* control(long index) const { return index >= 0 && index < swirl::kEditorTags ? widget(index) : nullptr; }

protected:
    void showChange(long tag) override;

private:
    std::atomic<float> given_[swirl::kEditorTags] = {};  // the last value given per parameter
};

}  // namespace swirl
