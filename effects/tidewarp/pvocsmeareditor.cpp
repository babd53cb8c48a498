#include "effects/tidewarp/pvocsmeareditor.h"

#include <algorithm>
#include <iterator>

pvocsmeareditor::pvocsmeareditor(pvocsmear* fx) : AEffGUIEditor(fx) {
    background = new CBitmap(tidewarpui::kBackgroundBitmap);
    rect = {0, 0, tidewarpui::kEditorHeight, tidewarpui::kEditorWidth};
}

pvocsmeareditor::~pvocsmeareditor() {
    if (background) background->forget();
    background = nullptr;
}

bool pvocsmeareditor::open(void* window) {
    if (frame) close();  // a second open without close starts afresh
    refresh.start();
    std::copy(std::begin(tidewarpui::kEditorPalette), std::end(tidewarpui::kEditorPalette), palette);
    AEffGUIEditor::open(window);
    frame = new CFrame(CRect(0, 0, tidewarpui::kEditorWidth, tidewarpui::kEditorHeight), window, this);
    frame->setBackground(background);
    const VGTBuildContext build{this, palette, effect, 0, DonutAngle::Standard};
    for (const VGTLayoutEntry& entry : tidewarpui::kEditorLayout) {
        VGTControl* w = buildWidget(entry, build);
        if (entry.tag == tidewarpui::kLogoTag)
            logo = static_cast<VGTLogo*>(w);
        else
            widgets[entry.tag] = w;
        frame->addView(w);
    }
    applyMode();
    opened = true;
    return true;
}

void pvocsmeareditor::close() {
    if (!frame) return;
    opened = false;
    std::fill(std::begin(widgets), std::end(widgets), nullptr);
    logo = nullptr;
    AEffGUIEditor::close();
}

void pvocsmeareditor::idle() {
    if (!frame || !opened || static_cast<pvocsmear*>(effect)->constructionStage <= 1) return;
    AEffGUIEditor::idle();
    if (!refresh.due(tidewarpui::kRefreshInterval)) return;
    if (VGTControl* rate = widgets[pvocsmear::kRate]) rate->setValue(effect->getParameter(pvocsmear::kRate));
}

void pvocsmeareditor::applyMode() {
    const bool pvoc = effect->getParameter(pvocsmear::kType) >= 0.5f;
    for (const tidewarpui::ModeKnob& knob : tidewarpui::kModeKnobs)
        if (VGTControl* w = widgets[knob.tag]) w->setDisabled(knob.pvoc != pvoc);
}

void pvocsmeareditor::refreshStretch() {
    if (VGTControl* stretch = widgets[pvocsmear::kStretch]) {
        stretch->setDirty(true);
        stretch->setValue(effect->getParameter(pvocsmear::kStretch));
    }
}

void pvocsmeareditor::setParameter(VstInt32 index, float) {
    if (!frame || index < 0 || index >= tidewarpui::kEditorTags) return;
    VGTControl* w = widgets[index];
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
