// The smear effect's editor: a title bar, six donut knobs and two text buttons
// over background bitmap 129 (layout in pvocsmearlayout.h). User edits go to
// the host through setParameterAutomated; widgets follow the effect through
// setParameter, and idle refreshes the rate knob (which the tempo lock moves)
// at most every 60 ms. The type button shows the mode and enables the knobs
// that act in it.
//
// Threads: ui, except setParameter, which the effect calls from whichever
// thread changed a parameter (the audio thread included): it only stores
// widget values and texts and marks widgets, never draws.
#pragma once

#include "effects/tidewarp/pvocsmearlayout.h"
#include "platform/vst/aeffguieditor.h"
#include "widgets/refresh.h"

class pvocsmeareditor : public AEffGUIEditor, public CControlListener {
public:
    explicit pvocsmeareditor(pvocsmear* effect);
    ~pvocsmeareditor() override;

    // ---- host calls (ui) ---------------------------------------------------
    bool open(void* window) override;
    void close() override;
    void idle() override;

    // ---- from the effect (any thread) --------------------------------------
    void setParameter(VstInt32 index, float value) override;

    // ---- from the widgets (ui) ---------------------------------------------
    void valueChanged(CDrawContext* context, CControl* control) override;

    bool isOpened() const { return opened; }
    // The widget of a parameter tag (0..7) while open, else null.
    VGTControl* widget(long tag) const { return tag >= 0 && tag < tidewarpui::kEditorTags ? widgets[tag] : nullptr; }
    VGTLogo* getLogo() const { return logo; }
    uint64_t lastRefresh() const { return refresh.last(); }

private:
    // Enables the knobs of the mode the type parameter selects.
    void applyMode();
    // The stretch knob's text depends on the mode and the FFT size.
    void refreshStretch();

    CBitmap* background = nullptr;
    VGTControl* widgets[tidewarpui::kEditorTags] = {};  // by tag; owned by the frame
    VGTLogo* logo = nullptr;
    bool opened = false;
    RefreshClock refresh;
    CColor palette[kPaletteSize] = {};
};
