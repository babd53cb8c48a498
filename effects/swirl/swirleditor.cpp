#include "effects/swirl/swirleditor.h"

#include <algorithm>
#include <iterator>

swirlEditor::swirlEditor(AudioEffect* fx) : AEffGUIEditor(fx) {
    background = new CBitmap(swirl::kBackgroundBitmap);
    // The window is the bitmap's size; without the picture, the controls' extent.
    const bool loaded = background->isLoaded();
    rect = {0, 0, static_cast<VstInt16>(loaded ? background->getHeight() : swirl::kEditorMinHeight),
            static_cast<VstInt16>(loaded ? background->getWidth() : swirl::kEditorMinWidth)};
}

swirlEditor::~swirlEditor() {
    if (background) background->forget();
    background = nullptr;
}

bool swirlEditor::open(void* window) {
    if (frame) close();  // a second open without close starts afresh
    std::copy(std::begin(swirl::kEditorPalette), std::end(swirl::kEditorPalette), palette);
    AEffGUIEditor::open(window);
    CFrame* made = new CFrame(CRect(0, 0, rect.right, rect.bottom), window, this);
    made->setBackground(background);
    const VGTBuildContext build{this, palette, effect, 0, DonutAngle::Standard};
    for (const VGTLayoutEntry& entry : swirl::kEditorLayout) {
        const bool isLogo = entry.tag == swirl::kLogoTag;
        VGTControl* w = buildWidget(entry, build, isLogo ? rect.right : -1);
        if (isLogo)
            logo = static_cast<VGTLogo*>(w);
        else
            controls[entry.tag] = w;
        made->addView(w);
    }
    frame = made;
    return true;
}

void swirlEditor::close() {
    if (!frame) return;
    logo = nullptr;
    for (CControl*& c : controls) c = nullptr;
    AEffGUIEditor::close();
}

void swirlEditor::setParameter(long index, float value) {
    if (!frame) return;
    if (CControl* c = control(index)) c->setValue(value);
}

void swirlEditor::valueChanged(CDrawContext*, CControl* c) {
    const long tag = c->getTag();
    if (tag < 0) return;
    effect->setParameterAutomated(static_cast<VstInt32>(tag), c->getValue());
    c->setDirty(true);
}
