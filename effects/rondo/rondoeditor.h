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
// thread changed a parameter (the audio thread included): it only stores
// widget values and markers, never draws.
#pragma once

#include <functional>

#include "effects/rondo/rondolayout.h"
#include "platform/vst/aeffguieditor.h"
#include "widgets/refresh.h"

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

class rondoeditor : public AEffGUIEditor, public CControlListener {
public:
    explicit rondoeditor(rondo* effect);
    ~rondoeditor() override;

    // ---- host calls (ui) ---------------------------------------------------
    bool open(void* window) override;
    void close() override;
    void idle() override;

    // ---- from the effect (any thread) --------------------------------------
    void setParameter(VstInt32 index, float value) override;

    // ---- from the widgets (ui) ---------------------------------------------
    void valueChanged(CDrawContext* context, CControl* control) override;

    int32_t openSoundFile();

    bool isOpened() const { return opened; }
    // The widget of a parameter tag (0..16) while open, else null.
    VGTControl* widget(long tag) const { return tag >= 0 && tag < rondoui::kEditorTags ? widgets[tag] : nullptr; }
    VGTTransportButton* transport(int k) const;
    VGTLogo* getLogo() const { return logo; }
    VGTSquare* getBeatLamp() const { return beatSquare; }
    VGTWave* getWave() const { return waveView; }
    const float* getWaveShape() const { return waveShape; }
    uint64_t lastRefresh() const { return refresh.last(); }

private:
    rondo* fx() const { return static_cast<rondo*>(effect); }
    // Fetches the current layer's overview and shows it.
    void showWaveShape();

    CBitmap* background = nullptr;
    VGTControl* widgets[rondoui::kEditorTags] = {};  // by tag; owned by the frame
    VGTLogo* logo = nullptr;
    VGTSquare* beatSquare = nullptr;
    VGTWave* waveView = nullptr;
    bool opened = false;
    float waveShape[looplayer::kOverviewSize] = {};
    RefreshClock refresh;
    CColor palette[kPaletteSize] = {};
};
