/*
 * Links the smear effect to its editor widgets, whose tags are the plug-in build's parameter
 * indices 0..7. open builds the layout and then enables the knobs of the current mode. A parameter
 * change reaches showChange, which sets that widget from the effect. A type or pvocbands change
 * also redraws the stretch knob, and a type change re-runs applyMode. Widget edits go to the host
 * through setParameterAutomated, and refresh keeps the rate knob in step with the tempo lock.
 */
#include "effects/tidewarp/pvocsmeareditor.h"

#include <iterator>

namespace tidewarp {

namespace {

// Tag offset 0 and last tag kVoices (7) match this build's indices.
constexpr EditorLayout kLayout = tidewarpui::editorLayout(0, pvocsmear::kVoices);

}  // namespace

pvocsmeareditor::pvocsmeareditor(pvocsmear* fx)
    : LayoutEditor(fx, kLayout, EditorFace::Plugin, tidewarpui::kRefreshInterval) {}

bool pvocsmeareditor::open(void* window) {
    LayoutEditor::open(window);
    applyMode();
    return true;
}

void pvocsmeareditor::refresh() {
    if (VGTControl* rate = widget(pvocsmear::kRate)) rate->setValue(effect->getParameter(pvocsmear::kRate));
}

void pvocsmeareditor::applyMode() {
    // Type 0.3 gives granular mode, so the pvocbands knob is disabled while grainsize and
    // grainshimmer are enabled.
    const bool pvoc = effect->getParameter(pvocsmear::kType) >= 0.5f;
    for (const tidewarpui::ModeKnob& knob : tidewarpui::kModeKnobs)
        if (VGTControl* w = widget(knob.tag)) w->setDisabled(knob.pvoc != pvoc);
}

void pvocsmeareditor::refreshStretch() {
    if (VGTControl* stretch = widget(pvocsmear::kStretch)) {
        // The stretch knob is marked dirty even when its value is unchanged, because its text
        // follows the mode and FFT size.
        stretch->setDirty(true);
        stretch->setValue(effect->getParameter(pvocsmear::kStretch));
    }
}

void pvocsmeareditor::showChange(long tag) {
    // Tags outside 0..7 are ignored, the logo's tag 8 among them.
    if (tag < 0 || tag >= tidewarpui::kEditorTags) return;
    const VstInt32 index = VstInt32(tag);
    VGTControl* w = widget(tag);
    switch (index) {
    case pvocsmear::kTempolock: break;  // set from the parameter at every open
    case pvocsmear::kRate:
        if (w) {
            char label[kTextScratch] = {};
            w->setValue(effect->getParameter(index));
            effect->getParameterLabel(index, label);
            w->setLabel(label);
        }
        break;
    case pvocsmear::kPvocbands:
        if (w) w->setValue(effect->getParameter(index));
        refreshStretch();
        break;
    case pvocsmear::kType:
        if (w) {
            char text[kTextScratch] = {};
            effect->getParameterDisplay(index, text);
            w->setName(text);
            w->setValue(effect->getParameter(index));
        }
        refreshStretch();
        applyMode();
        break;
    default:
        if (w) w->setValue(effect->getParameter(index));
        break;
    }
}

void pvocsmeareditor::valueChanged(CDrawContext*, CControl* control) {
    effect->setParameterAutomated(VstInt32(control->getTag()), control->getValue());
    control->setDirty(true);
}

}  // namespace tidewarp
