// Our stand-in for the plug-in SDK's effect base classes. Effects derive from
// AudioEffectX and override the virtual operations; the binary interface
// (dispatcher, opcodes, entry point) lives in vstexport.cpp and is never seen
// by effect code.
//
// Threads: "audio" = the host's audio thread (never blocks, never allocates);
// "ui" = host or editor thread (may block); "any" = either.
#pragma once

#include <atomic>
#include <thread>

#include "platform/relaxed.h"
#include "platform/teller.h"
#include "platform/vst/aeffect.h"

class AEffEditor;
struct EditorImage;
namespace vst {
class DelayNotice;
}

// Text buffers handed to get*Name/Display/Label and getProgramName hold at least
// kTextScratch bytes, zero-filled; the dispatcher copies the result to the host
// within the host's limit.
constexpr int kTextScratch = 256;

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect();  // deletes the registered editor
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }

    // ---- lifecycle (ui) ----------------------------------------------------
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(VstInt32 size) { blockSize = size; }
    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }

    // ---- processing (audio) ------------------------------------------------
    virtual void process(float** inputs, float** outputs, VstInt32 sampleFrames);
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames);

    // ---- parameters (any) --------------------------------------------------
    virtual void setParameter(VstInt32 index, float value);
    virtual float getParameter(VstInt32 index);
    // Sets the parameter and tells the host the user changed it (ui).
    virtual void setParameterAutomated(VstInt32 index, float value);
    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);

    // ---- programs (ui) -----------------------------------------------------
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    // Chunks: *data stays owned by the effect until the next call.
    virtual VstInt32 getChunk(void** data, bool isPreset = false);
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false);

    // ---- editor (ui) -------------------------------------------------------
    virtual void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    // ---- set-up, from constructors -----------------------------------------
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 n) { cEffect.numInputs = n; }
    void setNumOutputs(VstInt32 n) { cEffect.numOutputs = n; }
    void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }

    // ---- delay changes (any, the audio thread included: no allocation, no lock) --
    // Records a changed delay (negative counts as 0). The host is told, by
    // updating the initial delay and sending audioMasterIOChanged, at its next
    // dispatcher call made outside process, processReplacing and processEvents,
    // whatever thread makes it; never from inside processing. One thread tells
    // at a time, until nothing is pending, so the host never keeps an older
    // delay. A delay equal to the one last told is not told again.
    void announceDelay(VstInt32 samples);
    // The delay last announced, or -1 when none was since construction; for a
    // face other than the VST dispatcher (the RTAS adapters) that tells its host itself.
    VstInt32 lastAnnouncedDelay() const { return lastDelay.load(); }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    VstInt32 getNumPrograms() const { return numPrograms; }
    VstInt32 getNumParams() const { return numParams; }

    // Calls the host; 0 when there is no host callback.
    VstIntPtr hostCall(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);

protected:
    void setFlag(VstInt32 flag, bool state);

    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    // Set on host threads (the rate also by RTAS renders), read while processing.
    Relaxed<float> sampleRate = 44100.0f;
    Relaxed<VstInt32> blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    Relaxed<VstInt32> curProgram = 0;
    AEffect cEffect;

private:
    friend class vst::DelayNotice;
    static_assert(std::atomic<std::thread::id>::is_always_lock_free, "processing is marked without a lock");
    // An announcement stores the delay, then marks it pending; the teller
    // clears the mark, then tells the delay stored last, so what a VST host
    // is told last is the last delay announced, also when two threads
    // announce at once. Sequentially consistent: a teller that stops sees an
    // announcement made while it told (platform/teller.h).
    std::atomic<VstInt32> lastDelay{-1};  // the last announced, kept
    std::atomic<bool> delayPending{false};  // not yet told to a VST host
    Teller delayTeller;
    // The thread inside process, processReplacing or processEvents now; none outside.
    std::atomic<std::thread::id> processingThread{};
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    // ---- lifecycle (ui) ----------------------------------------------------
    void resume() override;

    // ---- events and processing (audio) -------------------------------------
    virtual VstInt32 processEvents(VstEvents* events);
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output);
    virtual bool setBypass(bool onOff);

    // ---- identity and capabilities (any; may come before open) --------------
    virtual VstInt32 canDo(char* text);
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstPlugCategory getPlugCategory() { return kPlugCategEffect; }
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text);
    virtual VstInt32 getNumMidiInputChannels() { return 0; }

    // ---- host services -----------------------------------------------------
    void wantEvents(VstInt32 filter = 1);                 // ui
    VstTimeInfo* getTimeInfo(VstInt32 filter);            // audio; may return null
    bool isInputConnected(VstInt32 input);                // any
    bool isOutputConnected(VstInt32 output);              // any
    bool beginEdit(VstInt32 index);                       // ui
    bool endEdit(VstInt32 index);                         // ui
    bool updateDisplay();                                 // ui
    bool ioChanged();                                     // ui
    bool sizeWindow(VstInt32 width, VstInt32 height);     // ui
};

// Base of every editor: registers itself with its effect; the effect deletes it.
class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect);
    virtual ~AEffEditor();

    virtual bool getRect(ERect** rect);
    virtual bool open(void* ptr);
    virtual void close();
    virtual void idle() {}
    // Copies the open editor's picture (see editorimage.h); false when there is none.
    virtual bool copyImage(EditorImage&) { return false; }
    bool isOpen() const { return systemWindow != nullptr; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
    ERect rect{0, 0, 0, 0};
};

// The entry glue each effect defines (its bundle calls it).
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
