// The pitch effect's editor: a title bar, six donut knobs and three text
// buttons over background bitmap 129 (layout in pvocpitchlayout.h). Widgets
// follow the effect through setParameter; user edits go back through
// setParameterAutomated. Nothing is refreshed on a timer.
//
// Threads: ui, except setParameter, which the effect calls from whichever
// thread changed a parameter: off the editor's thread it only records the
// change (see widgets/editor.h).
#pragma once

#include "effects/warble/pvocpitchlayout.h"
#include "widgets/editor.h"

namespace warble {

class pvocpitch;

class pvocpitcheditor : public LayoutEditor {
public:
    explicit pvocpitcheditor(AudioEffect* effect);

    bool open(void* window) override;
    void setParameter(VstInt32 index, float) override { parameterChanged(index); }
    void valueChanged(CDrawContext* context, CControl* control) override;

protected:
    void showChange(long tag) override;
    bool effectReady() const override;

private:
    // The button's value and caption from the effect (type and tuning).
    void refreshDisplayButton(long tag);
};

}  // namespace warble
