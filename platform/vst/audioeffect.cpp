/*
 * Implements the effect base classes. The constructor fills the AEffect the host sees and binds
 * the C thunks to it. The default virtuals answer zero, false or an empty string. AudioEffectX
 * turns host services into hostCall opcodes, and AEffEditor registers itself with its effect,
 * which then owns and deletes it. setEditor keeps the has-editor flag equal to whether an editor
 * is registered.
 */
#include "platform/vst/audioeffect.h"

#include <cstring>

namespace vst {
// The C-boundary thunks of the binary interface (vstexport.cpp).
void bindEffect(AudioEffect* effect, AEffect* e);
}  // namespace vst

// Negative program or parameter counts become 0, so the valid-index checks in the thunks reject
// every index.
AudioEffect::AudioEffect(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : audioMaster(master), numPrograms(programs < 0 ? 0 : programs), numParams(params < 0 ? 0 : params) {
    // Zeroing leaves every field not set below (unique ID, initial delay and the rest) at 0 until
    // a derived constructor sets it.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // The thunks recover the effect from this pointer once they have checked the magic number.
    cEffect.object = this;
    cEffect.version = 1;
    // Modern hosts require replacing processing; every effect offers it.
    cEffect.flags = effFlagsCanReplacing;
    vst::bindEffect(this, &cEffect);
}

// The editor's destructor sees that it is still registered and calls setEditor(nullptr) on this
// effect.
AudioEffect::~AudioEffect() {
    delete editor;
    editor = nullptr;
}

// Only the given bits change. For example, clearing effFlagsHasEditor leaves effFlagsCanReplacing
// set.
void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

// A negative count is recorded as 0. The delay is stored before the pending mark is raised, so a
// teller that sees the mark also finds this delay or a later one.
void AudioEffect::announceDelay(VstInt32 samples) {
    const VstInt32 delay = samples > 0 ? samples : 0;
    lastDelay.store(delay);
    delayPending.store(true);
}

VstIntPtr AudioEffect::hostCall(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // Passing cEffect lets the host tell which instance is calling.
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::process(float**, float**, VstInt32) {}
void AudioEffect::processReplacing(float**, float**, VstInt32) {}
void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }

// The effect takes the value first. The host then gets the index, with the value in the float
// argument.
void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    setParameter(index, value);
    hostCall(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::getParameterLabel(VstInt32, char* label) { *label = 0; }
void AudioEffect::getParameterDisplay(VstInt32, char* text) { *text = 0; }
void AudioEffect::getParameterName(VstInt32, char* text) { *text = 0; }
void AudioEffect::setProgramName(char*) {}
void AudioEffect::getProgramName(char* name) { *name = 0; }
VstInt32 AudioEffect::getChunk(void**, bool) { return 0; }
VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }

void AudioEffect::setEditor(AEffEditor* newEditor) {
    // The previous editor, if any, is not deleted here.
    editor = newEditor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

// ---- AudioEffectX -----------------------------------------------------------

AudioEffectX::AudioEffectX(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : AudioEffect(master, programs, params) {}

void AudioEffectX::resume() {}

VstInt32 AudioEffectX::processEvents(VstEvents*) { return 0; }
bool AudioEffectX::setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) { return false; }
bool AudioEffectX::setBypass(bool) { return false; }
VstInt32 AudioEffectX::canDo(char*) { return 0; }
bool AudioEffectX::getEffectName(char*) { return false; }
bool AudioEffectX::getVendorString(char*) { return false; }
bool AudioEffectX::getProductString(char*) { return false; }

bool AudioEffectX::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
    // Only the current program's name is known to the base.
    if (index != curProgram) return false;
    // The category is ignored, and a false answer leaves text unwritten.
    getProgramName(text);
    return true;
}

void AudioEffectX::wantEvents(VstInt32 filter) { hostCall(audioMasterWantMidi, 0, filter); }

VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) {
    // The host's answer is a pointer. Without a host callback it is 0, so the result is null.
    return reinterpret_cast<VstTimeInfo*>(hostCall(audioMasterGetTime, 0, filter));
}

// The host answers 0 for "connected" (inverted so that hosts ignoring the
// request make every pin look connected).
bool AudioEffectX::isInputConnected(VstInt32 input) { return hostCall(audioMasterPinConnected, input, 0) == 0; }
// The same opcode is used as for inputs, with value 1 marking an output pin.
bool AudioEffectX::isOutputConnected(VstInt32 output) { return hostCall(audioMasterPinConnected, output, 1) == 0; }

bool AudioEffectX::beginEdit(VstInt32 index) { return hostCall(audioMasterBeginEdit, index) != 0; }
bool AudioEffectX::endEdit(VstInt32 index) { return hostCall(audioMasterEndEdit, index) != 0; }
bool AudioEffectX::updateDisplay() { return hostCall(audioMasterUpdateDisplay) != 0; }
bool AudioEffectX::ioChanged() { return hostCall(audioMasterIOChanged) != 0; }
// The width travels as the index and the height as the value.
bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height) {
    return hostCall(audioMasterSizeWindow, width, height) != 0;
}

// ---- AEffEditor -------------------------------------------------------------

AEffEditor::AEffEditor(AudioEffect* owner) : effect(owner) {
    // Registering here makes the effect the owner that deletes this editor.
    if (effect) effect->setEditor(this);
}

AEffEditor::~AEffEditor() {
    // An editor that has since been replaced leaves the newer registration alone.
    if (effect && effect->getEditor() == this) effect->setEditor(nullptr);
}

bool AEffEditor::getRect(ERect** out) {
    *out = &rect;
    return true;
}

bool AEffEditor::open(void* ptr) {
    // Any non-null window makes isOpen true until close clears it.
    systemWindow = ptr;
    return true;
}

void AEffEditor::close() { systemWindow = nullptr; }
