/*
 * Wraps one dynamically loaded VST 2 effect. Plugin::load opens the library, calls its
 * VSTPluginMain with hostCallback, and stores the Plugin pointer in the effect's resvd1 so later
 * callbacks can find it. Calls into the effect go through dispatch and processBlock. The effect's
 * calls back arrive in hostCallback, which routes them to answer. answer supplies time, rate,
 * block size and capability replies, counts automation, edit and IO-change calls, and forwards
 * calls to the optional onAutomate and onHostCall hooks.
 */
#include "host/plugin.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>

namespace fxhost {

namespace {
// The plug-in may call back inside its entry point, before we know its AEffect.
thread_local Plugin* loadingPlugin = nullptr;

constexpr int kTextBuffer = 256;  // larger than any limit, so overruns are visible to tests
}  // namespace

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::unique_ptr<Plugin>();
    };
    // RTLD_NOW makes unresolved symbols fail here rather than at first use.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return fail(std::string("cannot load: ") + dlerror());
    using Entry = AEffect* (*)(audioMasterCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(lib, "VSTPluginMain"));
    if (!entry) {
        dlclose(lib);
        return fail("no VSTPluginMain in " + path);
    }
    std::unique_ptr<Plugin> plugin(new Plugin());
    plugin->library_ = lib;
    // Set only for the duration of the entry call, because resvd1 cannot yet point back to this
    // Plugin.
    loadingPlugin = plugin.get();
    AEffect* effect = entry(&Plugin::hostCallback);
    loadingPlugin = nullptr;
    // Returning here destroys the Plugin, and its destructor unloads the library; close does
    // nothing because effect_ is still null.
    if (!effect) return fail("entry point returned no effect");
    if (effect->magic != kEffectMagic) return fail("bad magic number");
    effect->resvd1 = reinterpret_cast<VstIntPtr>(plugin.get());
    plugin->effect_ = effect;
    // heardDelay starts at the declared latency and is updated on each audioMasterIOChanged.
    plugin->heardDelay = effect->initialDelay;
    return plugin;
}

Plugin::~Plugin() {
    close();
    if (library_) dlclose(library_);
}

VstIntPtr Plugin::close() {
    if (!effect_) return 0;
    // A resumed effect is suspended first, so effClose never reaches a running effect.
    if (resumed_) dispatch(effMainsChanged, 0, 0);
    const VstIntPtr answer = dispatch(effClose);
    // Nulling effect_ makes a second call, such as the destructor's, return 0 without dispatching.
    effect_ = nullptr;
    return answer;
}

VstIntPtr Plugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // Must only be called while an effect is loaded and not yet closed, because effect_ is used
    // without a check.
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Plugin::open() { dispatch(effOpen); }

void Plugin::setSampleRate(float rate) {
    sampleRate_ = rate;
    dispatch(effSetSampleRate, 0, 0, nullptr, rate);
}

void Plugin::setBlockSize(int frames) {
    blockSize_ = frames;
    dispatch(effSetBlockSize, 0, frames);
}

void Plugin::resume() {
    dispatch(effMainsChanged, 0, 1);
    resumed_ = true;
}

void Plugin::suspend() {
    dispatch(effMainsChanged, 0, 0);
    resumed_ = false;
}

static std::string textCall(Plugin& p, VstInt32 opcode, VstInt32 index, VstIntPtr value = 0) {
    char buffer[kTextBuffer] = {};
    p.dispatch(opcode, index, value, buffer);
    // The last byte is forced to zero, so an effect that fills the whole buffer still yields a
    // terminated string.
    buffer[kTextBuffer - 1] = 0;
    return buffer;
}

std::string Plugin::effectName() { return textCall(*this, effGetEffectName, 0); }
std::string Plugin::vendorString() { return textCall(*this, effGetVendorString, 0); }
std::string Plugin::productString() { return textCall(*this, effGetProductString, 0); }
std::string Plugin::paramName(int index) { return textCall(*this, effGetParamName, index); }
std::string Plugin::paramDisplay(int index) { return textCall(*this, effGetParamDisplay, index); }
std::string Plugin::paramLabel(int index) { return textCall(*this, effGetParamLabel, index); }
std::string Plugin::programName() { return textCall(*this, effGetProgramName, 0); }
std::optional<std::string> Plugin::programNameIndexed(int index) {
    char buffer[kTextBuffer] = {};
    // An answer of 0 means the effect did not answer. The caller then sees nullopt rather than an
    // empty name.
    if (dispatch(effGetProgramNameIndexed, index, -1, buffer) == 0) return std::nullopt;
    buffer[kTextBuffer - 1] = 0;
    return std::string(buffer);
}

VstIntPtr Plugin::canDo(const char* text) { return dispatch(effCanDo, 0, 0, const_cast<char*>(text)); }

void Plugin::setProgram(int index) {
    dispatch(effBeginSetProgram);
    dispatch(effSetProgram, 0, index);
    dispatch(effEndSetProgram);
}

int Plugin::program() { return static_cast<int>(dispatch(effGetProgram)); }

std::vector<char> Plugin::getChunk(bool preset) {
    void* data = nullptr;
    VstIntPtr size = dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
    if (size <= 0 || !data) return {};
    const char* bytes = static_cast<const char*>(data);
    // The bytes are copied out because the chunk buffer belongs to the effect.
    return std::vector<char>(bytes, bytes + size);
}

VstIntPtr Plugin::setChunk(const std::vector<char>& data, bool preset) {
    return dispatch(effSetChunk, preset ? 1 : 0, static_cast<VstIntPtr>(data.size()),
                    const_cast<char*>(data.data()));
}

VstTimeInfo* Plugin::timeInfo(VstIntPtr request) {
    // Every request is counted, including those answered with nothing.
    ++timeRequests;
    if (!transport.provideTime) return nullptr;
    std::memset(&time_, 0, sizeof(time_));
    time_.samplePos = samplePosition;
    time_.sampleRate = sampleRate_;
    // Only the tempo, position, bar and time-signature fields can be filled, and only those
    // transport.known allows. With onlyAsked, the request's bits narrow this further.
    VstInt32 fill = transport.known & (kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid);
    if (transport.onlyAsked) fill &= static_cast<VstInt32>(request);
    // Quarter notes since the start: at 44100 Hz and 120 BPM, sample 88200 is 2 seconds, so ppq is
    // 4.
    const double ppq = samplePosition / sampleRate_ * transport.tempo / 60.0;
    if (fill & kVstTempoValid) time_.tempo = transport.tempo;
    if (fill & kVstPpqPosValid) time_.ppqPos = ppq;
    if (fill & kVstBarsValid) {
        double quartersPerBar = transport.timeSigNumerator * 4.0 / transport.timeSigDenominator;
        // Start of the current bar in quarters. In 4/4 a bar is 4 quarters, so ppq 5 gives 4; in
        // 6/8 a bar is 3 quarters.
        time_.barStartPos = std::floor(ppq / quartersPerBar) * quartersPerBar;
    }
    if (fill & kVstTimeSigValid) {
        time_.timeSigNumerator = transport.timeSigNumerator;
        time_.timeSigDenominator = transport.timeSigDenominator;
    }
    time_.flags = fill;
    if (transport.playing) time_.flags |= kVstTransportPlaying;
    // The answer lives in time_, so each request overwrites the previous one.
    return &time_;
}

void Plugin::sendEvents(const std::vector<VstMidiEvent>& events) {
    if (events.empty()) return;
    // VstEvents with room for every pointer, followed by the events themselves.
    size_t header = offsetof(VstEvents, events) + sizeof(VstEvent*) * events.size();
    eventStore_.assign(header + sizeof(VstMidiEvent) * events.size(), 0);
    auto* list = reinterpret_cast<VstEvents*>(eventStore_.data());
    auto* store = reinterpret_cast<VstMidiEvent*>(eventStore_.data() + header);
    // The calling thread is recorded as the audio thread for the audioMasterIOChanged count.
    audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    list->numEvents = static_cast<VstInt32>(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        store[i] = events[i];
        list->events[i] = reinterpret_cast<VstEvent*>(&store[i]);
    }
    dispatch(effProcessEvents, 0, 0, list);
}

void Plugin::processBlock(float** inputs, float** outputs, int frames, bool accumulate) {
    audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // accumulate selects the VST 2 process call, which adds into the outputs; otherwise
    // processReplacing overwrites them.
    if (accumulate)
        effect_->process(effect_, inputs, outputs, frames);
    else
        effect_->processReplacing(effect_, inputs, outputs, frames);
    // The position advances only after the block, so time requests made during it see the block's
    // first sample.
    samplePosition += frames;
}

VstIntPtr Plugin::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt) {
    Plugin* self = nullptr;
    if (effect && effect->resvd1) self = reinterpret_cast<Plugin*>(effect->resvd1);
    // During the entry call resvd1 is not yet set, so the Plugin being loaded on this thread
    // answers.
    if (!self) self = loadingPlugin;
    // The version is answered even when no Plugin is known; every other call then gets 0.
    if (opcode == audioMasterVersion) return kVstVersion;
    if (!self) return 0;
    return self->answer(opcode, index, value, ptr, opt);
}

VstIntPtr Plugin::answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (onHostCall) onHostCall(opcode);
    switch (opcode) {
    case audioMasterAutomate:
        ++automateCalls;
        if (onAutomate) onAutomate(index, opt);
        return 1;
    case audioMasterCurrentId: return 0;
    case audioMasterPinConnected: {
        // A value of 0 asks about inputs, whose count is pinConnectedInputs; any other value asks
        // about the two outputs.
        int count = value == 0 ? pinConnectedInputs : 2;
        return index >= 0 && index < count ? 0 : 1;  // 0 means connected
    }
    case audioMasterWantMidi: return 1;
    // The request's value is the mask of fields the effect wants, which timeInfo uses when
    // onlyAsked is set.
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(timeInfo(value));
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(sampleRate_);
    case audioMasterGetBlockSize: return blockSize_;
    case audioMasterGetCurrentProcessLevel: return 4;  // offline
    case audioMasterGetVendorString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "effect suite");
        return 1;
    case audioMasterGetProductString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "fxhost");
        return 1;
    case audioMasterGetVendorVersion: return 1;
    case audioMasterCanDo: {
        const char* text = static_cast<const char*>(ptr);
        if (!text) return 0;
        static const char* yes[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "sizeWindow",
                                    "startStopProcess"};
        for (const char* y : yes)
            if (std::strcmp(text, y) == 0) return 1;
        // -1 tells the effect the host cannot do it.
        return -1;
    }
    case audioMasterGetLanguage: return 1;
    case audioMasterBeginEdit: ++beginEditCalls; return 1;
    case audioMasterEndEdit: ++endEditCalls; return 1;
    case audioMasterUpdateDisplay: return 1;
    case audioMasterIOChanged:
        ++ioChangedCalls;
        // Also counted separately when the call comes from the thread last seen in processBlock or
        // sendEvents.
        if (audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) ++ioChangedOnAudioThread;
        // The latency is reread, since the effect changes initialDelay before signalling the
        // change.
        if (effect_) heardDelay = effect_->initialDelay;
        return 1;
    case audioMasterSizeWindow: return 1;
    default: return 0;
    }
}

}  // namespace fxhost
