// The binary interface: C thunks that hosts call through the AEffect, mapped
// onto AudioEffectX's virtual operations. Every thunk checks indices and
// pointers, bounds every string it hands back, and lets no exception escape.
// process, processReplacing and processEvents run in the processing
// floating-point mode (platform/fpmode.h) and give the host back its own.
// setParameter and the dispatcher's other calls keep the caller's mode: they
// map a few values in 0..1, and an editor or an RTAS control reaches the same
// setParameter on other threads without passing here.
#include "platform/vst/vstexport.h"

#include "platform/fpmode.h"
#include "platform/vst/editorimage.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

namespace vst {

void copyBounded(char* dst, const char* src, size_t limit) {
    if (!dst || limit == 0) return;
    const size_t n = src ? strnlen(src, limit - 1) : 0;
    if (n > 0) std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Tells the host of a delay announced on any thread, never from inside
// processing: at any dispatcher call made outside process, processReplacing
// and processEvents, on whatever thread (offline hosts run everything on one).
class DelayNotice {
public:
    // Marks the calling thread as inside processing while it lives. A call
    // nested in processing on the same thread leaves the mark to the outer one.
    class Processing {
    public:
        explicit Processing(AudioEffect* fx)
            : fx_(fx),
              self_(std::this_thread::get_id()),
              nested_(fx->processingThread.exchange(self_, std::memory_order_relaxed) == self_) {}
        ~Processing() {
            if (nested_) return;
            std::thread::id self = self_;
            fx_->processingThread.compare_exchange_strong(self, std::thread::id(), std::memory_order_relaxed);
        }
        Processing(const Processing&) = delete;
        Processing& operator=(const Processing&) = delete;

    private:
        AudioEffect* fx_;
        std::thread::id self_;
        bool nested_;
    };

    // One thread at a time takes the announced delay, writes it into the
    // effect structure and tells the host, until none is pending: two host
    // threads can never leave an older delay written last.
    static void tell(AudioEffect* fx) {
        if (fx->processingThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
        fx->delayTeller.run([fx] { return fx->delayPending.load(); },
                            [fx] {
                                if (!fx->delayPending.exchange(false)) return;
                                const VstInt32 delay = fx->lastDelay.load();
                                std::atomic_ref<VstInt32> told(fx->cEffect.initialDelay);
                                if (delay < 0 || delay == told.load(std::memory_order_relaxed)) return;
                                told.store(delay, std::memory_order_relaxed);
                                fx->hostCall(audioMasterIOChanged);
                            });
    }
};

namespace {

// Host buffer limits for the texts we hand back (characters + NUL).
// Labels keep to the nominal 8 characters: one old host gives a 9-byte buffer.
// Names and displays may use 24 bytes, which every current host accepts.
constexpr size_t kLabelLimit = kVstMaxParamStrLen + 1;
constexpr size_t kParamTextLimit = 24;

AudioEffectX* effectOf(AEffect* e) {
    if (!e || e->magic != kEffectMagic) return nullptr;
    return static_cast<AudioEffectX*>(static_cast<AudioEffect*>(e->object));
}

bool validParam(AudioEffect* fx, VstInt32 index) { return index >= 0 && index < fx->getNumParams(); }
bool validProgram(AudioEffect* fx, VstIntPtr index) { return index >= 0 && index < fx->getNumPrograms(); }

// Runs a text getter on a zeroed scratch buffer, then copies it out bounded.
template <typename Getter>
VstIntPtr textOut(void* ptr, size_t limit, Getter getter) {
    if (!ptr) return 0;
    char scratch[kTextScratch] = {};
    VstIntPtr result = getter(scratch);
    scratch[kTextScratch - 1] = 0;
    copyBounded(static_cast<char*>(ptr), scratch, limit);
    return result;
}

VstIntPtr dispatch(AudioEffectX* fx, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    switch (opcode) {
    case effOpen: fx->open(); return 0;
    case effClose: fx->close(); delete fx; return 1;
    case effSetProgram:
        if (validProgram(fx, value)) fx->setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram: return fx->getProgram();
    case effSetProgramName: {
        if (!ptr) return 0;
        char name[kVstMaxProgNameLen] = {};
        copyBounded(name, static_cast<const char*>(ptr), sizeof(name));
        fx->setProgramName(name);
        return 0;
    }
    case effGetProgramName:
        return textOut(ptr, kVstMaxProgNameLen, [&](char* t) { fx->getProgramName(t); return 0; });
    case effGetParamLabel:
        if (!validParam(fx, index)) return 0;
        return textOut(ptr, kLabelLimit, [&](char* t) { fx->getParameterLabel(index, t); return 0; });
    case effGetParamDisplay:
        if (!validParam(fx, index)) return 0;
        return textOut(ptr, kParamTextLimit, [&](char* t) { fx->getParameterDisplay(index, t); return 0; });
    case effGetParamName:
        if (!validParam(fx, index)) return 0;
        return textOut(ptr, kParamTextLimit, [&](char* t) { fx->getParameterName(index, t); return 0; });
    case effSetSampleRate:
        // A rate that is not a positive finite number is ignored.
        if (std::isfinite(opt) && opt > 0.0f) fx->setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        if (value > 0 && value <= (1 << 24)) fx->setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effSetBlockSizeAndSampleRate:
        if (value > 0 && value <= (1 << 24)) fx->setBlockSize(static_cast<VstInt32>(value));
        if (std::isfinite(opt) && opt > 0.0f) fx->setSampleRate(opt);
        return 0;
    case effMainsChanged:
        if (value)
            fx->resume();
        else
            fx->suspend();
        return 0;
    case effEditGetRect: {
        if (!ptr || !fx->getEditor()) return 0;
        ERect** out = static_cast<ERect**>(ptr);
        *out = nullptr;
        return fx->getEditor()->getRect(out) ? 1 : 0;
    }
    case effEditOpen: return fx->getEditor() && fx->getEditor()->open(ptr) ? 1 : 0;
    case effEditClose:
        if (fx->getEditor()) fx->getEditor()->close();
        return 0;
    case effEditIdle:
        if (fx->getEditor()) fx->getEditor()->idle();
        return 0;
    case effGetChunk:
        if (!ptr) return 0;
        *static_cast<void**>(ptr) = nullptr;
        return fx->getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        if (!ptr || value <= 0 || value > 0x7FFFFFFF) return 0;
        return fx->setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    case effProcessEvents: {
        const platform::ProcessingMode mode;
        const DelayNotice::Processing processing(fx);
        VstEvents* events = static_cast<VstEvents*>(ptr);
        if (!events || events->numEvents <= 0) return 0;
        return fx->processEvents(events);
    }
    case effCanBeAutomated: return validParam(fx, index) ? 1 : 0;
    case effGetProgramNameIndexed:
        if (!validProgram(fx, index)) return 0;
        return textOut(ptr, kVstMaxProgNameLen, [&](char* t) {
            return fx->getProgramNameIndexed(static_cast<VstInt32>(value), index, t) ? 1 : 0;
        });
    case effGetPlugCategory: return fx->getPlugCategory();
    case effSetSpeakerArrangement: {
        auto* in = reinterpret_cast<VstSpeakerArrangement*>(value);
        auto* out = static_cast<VstSpeakerArrangement*>(ptr);
        if (!in || !out) return 0;
        return fx->setSpeakerArrangement(in, out) ? 1 : 0;
    }
    case effSetBypass: return fx->setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return textOut(ptr, kVstMaxEffectNameLen, [&](char* t) { return fx->getEffectName(t) ? 1 : 0; });
    case effGetVendorString:
        return textOut(ptr, kVstMaxVendorStrLen, [&](char* t) { return fx->getVendorString(t) ? 1 : 0; });
    case effGetProductString:
        return textOut(ptr, kVstMaxProductStrLen, [&](char* t) { return fx->getProductString(t) ? 1 : 0; });
    case effGetVendorVersion: return fx->getVendorVersion();
    case effCanDo: {
        if (!ptr) return 0;
        char text[kTextScratch] = {};
        copyBounded(text, static_cast<const char*>(ptr), sizeof(text));
        return fx->canDo(text);
    }
    case effVendorSpecific:
        if (index != kEditorImageIndex || value != kEditorImageValue || !ptr || !fx->getEditor()) return 0;
        return fx->getEditor()->copyImage(*static_cast<EditorImage*>(ptr)) ? 1 : 0;
    case effGetVstVersion: return kVstVersion;
    case effGetNumMidiInputChannels: return fx->getNumMidiInputChannels();
    case effSetProcessPrecision: return value == 0 ? 1 : 0;  // 32-bit float only
    default: return 0;
    }
}

VstIntPtr dispatcherThunk(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    AudioEffectX* fx = effectOf(e);
    if (!fx) return 0;
    // A delay announced before this call, or by it (a program change, say), is
    // told now; the effect is gone after effClose.
    const bool tellDelay = opcode != effClose && opcode != effProcessEvents;
    try {
        if (tellDelay) DelayNotice::tell(fx);
        const VstIntPtr result = dispatch(fx, opcode, index, value, ptr, opt);
        if (tellDelay) DelayNotice::tell(fx);
        return result;
    } catch (...) {
        return 0;
    }
}

// Without inputs there is nothing to process: replacing hosts get silence.
void silenceOutputs(AEffect* e, float** outputs, VstInt32 frames) {
    if (!outputs) return;
    for (VstInt32 c = 0; c < e->numOutputs; ++c)
        if (outputs[c]) std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
}

void processThunk(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
    const platform::ProcessingMode mode;
    AudioEffectX* fx = effectOf(e);
    if (!fx || frames <= 0 || !outputs || !outputs[0]) return;
    if (!inputs || !inputs[0]) return;
    const DelayNotice::Processing processing(fx);
    try {
        fx->process(inputs, outputs, frames);
    } catch (...) {
    }
}

void processReplacingThunk(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
    const platform::ProcessingMode mode;
    AudioEffectX* fx = effectOf(e);
    if (!fx || frames <= 0 || !outputs || !outputs[0]) return;
    if (!inputs || !inputs[0]) {
        silenceOutputs(e, outputs, frames);
        return;
    }
    const DelayNotice::Processing processing(fx);
    try {
        fx->processReplacing(inputs, outputs, frames);
    } catch (...) {
    }
}

void setParameterThunk(AEffect* e, VstInt32 index, float value) {
    AudioEffectX* fx = effectOf(e);
    if (!fx || !validParam(fx, index)) return;
    try {
        fx->setParameter(index, value);
    } catch (...) {
    }
}

float getParameterThunk(AEffect* e, VstInt32 index) {
    AudioEffectX* fx = effectOf(e);
    if (!fx || !validParam(fx, index)) return 0.0f;
    try {
        return fx->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

}  // namespace

void bindEffect(AudioEffect*, AEffect* e) {
    e->dispatcher = dispatcherThunk;
    e->process = processThunk;
    e->processReplacing = processReplacingThunk;
    e->setParameter = setParameterThunk;
    e->getParameter = getParameterThunk;
    e->processDoubleReplacing = nullptr;
}

AEffect* pluginMain(audioMasterCallback audioMaster, EffectFactory factory) {
    if (!factory) return nullptr;
    try {
        if (audioMaster) audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
        AudioEffect* effect = factory(audioMaster);
        return effect ? effect->getAeffect() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace vst
