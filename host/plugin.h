// The offline host: loads a bundle with dlopen through its exported
// VSTPluginMain and drives it through the binary interface only, the way a
// third-party host does. Used by the fxhost tool and by the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/aeffect.h"

namespace fxhost {

// Transport the host reports through audioMasterGetTime.
struct Transport {
    bool provideTime = true;  // false: answer GetTime with null
    double tempo = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    bool playing = true;
    // The fields this host knows (kVstTempoValid, kVstPpqPosValid, kVstBarsValid,
    // kVstTimeSigValid); the sample position and rate are always given.
    VstInt32 known = kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
    // false: every known field is filled and marked valid, whatever the request
    // asks for (most hosts); true: only the known fields the request asks for,
    // the others left zero (Ardour).
    bool onlyAsked = false;
};

struct MidiNote {  // one short MIDI message at a frame of the whole render
    int64_t frame = 0;
    unsigned char bytes[3] = {0, 0, 0};
};

class Plugin {
public:
    // Loads the bundle and calls its entry point; null with *error set on failure.
    static std::unique_ptr<Plugin> load(const std::string& path, std::string* error);
    ~Plugin();  // close() unless done, dlclose
    // Suspends if resumed, then effClose; returns the effect's answer. The
    // effect is gone afterwards: nothing but the destructor may follow.
    VstIntPtr close();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    AEffect* effect() const { return effect_; }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);

    // ---- lifecycle -----------------------------------------------------------
    void open();
    void setSampleRate(float rate);
    void setBlockSize(int frames);
    void resume();
    void suspend();

    // ---- identity and texts ----------------------------------------------------
    std::string effectName();
    std::string vendorString();
    std::string productString();
    std::string paramName(int index);
    std::string paramDisplay(int index);
    std::string paramLabel(int index);
    std::string programName();                 // current program
    // A program's name as hosts that list programs by index read it; nothing
    // when the effect does not answer (such hosts then show a number).
    std::optional<std::string> programNameIndexed(int index);
    int numParams() const { return effect_->numParams; }
    int numPrograms() const { return effect_->numPrograms; }
    int numInputs() const { return effect_->numInputs; }
    int numOutputs() const { return effect_->numOutputs; }
    int uniqueID() const { return effect_->uniqueID; }
    VstIntPtr canDo(const char* text);

    // ---- state -----------------------------------------------------------------
    void setProgram(int index);   // inside the begin/end set-program bracket
    int program();
    void setParameter(int index, float value) { effect_->setParameter(effect_, index, value); }
    float getParameter(int index) { return effect_->getParameter(effect_, index); }
    std::vector<char> getChunk(bool preset);
    VstIntPtr setChunk(const std::vector<char>& data, bool preset);

    // ---- processing ------------------------------------------------------------
    // One block: time info for its start, MIDI events (frames relative to the
    // block), then processReplacing (or process when accumulate is true).
    void processBlock(float** inputs, float** outputs, int frames, bool accumulate = false);
    void sendEvents(const std::vector<VstMidiEvent>& events);

    Transport transport;
    double samplePosition = 0.0;      // frame of the next block's start
    std::atomic<int> automateCalls{0};
    // Told of each parameter change the effect reports as the user's
    // (audioMasterAutomate), on the thread that reports it.
    std::function<void(int index, float value)> onAutomate;
    // Told of every call the effect makes to the host, before it is answered,
    // on the thread that makes it (tests: what an effect's callbacks see).
    std::function<void(VstInt32 opcode)> onHostCall;
    std::atomic<int> beginEditCalls{0};
    std::atomic<int> endEditCalls{0};
    std::atomic<int> timeRequests{0};
    // The delay a host compensates: the initial delay at load, read again at
    // every audioMasterIOChanged.
    std::atomic<int> heardDelay{0};
    std::atomic<int> ioChangedCalls{0};
    // audioMasterIOChanged calls made on the thread that last processed or
    // sent events: a host must never hear of a change from its audio thread.
    std::atomic<int> ioChangedOnAudioThread{0};
    int pinConnectedInputs = 2;       // pins below this count answer "connected"

private:
    Plugin() { eventStore_.reserve(64 * 1024); }  // event lists rarely need to grow
    static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                  void* ptr, float opt);
    VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    VstTimeInfo* timeInfo(VstIntPtr request);

    void* library_ = nullptr;
    AEffect* effect_ = nullptr;
    float sampleRate_ = 44100.0f;
    int blockSize_ = 1024;
    bool resumed_ = false;
    VstTimeInfo time_{};
    std::vector<char> eventStore_;
    std::atomic<std::thread::id> audioThread_{};
};

}  // namespace fxhost
