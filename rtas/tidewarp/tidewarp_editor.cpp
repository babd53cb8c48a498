#include "rtas/tidewarp/tidewarp_editor.h"

#include <iterator>

#include "effects/tidewarp/pvocsmearlayout.h"

using tidewarp::pvocsmear;
namespace tidewarpui = tidewarp::tidewarpui;

namespace {

constexpr long kStretchTag = CTidewarpVSTEditor::kBase + pvocsmear::kStretch;
constexpr long kRateTag = CTidewarpVSTEditor::kBase + pvocsmear::kRate;
constexpr long kBandsTag = CTidewarpVSTEditor::kBase + pvocsmear::kPvocbands;
constexpr long kTypeTag = CTidewarpVSTEditor::kBase + pvocsmear::kType;

}  // namespace

const rtas::EditorLayout CTidewarpVSTEditor::kLayout = tidewarpui::editorLayout(kBase, kBase + pvocsmear::kVoices);

CTidewarpVSTEditor::CTidewarpVSTEditor(rtas::IProcess* process, AudioEffect* effect)
    : rtas::HostedEditor(process, effect, kLayout) {}

bool CTidewarpVSTEditor::open(void* window) {
    rtas::HostedEditor::open(window);
    // Each mode has a caption of its own, fixed from here on.
    if (auto* type = dynamic_cast<VGTTextButton*>(widget(kTypeTag))) {
        type->setName("granular");
        type->setOnName("pvoc");
    }
    applyMode();
    return true;
}

void CTidewarpVSTEditor::showChange(long index) {
    rtas::HostedEditor::showChange(index);
    switch (index) {
    case kRateTag:
        // Its unit follows the tempo lock.
        if (VGTControl* rate = widget(kRateTag)) {
            char label[kTextScratch] = {};
            effect->getParameterLabel(VstInt32(kRateTag), label);
            rate->setLabel(label);
        }
        break;
    case kBandsTag: refreshStretch(); break;
    case kTypeTag:
        refreshStretch();
        applyMode();
        break;
    default: break;
    }
}

void CTidewarpVSTEditor::refresh() {
    if (VGTControl* rate = widget(kRateTag)) rate->setValue(effect->getParameter(kRateTag));
}

// The knobs of the mode the type selects are enabled, the others disabled.
void CTidewarpVSTEditor::applyMode() {
    const bool pvoc = effect->getParameter(kTypeTag) >= 0.5f;
    for (const tidewarpui::ModeKnob& knob : tidewarpui::kModeKnobs)
        if (VGTControl* w = widget(kBase + knob.tag)) w->setDisabled(knob.pvoc != pvoc);
}

// The stretch knob's text depends on the FFT size and the mode.
void CTidewarpVSTEditor::refreshStretch() {
    if (VGTControl* stretch = widget(kStretchTag)) {
        stretch->setDirty(true);
        stretch->setValue(effect->getParameter(kStretchTag));
    }
}
