#include "rtas/warble/warble_editor.h"

#include <iterator>

#include "effects/warble/pvocpitchlayout.h"

const rtas::EditorLayout CWarbleVSTEditor::kLayout = warble::editorLayout(2, kTuningTag);

CWarbleVSTEditor::CWarbleVSTEditor(rtas::IProcess* process, AudioEffect* effect)
    : rtas::HostedEditor(process, effect, kLayout) {}

bool CWarbleVSTEditor::open(void* window) {
    rtas::HostedEditor::open(window);
    // Both states of the two switches have captions of their own, fixed
    // from here on: the button's state tells which one shows.
    struct Captions {
        long tag;
        const char* off;
        const char* on;
    };
    for (const Captions& c : {Captions{kTuningTag, "12tet", "just"}, Captions{kOutputTag, "fft out", "sinebank out"}}) {
        if (auto* button = dynamic_cast<VGTTextButton*>(widget(c.tag))) {
            button->setName(c.off);
            button->setOnName(c.on);
        }
    }
    applyVocoder();
    return true;
}

void CWarbleVSTEditor::showChange(long index) {
    rtas::HostedEditor::showChange(index);
    if (index == kVocoderTag) applyVocoder();
    if (index == kTuningTag) {
        // The pitch knob's text switches between cent and ratio steps.
        if (VGTControl* pitch = widget(kPitchTag)) {
            pitch->setValue(effect->getParameter(kPitchTag));
            pitch->setDirty(true);
        }
    }
}

// The harmonics knob acts only while the vocoder is on.
void CWarbleVSTEditor::applyVocoder() {
    if (VGTControl* harmonics = widget(kHarmonicsTag)) harmonics->setDisabled(effect->getParameter(kVocoderTag) < 0.5f);
}
