/*
 * Binds the pitch effect's parameters to its layout's widgets. open sets the vocoder switch, and
 * the harmonics knob is enabled only while the vocoder is on. showChange copies a changed
 * parameter into its widget, and valueChanged sends user edits to the effect. The type and tuning
 * buttons take both their value and their caption from the effect, and a tuning change also
 * refreshes the pitch knob.
 */
#include "effects/warble/pvocpitcheditor.h"

#include <iterator>

#include "effects/warble/pvocpitch.h"

namespace warble {

namespace {

constexpr long kTypeTag = pvocpitch::kSineFft;
constexpr long kVocoderTag = pvocpitch::kMidiVocoder;
constexpr long kTuningTag = pvocpitch::kTuning;
constexpr long kHarmonicsTag = pvocpitch::kMidiHarmonics;
constexpr long kPitchTag = pvocpitch::kPitchShift;

// Offset 0, so tags equal the plug-in's parameter indices, and kTuningTag is the highest tag a
// widget shows.
constexpr EditorLayout kLayout = warble::editorLayout(0, kTuningTag);

}  // namespace

pvocpitcheditor::pvocpitcheditor(AudioEffect* fx) : LayoutEditor(fx, kLayout, EditorFace::Plugin, 0) {}

bool pvocpitcheditor::open(void* window) {
    LayoutEditor::open(window);
    // A value of 0.5 or above counts as on. For example, 0.5 enables the harmonics knob and sets
    // the switch to exactly 1.
    const bool vocoder = effect->getParameter(kVocoderTag) >= 0.5f;
    widget(kHarmonicsTag)->setDisabled(!vocoder);
    widget(kVocoderTag)->setValue(vocoder ? 1.0f : 0.0f);
    return true;
}

// The editor treats the effect as ready once its constructionStage reaches 2.
bool pvocpitcheditor::effectReady() const { return static_cast<pvocpitch*>(effect)->constructionStage >= 2; }

void pvocpitcheditor::refreshDisplayButton(long tag) {
    VGTControl* button = widget(tag);
    if (!button) return;
    char text[kTextScratch] = {};
    effect->getParameterDisplay(static_cast<VstInt32>(tag), text);
    button->setValue(effect->getParameter(static_cast<VstInt32>(tag)));
    button->setName(text);
}

void pvocpitcheditor::showChange(long tag) {
    // Tags outside 0..kTuningTag, such as the logo's 9, have no parameter here and are ignored.
    if (tag < 0 || tag > kTuningTag) return;
    switch (tag) {
    case kTypeTag: refreshDisplayButton(kTypeTag); break;
    case kVocoderTag:
        if (VGTControl* vocoder = widget(kVocoderTag)) vocoder->setValue(effect->getParameter(kVocoderTag));
        if (VGTControl* harmonics = widget(kHarmonicsTag))
            harmonics->setDisabled(effect->getParameter(kVocoderTag) < 0.5f);
        break;
    case kTuningTag:
        refreshDisplayButton(kTuningTag);
        // The pitch knob's text switches between cent and ratio steps.
        showChange(kPitchTag);
        break;
    default:
        if (VGTControl* w = widget(tag)) w->setValue(effect->getParameter(VstInt32(tag)));
        break;
    }
}

void pvocpitcheditor::valueChanged(CDrawContext*, CControl* control) {
    const long tag = control->getTag();
    // The effect hands the change back through setParameter above, which
    // refreshes the captions and the pitch knob.
    effect->setParameterAutomated(static_cast<VstInt32>(tag), control->getValue());
    control->setDirty(true);
    if (tag == kTuningTag) {
        // Its step texts changed: redraw it at once.
        if (VGTControl* pitch = widget(kPitchTag)) pitch->setDirty(true);
    }
}

}  // namespace warble
