#include "effects/warble/pvocpitcheditor.h"

#include <algorithm>
#include <iterator>

#include "effects/warble/pvocpitch.h"

namespace {

constexpr long kTypeTag = pvocpitch::kSineFft;
constexpr long kVocoderTag = pvocpitch::kMidiVocoder;
constexpr long kTuningTag = pvocpitch::kTuning;
constexpr long kHarmonicsTag = pvocpitch::kMidiHarmonics;
constexpr long kPitchTag = pvocpitch::kPitchShift;

}  // namespace

pvocpitcheditor::pvocpitcheditor(AudioEffect* fx) : AEffGUIEditor(fx) {
    background = new CBitmap(warble::kBackgroundBitmap);
    rect = {0, 0, warble::kEditorHeight, warble::kEditorWidth};
}

pvocpitcheditor::~pvocpitcheditor() {
    if (background) background->forget();
    background = nullptr;
}

void pvocpitcheditor::clearWidgets() {
    for (VGTControl*& w : widgets) w = nullptr;
}

bool pvocpitcheditor::open(void* window) {
    if (frame) close();  // a second open without close starts afresh
    AEffGUIEditor::open(window);
    std::copy(std::begin(warble::kEditorPalette), std::end(warble::kEditorPalette), palette);
    frame = new CFrame(CRect(0, 0, warble::kEditorWidth, warble::kEditorHeight), window, this);
    frame->setBackground(background);
    const VGTBuildContext build{this, palette, effect, 0, DonutAngle::Standard};
    for (const VGTLayoutEntry& entry : warble::kEditorLayout) {
        VGTControl* w = buildWidget(entry, build);
        widgets[entry.tag] = w;
        frame->addView(w);
    }
    const bool vocoder = effect->getParameter(kVocoderTag) >= 0.5f;
    widgets[kHarmonicsTag]->setDisabled(!vocoder);
    widgets[kVocoderTag]->setValue(vocoder ? 1.0f : 0.0f);
    opened = true;
    return true;
}

void pvocpitcheditor::close() {
    if (!frame) return;
    opened = false;
    clearWidgets();
    AEffGUIEditor::close();
}

void pvocpitcheditor::idle() {
    auto* fx = static_cast<pvocpitch*>(effect);
    if (frame && opened && fx->constructionStage >= 2) AEffGUIEditor::idle();
}

void pvocpitcheditor::refreshDisplayButton(long tag) {
    VGTControl* button = widgets[tag];
    if (!button) return;
    char text[kTextScratch] = {};
    effect->getParameterDisplay(static_cast<VstInt32>(tag), text);
    button->setValue(effect->getParameter(static_cast<VstInt32>(tag)));
    button->setName(text);
}

void pvocpitcheditor::setParameter(VstInt32 index, float) {
    if (!frame || index < 0 || index > kTuningTag) return;
    switch (index) {
    case kTypeTag: refreshDisplayButton(kTypeTag); break;
    case kVocoderTag:
        if (widgets[kVocoderTag]) widgets[kVocoderTag]->setValue(effect->getParameter(kVocoderTag));
        if (widgets[kHarmonicsTag]) widgets[kHarmonicsTag]->setDisabled(effect->getParameter(kVocoderTag) < 0.5f);
        break;
    case kTuningTag:
        refreshDisplayButton(kTuningTag);
        // The pitch knob's text switches between cent and ratio steps.
        setParameter(kPitchTag, 0.0f);
        break;
    default:
        if (widgets[index]) widgets[index]->setValue(effect->getParameter(index));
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
        if (VGTControl* pitch = widgets[kPitchTag]) pitch->setDirty(true);
    }
}
