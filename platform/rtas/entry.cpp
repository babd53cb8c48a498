// The bundle side of rtasabi.h: the entry points and the dispatch table. No
// exception leaves here; every failure becomes a result code.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/fpmode.h"
#include "platform/rtas/rtas.h"
#include "platform/teller.h"

// Handle the host holds for the bundle's group. It owns the CEffectGroup made in newMachOPlugIn,
// which is deleted along with the handle in closeMachOPlugIn.
struct RTASGroup {
    std::unique_ptr<CEffectGroup> group;
};

// Handle the host holds for one effect. rtas and midi are the owned process seen through its RTAS
// and MIDI interfaces, each found once by dynamic_cast. The pointer arrays are refilled on each
// render, so the audio thread needs no allocation to pass them on.
struct RTASInstance {
    std::unique_ptr<CEffectProcess> process;
    CEffectProcessRTAS* rtas = nullptr;
    CEffectProcessMIDI* midi = nullptr;  // null: no MIDI layer
    float* inputs[kRTASMaxChannels] = {};
    float* outputs[kRTASMaxChannels] = {};

    // Everything the library sets before the process initialises.
    void attach(CEffectType* type, const RTASHostContext& context) {
        // Writes through the CProcess base. The channel count comes from the type, not from the
        // host context.
        CProcess& p = *process;
        p.type_ = type;
        p.host_ = context;
        p.sampleRate_ = context.sampleRate;
        p.channels_ = type->NumChannels();
    }
    // Only the stored rate changes; nothing on the process is called.
    void setRate(int32_t rate) { static_cast<CProcess&>(*process).sampleRate_ = rate; }

    // A changed delay is told here, at the host's calls from its other
    // threads, before and after each: a change made by the call itself, a
    // control set, say, is told before it returns. Several may call at once:
    // one tells at a time, until the delay told is the process's, so an older
    // delay is never told last.
    std::atomic<int32_t> toldDelay{0};
    // Its run takes a check and an action: the first lambda below reports whether the process's
    // delay differs from the one told, and the second reads it again and tells it.
    Teller delayTeller;
    // Returns false on a failing code or on any exception, so a throwing GetDelaySamples only
    // skips the telling.
    bool currentDelay(int32_t* delay) {
        try {
            return rtas->GetDelaySamples(delay) == 0;
        } catch (...) {
            return false;
        }
    }
    void tellDelay() {
        delayTeller.run(
            [this] {
                int32_t delay = 0;
                return currentDelay(&delay) && delay != toldDelay.load();
            },
            [this] {
                int32_t delay = 0;
                // The delay is read again here, since another call may have changed or told it
                // after the check.
                if (!currentDelay(&delay) || delay == toldDelay.load()) return;
                toldDelay.store(delay);
                const RTASHostContext& host = static_cast<CProcess&>(*process).host_;
                // The callback is optional: when none is set, the delay is only recorded in
                // toldDelay.
                if (host.delayChanged) host.delayChanged(host.host, delay);
            });
    }
};

namespace {

template <typename F>
int32_t guarded(F&& f) {
    // Turns every exception into a code: a CDAEError gives its own code and anything else gives
    // kRTASErrUnknown, so no exception reaches the host.
    try {
        return f();
    } catch (const CDAEError& e) {
        return e.code;
    } catch (...) {
        return kRTASErrUnknown;
    }
}

int32_t groupInfo(RTASGroup* g, RTASGroupInfo* out) {
    if (!g || !out) return kRTASErrBadArgument;
    g->group->Describe(out);
    return 0;
}

int32_t typeInfo(RTASGroup* g, int32_t index, RTASTypeInfo* out) {
    if (!g || !out) return kRTASErrBadArgument;
    // The index is checked against NumTypes before Type is called.
    if (index < 0 || index >= g->group->NumTypes()) return kRTASErrBadIndex;
    g->group->Type(index)->Describe(out);
    return 0;
}

RTASInstance* instantiate(RTASGroup* g, int32_t index, const RTASHostContext* context, int32_t* result) {
    int32_t dummy = 0;
    // result is optional; when it is null, the code is written to a local instead.
    if (!result) result = &dummy;
    // Arguments are checked before anything is made. A non-positive rate is refused here, as it is
    // in setSampleRate.
    if (!g || !context || context->sampleRate <= 0) {
        *result = kRTASErrBadArgument;
        return nullptr;
    }
    if (index < 0 || index >= g->group->NumTypes()) {
        *result = kRTASErrBadIndex;
        return nullptr;
    }
    std::unique_ptr<RTASInstance> instance;
    *result = guarded([&] {
        CEffectType* type = g->group->Type(index);
        instance = std::make_unique<RTASInstance>();
        // Factory returns a creator that makes the process. The instance takes ownership at once,
        // so a later throw deletes the process.
        instance->process.reset(type->Factory()());
        if (!instance->process) return int32_t(kRTASErrUnknown);
        instance->rtas = dynamic_cast<CEffectProcessRTAS*>(instance->process.get());
        instance->midi = dynamic_cast<CEffectProcessMIDI*>(instance->process.get());
        // render, getMeters and delaySamples go through rtas, so a process without the RTAS
        // interface is refused. The MIDI interface is optional.
        if (!instance->rtas) return int32_t(kRTASErrUnknown);
        instance->attach(type, *context);
        const int32_t initialized = instance->process->Initialize();
        int32_t delay = 0;
        // The delay after a successful Initialize counts as already told, so Told reports only
        // later changes; if reading it fails, 0 is kept.
        if (initialized == 0 && instance->rtas->GetDelaySamples(&delay) == 0) instance->toldDelay = delay;
        return initialized;
    });
    if (*result != 0) return nullptr;  // the process, if made, is deleted here
    // The host owns the instance from here until destroy.
    return instance.release();
}

// The views go first: they point into the process's custom UI.
void destroy(RTASInstance* instance) {
    if (!instance) return;
    guarded([&] {
        // Runs under guarded, so a throwing DestroyViews still lets the instance be deleted.
        instance->process->DestroyViews();
        return 0;
    });
    delete instance;
}

// Query calls like this one return 0 for a null handle rather than an error code.
int32_t numChannels(RTASInstance* i) { return i ? i->process->GetNumChannels() : 0; }

int32_t setSampleRate(RTASInstance* i, int32_t rate) {
    if (!i || rate <= 0) return kRTASErrBadArgument;
    i->setRate(rate);
    return 0;
}

int32_t numControls(RTASInstance* i) { return i ? i->process->NumControls() : 0; }
int32_t masterBypassIndex(RTASInstance* i) { return i ? i->process->GetMasterBypassControl() : 0; }

int32_t controlInfo(RTASInstance* i, int32_t index, RTASControlInfo* out) {
    // A null handle, a bad index (Control returning null) and a null output all give
    // kRTASErrBadIndex.
    const CPluginControl* c = i ? i->process->Control(index) : nullptr;
    if (!c || !out) return kRTASErrBadIndex;
    *out = RTASControlInfo{};
    out->id = c->GetID();
    out->kind = c->GetKind();
    out->automatable = c->IsAutomatable() ? 1 : 0;
    // An on-off control reports two steps, whatever its own count.
    out->numSteps = c->GetKind() == kRTASOnOff ? 2 : c->GetNumSteps();
    out->stepped = c->IsStepped() ? 1 : 0;
    out->minimum = c->GetMinimum();
    out->maximum = c->GetMaximum();
    out->defaultNumber = c->GetDefaultNumber();
    out->defaultValue = c->GetDefaultValue();
    std::strncpy(out->names, c->GetNames().c_str(), sizeof(out->names) - 1);
    if (c->GetUnit()) std::strncpy(out->unit, c->GetUnit(), sizeof(out->unit) - 1);
    return 0;
}

int32_t getControl(RTASInstance* i, int32_t index, int32_t* value) {
    return i ? i->process->GetControlValue(index, value) : kRTASErrBadArgument;
}

int32_t setControl(RTASInstance* i, int32_t index, int32_t value) {
    return i ? guarded([&] { return i->process->SetControlValue(index, value); }) : kRTASErrBadArgument;
}

int32_t getControlDefault(RTASInstance* i, int32_t index, int32_t* value) {
    return i ? i->process->GetControlDefaultValue(index, value) : kRTASErrBadArgument;
}

int32_t controlNumber(RTASInstance* i, int32_t index, int32_t value, double* number) {
    const CPluginControl* c = i ? i->process->Control(index) : nullptr;
    if (!c || !number) return kRTASErrBadIndex;
    *number = c->ToNumber(value);
    return 0;
}

int32_t controlText(RTASInstance* i, int32_t index, int32_t value, char* text, int32_t size) {
    const CPluginControl* c = i ? i->process->Control(index) : nullptr;
    if (!c || !text || size <= 0) return kRTASErrBadIndex;
    c->GetValueString(value, text, size);
    return 0;
}

int32_t touchControl(RTASInstance* i, int32_t index) {
    return i ? i->process->TouchControl(index) : kRTASErrBadArgument;
}
int32_t releaseControl(RTASInstance* i, int32_t index) {
    return i ? i->process->ReleaseControl(index) : kRTASErrBadArgument;
}
int32_t touchDepth(RTASInstance* i, int32_t index) { return i ? i->process->TouchDepth(index) : 0; }
int32_t surfaceNotices(RTASInstance* i) { return i ? i->process->SurfaceNotices() : 0; }

int32_t postMidi(RTASInstance* i, const RTASMidiEvent* events, int32_t count) {
    if (!i) return kRTASErrBadArgument;
    // A process without the MIDI interface gets kRTASErrNoMidi.
    return i->midi ? i->midi->PostMidi(events, count) : kRTASErrNoMidi;
}

// Audio thread: no allocation; the pointer arrays live in the instance. The
// block runs in the processing floating-point mode (platform/fpmode.h) and the
// host gets its own mode back.
int32_t render(RTASInstance* i, float* const* inputs, float* const* outputs, int32_t frames) {
    // Made first and held by the object, so the host's mode comes back on every return, the
    // argument errors included.
    const platform::ProcessingMode mode;
    if (!i || !inputs || !outputs || frames < 0) return kRTASErrBadArgument;
    const int32_t channels = i->process->GetNumChannels();
    // Each channel of the process needs both pointers. They are copied into the instance's arrays,
    // which ProcessAudio receives.
    for (int32_t c = 0; c < channels; ++c) {
        if (!inputs[c] || !outputs[c]) return kRTASErrBadArgument;
        i->inputs[c] = inputs[c];
        i->outputs[c] = outputs[c];
    }
    const int32_t result = guarded([&] {
        // A throw from ProcessAudio becomes the result code instead of reaching the host's audio
        // thread.
        i->rtas->ProcessAudio(i->inputs, i->outputs, frames);
        return 0;
    });
    // Runs after every block, whether ProcessAudio returned or threw.
    if (i->midi) i->midi->ClearMidi();
    return result;
}

int32_t getMeters(RTASInstance* i, int32_t* meters, char* clips, int32_t capacity) {
    // meters and clips must each hold an entry for every channel.
    if (!i || !meters || !clips || capacity < i->process->GetNumChannels()) return kRTASErrBadArgument;
    return guarded([&] { return i->rtas->GetMeters(meters, clips); });
}

int32_t clipIndicator(RTASInstance* i) { return i && i->process->IsClipped() ? 1 : 0; }

int32_t delaySamples(RTASInstance* i, int32_t* delay) {
    if (!i || !delay) return kRTASErrBadArgument;
    return guarded([&] { return i->rtas->GetDelaySamples(delay); });
}

int32_t numChunks(RTASInstance* i) { return i ? i->process->NumChunks() : 0; }

int32_t chunkInfo(RTASInstance* i, int32_t index, RTASChunkInfo* out) {
    // A null handle, or a false return from ChunkInfo, is reported as a bad index.
    return i && i->process->ChunkInfo(index, out) ? 0 : kRTASErrBadIndex;
}

int32_t getChunk(RTASInstance* i, uint32_t id, void* buffer, int32_t size) {
    return i ? guarded([&] { return i->process->HostGetChunk(id, buffer, size); }) : kRTASErrBadArgument;
}

int32_t setChunk(RTASInstance* i, uint32_t id, const void* data, int32_t size) {
    return i ? guarded([&] { return i->process->HostSetChunk(id, data, size); }) : kRTASErrBadArgument;
}

// ---- window ----

int32_t getEditRect(RTASInstance* i, RTASRect* out) {
    if (!i || !out) return kRTASErrBadArgument;
    return guarded([&] {
        Rect r{};
        // Rect and RTASRect both order their fields top, left, bottom, right, and they are copied
        // field by field.
        i->process->GetEditRect(&r);
        *out = RTASRect{r.top, r.left, r.bottom, r.right};
        return 0;
    });
}

int32_t openWindow(RTASInstance* i, RTASWindowPort* port) {
    // A port without pixels, or with a width or height that is not positive, never reaches the
    // process.
    if (!i || !port || !port->pixels || port->width <= 0 || port->height <= 0) return kRTASErrBadArgument;
    return guarded([&] { return i->process->HostOpenWindow(port); });
}

int32_t closeWindow(RTASInstance* i) {
    return i ? guarded([&] { return i->process->HostCloseWindow(); }) : kRTASErrBadArgument;
}

int32_t idle(RTASInstance* i) {
    return i ? guarded([&] {
        i->process->DoIdle();
        return 0;
    })
             : kRTASErrBadArgument;
}

int32_t drawWindow(RTASInstance* i, const RTASRect* area) {
    if (!i || !area) return kRTASErrBadArgument;
    return guarded([&] { return i->process->HostDrawWindow(Rect{area->top, area->left, area->bottom, area->right}); });
}

int32_t click(RTASInstance* i, int16_t h, int16_t v) {
    return i ? guarded([&] { return i->process->HostClick(h, v); }) : kRTASErrBadArgument;
}

int32_t setHighlight(RTASInstance* i, int32_t index, int16_t on, int16_t colour) {
    return i ? guarded([&] { return i->process->SetControlHighliteInfo(index, on, colour); }) : kRTASErrBadArgument;
}

int32_t chooseControl(RTASInstance* i, int16_t h, int16_t v, int32_t* index) {
    if (!i || !index) return kRTASErrBadArgument;
    // Packs h into the high half and v into the low half. The uint16_t casts stop a negative v
    // from filling the high half with ones. Example: h = 1, v = -1 gives 0x0001FFFF.
    const int32_t point = int32_t((uint32_t(uint16_t(h)) << 16) | uint16_t(v));
    return guarded([&] { return i->process->ChooseControl(point, index); });
}

// An instance call from the host's other threads: a changed delay is told
// before the call and after it. render and postMidi (audio thread) never tell.
template <auto F>
struct Told;
// The specialisation takes the return and argument types from the function pointer, so one
// template wraps every instance call.
template <typename R, typename... A, R (*F)(RTASInstance*, A...)>
struct Told<F> {
    static R call(RTASInstance* i, A... args) {
        // A null handle goes straight to F, which returns its own result for it.
        if (i) i->tellDelay();
        const R result = F(i, args...);
        if (i) i->tellDelay();
        return result;
    }
};

// Aggregate initialisation fills the table in order, so the entries must follow the field order of
// RTASDispatch. groupInfo, typeInfo, instantiate and destroy are not wrapped, since they have no
// live instance or end one; render and postMidi run on the audio thread.
const RTASDispatch kDispatch = {
    kRTASAbiVersion,
    groupInfo,
    typeInfo,
    instantiate,
    destroy,
    Told<numChannels>::call,
    Told<setSampleRate>::call,
    Told<numControls>::call,
    Told<masterBypassIndex>::call,
    Told<controlInfo>::call,
    Told<getControl>::call,
    Told<setControl>::call,
    Told<getControlDefault>::call,
    Told<controlNumber>::call,
    Told<controlText>::call,
    Told<touchControl>::call,
    Told<releaseControl>::call,
    Told<touchDepth>::call,
    Told<surfaceNotices>::call,
    postMidi,
    render,
    Told<getMeters>::call,
    Told<clipIndicator>::call,
    Told<delaySamples>::call,
    Told<numChunks>::call,
    Told<chunkInfo>::call,
    Told<getChunk>::call,
    Told<setChunk>::call,
    Told<getEditRect>::call,
    Told<openWindow>::call,
    Told<closeWindow>::call,
    Told<idle>::call,
    Told<drawWindow>::call,
    Told<click>::call,
    Told<setHighlight>::call,
    Told<chooseControl>::call,
};

}  // namespace

namespace rtaslib {

int32_t newMachOPlugIn(GroupFactory factory, const RTASDispatch** dispatch, RTASGroup** group) {
    // The dispatch table is handed out even when the group fails. group stays null unless creation
    // and InitializeGroup both succeed.
    if (!dispatch || !group) return kRTASErrBadArgument;
    *dispatch = &kDispatch;
    *group = nullptr;
    std::unique_ptr<RTASGroup> g;
    const int32_t result = guarded([&] {
        g = std::make_unique<RTASGroup>();
        // A null factory, or one that returns null, gives kRTASErrNoGroup.
        g->group.reset(factory ? factory() : nullptr);
        if (!g->group) return int32_t(kRTASErrNoGroup);
        g->group->InitializeGroup();
        return int32_t(0);
    });
    // On failure g still owns the group and deletes it on return.
    if (result == 0) *group = g.release();
    return result;
}

// Deletes the handle with its CEffectGroup; deleting null does nothing.
void closeMachOPlugIn(RTASGroup* group) { delete group; }

}  // namespace rtaslib
