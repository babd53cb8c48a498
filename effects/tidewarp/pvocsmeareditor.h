// The smear effect's editor: a title bar, six donut knobs and two text buttons
// over background bitmap 129 (layout in pvocsmearlayout.h). User edits go to
// the host through setParameterAutomated; widgets follow the effect through
// setParameter, and idle refreshes the rate knob (which the tempo lock moves)
// at most every 60 ms. The type button shows the mode and enables the knobs
// that act in it.
//
// Threads: ui, except setParameter, which the effect calls from whichever
// thread changed a parameter (the audio thread included): off the editor's
// thread it only records the change (see widgets/editor.h).
#pragma once

#include "effects/tidewarp/pvocsmearlayout.h"
#include "widgets/editor.h"

namespace tidewarp {

class pvocsmeareditor : public LayoutEditor {
public:
    explicit pvocsmeareditor(pvocsmear* effect);

    // ---- host calls (ui) ---------------------------------------------------
    bool open(void* window) override;

    // ---- from the effect (any thread) --------------------------------------
    void setParameter(VstInt32 index, float) override { parameterChanged(index); }

    // ---- from the widgets (ui) ---------------------------------------------
    void valueChanged(CDrawContext* context, CControl* control) override;

protected:
    void showChange(long tag) override;
    // The tempo lock moves the rate.
    void refresh() override;
    bool effectReady() const override { return static_cast<pvocsmear*>(effect)->constructionStage >= 2; }

private:
    // Enables the knobs of the mode the type parameter selects.
    void applyMode();
    // The stretch knob's text depends on the mode and the FFT size.
    void refreshStretch();
};

}  // namespace tidewarp
