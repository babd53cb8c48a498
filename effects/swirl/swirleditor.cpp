/*
 * Records each parameter value the effect gives, shows it in that parameter's control on request,
 * and sends edits of tagged controls back to the effect as automated changes.
 */
#include "effects/swirl/swirleditor.h"

namespace swirl {

swirlEditor::swirlEditor(AudioEffect* fx)
    : LayoutEditor(fx, swirl::editorLayout(0, swirl::kEditorTags - 1), EditorFace::Plugin, 0) {}

void swirlEditor::setParameter(long index, float value) {
    if (index >= 0 && index < swirl::kEditorTags) given_[index].store(value, std::memory_order_relaxed);
    parameterChanged(index);
}

void swirlEditor::showChange(long tag) {
    // control returns null outside 0..12, so given_ is only read at a valid tag.
    if (CControl* c = control(tag)) c->setValue(given_[tag].load(std::memory_order_relaxed));
}

void swirlEditor::valueChanged(CDrawContext*, CControl* c) {
    const long tag = c->getTag();
    if (tag < 0) return;
    effect->setParameterAutomated(static_cast<VstInt32>(tag), c->getValue());
    c->setDirty(true);
}

}  // namespace swirl
