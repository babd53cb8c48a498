// Base of the editors drawn with our GUI layer: registers with its effect (so
// the host sees an editor), owns the frame while open, redraws dirty controls
// on idle and hands the controls' edit brackets to the host.
//
// Threads: ui (the host's editor thread), except setParameter, which effects
// call from whichever thread changed a parameter.
#pragma once

#include "platform/vst/audioeffect.h"
#include "platform/vst/editorimage.h"
#include "platform/vstgui/vstgui.h"

class AEffGUIEditor : public AEffEditor, public FrameEditor {
public:
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override;  // deletes a frame still open

    AudioEffect* getEffect() const { return effect; }
    CFrame* getFrame() const { return frame; }

    // ---- host calls (ui) ---------------------------------------------------
    // open (from the base) remembers the window; derived editors then build
    // their frame with it, which shows itself in a child of that X11 window
    // (platform/vstgui). close deletes the frame (and with it every control
    // and the child window).
    void close() override;
    // Handles the window's pointer events and redraws the controls marked dirty.
    void idle() override;
    // Redraws the whole frame.
    virtual void draw(ERect* rect);
    // The whole frame redrawn (as a window shows it when exposed), copied out.
    bool copyImage(EditorImage& image) override;

    // ---- from the effect (any) ----------------------------------------------
    virtual void setParameter(VstInt32 index, float value);

    // ---- from the frame (ui) -------------------------------------------------
    void beginEdit(long index) override;
    void endEdit(long index) override;
    // Runs while a control tracks the mouse: redraws what changed.
    void doIdleStuff() override;

protected:
    CFrame* frame = nullptr;
};
