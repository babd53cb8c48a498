// The loop effect's editor: a title bar, ten donut knobs, the waveform of the
// current layer with its loop markers, a beat lamp, four transport buttons and
// two text buttons over background bitmap 129 (layout in rondolayout.h).
// User edits go to the host through setParameterAutomated; a click on a
// transport button that leaves its state selects that layer; the file button
// opens a sound file into the current layer. Idle picks up, at most every
// 20 ms, what the effect changes by itself: tempo, shift, file use,
// transports, beats and finished captures or loads.
//
// Threads: ui, except setParameter, which the effect calls from whichever
// thread changed a parameter (the audio thread included): off the editor's
// thread it only records the change (see widgets/editor.h).
#pragma once

#include <functional>

#include "effects/rondo/rondolayout.h"
#include "widgets/editor.h"

namespace rondofx {

// Runs the open-file dialog for a sound file and loads the chosen one into the
// effect's current layer: loadFile's result, or -1 when the dialog was
// cancelled. Shared by the loop effect's editors.
int32_t openLayerSoundFile(rondo& effect);

// What both of the loop effect's editors show the same way. Parameter indices
// are the effect's own (indexBase() added), so one piece serves both builds.
namespace rondoui {
// The widget of a plug-in parameter number (rondo::Param) in an editor.
using WidgetOf = std::function<VGTControl*(long param)>;
// Copies the current layer's overview into shape and, when there is one, the
// waveform's 40 points, which then redraw.
void showWaveShape(rondo& effect, VGTWave* wave, float* shape);
// The waveform shows the current layer: its overview and loop markers.
void showWave(rondo& effect, VGTWave* wave, float* shape);
// For start or end (plug-in parameter numbers; others change nothing): the
// waveform's marker follows the effect and the waveform redraws.
void showMarker(rondo& effect, VGTWave* wave, long param);
// The per-layer widgets, the file button and the waveform show the layer the
// effect now addresses: names, values and markers.
void showLayer(rondo& effect, const WidgetOf& widgetOf, VGTWave* wave, float* shape);
// The lamp lights for one refresh on every beat.
void refreshBeat(rondo& effect, VGTSquare* lamp);
// Transport button k's record light blinks on the beat while its layer waits
// for a bar line and stays lit while it records; then the button shows the
// transport.
void refreshRecordLight(rondo& effect, VGTTransportButton* button, int k);
}  // namespace rondoui

class rondoeditor : public LayoutEditor {
public:
    explicit rondoeditor(rondo* effect);

    // ---- host calls (ui) ---------------------------------------------------
    bool open(void* window) override;

    // ---- from the effect (any thread) --------------------------------------
    void setParameter(VstInt32 index, float) override { parameterChanged(index); }

    // ---- from the widgets (ui) ---------------------------------------------
    void valueChanged(CDrawContext* context, CControl* control) override;

    int32_t openSoundFile();

    VGTTransportButton* transport(int k) const;
    VGTSquare* getBeatLamp() const { return static_cast<VGTSquare*>(widgetOfKind(VGTKind::Square)); }
    VGTWave* getWave() const { return static_cast<VGTWave*>(widgetOfKind(VGTKind::Wave)); }
    const float* getWaveShape() const { return waveShape; }

protected:
    // A host change moves its widget; start and end move the waveform's
    // markers too. The layer has no widget, and the shift knob follows the
    // timed refresh.
    void showChange(long tag) override;
    // What the effect changes by itself: tempo, shift, file use, transports,
    // beats and finished captures or loads.
    void refresh() override;
    bool effectReady() const override { return fx()->constructionStage >= 2; }

private:
    rondo* fx() const { return static_cast<rondo*>(effect); }

    float waveShape[looplayer::kOverviewSize] = {};
};

}  // namespace rondofx
