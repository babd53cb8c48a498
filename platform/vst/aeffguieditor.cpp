#include "platform/vst/aeffguieditor.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* fx) : AEffEditor(fx) {}

AEffGUIEditor::~AEffGUIEditor() {
    delete frame;
    frame = nullptr;
}

void AEffGUIEditor::close() {
    delete frame;
    frame = nullptr;
    AEffEditor::close();
}

void AEffGUIEditor::idle() {
    if (frame) frame->idle();
}

void AEffGUIEditor::draw(ERect*) {
    if (frame) frame->redraw();
}

void AEffGUIEditor::setParameter(VstInt32, float) {}

// Only effects of the extended kind can tell the host about edits.
void AEffGUIEditor::beginEdit(long index) {
    if (auto* fx = dynamic_cast<AudioEffectX*>(effect)) fx->beginEdit(static_cast<VstInt32>(index));
}

void AEffGUIEditor::endEdit(long index) {
    if (auto* fx = dynamic_cast<AudioEffectX*>(effect)) fx->endEdit(static_cast<VstInt32>(index));
}

void AEffGUIEditor::doIdleStuff() { idle(); }
