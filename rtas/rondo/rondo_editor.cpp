#include "rtas/rondo/rondo_editor.h"

#include <iterator>

using rondofx::openLayerSoundFile;
using rondofx::rondo;
namespace rondoui = rondofx::rondoui;

const rtas::EditorLayout CRondoVSTEditor::kLayout = {
    rondoui::kEditorWidth,
    rondoui::kEditorHeight,
    rondoui::kBackgroundBitmap,
    // The face colour is a little bluer than the plug-in editor's.
    {{192, 128, 0, 200}, {160, 0, 32, 200}, {192, 64, 192, 200}, {255, 255, 255, 255}},
    rondoui::kEditorLayout,
    std::size(rondoui::kEditorLayout),
    kTagOffset,
    kLastIndex,
};

namespace {

constexpr long kTransport1 = rondo::kTransport1 + CRondoVSTEditor::kTagOffset;  // 9
constexpr long kUseFile = rondo::kUseFile + CRondoVSTEditor::kTagOffset;        // 18

bool isTransport(long tag) { return tag >= kTransport1 && tag < kTransport1 + rondo::kLayers; }

}  // namespace

CRondoVSTEditor::CRondoVSTEditor(rtas::IProcess* process, AudioEffect* effect)
    : rtas::HostedEditor(process, effect, kLayout) {}

VGTTransportButton* CRondoVSTEditor::transport(int k) const {
    if (k < 0 || k >= rondo::kLayers) return nullptr;
    return static_cast<VGTTransportButton*>(widget(kTransport1 + k));
}

bool CRondoVSTEditor::open(void* window) {
    rtas::HostedEditor::open(window);
    getWave()->setTag(kWaveTag);
    rondoui::showWave(*fx(), getWave(), waveShape);
    return true;
}

// ---- idle -------------------------------------------------------------------------------

void CRondoVSTEditor::refresh() {
    // What the effect changes by itself: tempo correction and lock, MIDI
    // notes, the end of a recording.
    for (long p : {long(rondo::kStretch), long(rondo::kBpm), long(rondo::kShift), long(rondo::kUseFile)})
        widgetOf(p)->setValue(effect->getParameter(VstInt32(p + kTagOffset)));
    rondoui::refreshBeat(*fx(), getBeatLamp());
    for (int k = 0; k < rondo::kLayers; ++k) rondoui::refreshRecordLight(*fx(), transport(k), k);
    if (fx()->isCaptureDone()) rondoui::showWaveShape(*fx(), getWave(), waveShape);
}

// ---- host changes and user edits ------------------------------------------------------------

void CRondoVSTEditor::showChange(long index) {
    rtas::HostedEditor::showChange(index);
    rondoui::showMarker(*fx(), getWave(), index - kTagOffset);
}

void CRondoVSTEditor::valueChanged(CDrawContext* context, CControl* control) {
    const long tag = control->getTag();
    if (!isHostControl(tag)) return;  // the logo, the lamp, the waveform
    const float v = control->getValue();
    if (isTransport(tag) && v == effect->getParameter(VstInt32(tag)) && frame) {
        // A click that leaves the transport as it is selects its layer, on the
        // effect only: the host's layer control does not follow.
        effect->setParameterAutomated(rondo::kLayer + kTagOffset, float(tag - kTransport1) * 0.25f + 0.1f);
        rondoui::showLayer(*fx(), [this](long p) { return widgetOf(p); }, getWave(), waveShape);
    }
    rtas::HostedEditor::valueChanged(context, control);  // to the process
    rondoui::showMarker(*fx(), getWave(), tag - kTagOffset);
    if (tag == kUseFile) {
        if (v > 0.5f) {
            if (openSoundFile() != 0) {
                // Cancelled or refused: the layer uses no file, and the button says so.
                control->setValue(0.0f);
                rtas::HostedEditor::valueChanged(context, control);
            }
        } else {
            fx()->closeFile();
        }
    }
}

int32_t CRondoVSTEditor::openSoundFile() { return openLayerSoundFile(*fx()); }
