// The RTAS adapter template: one plug-in group with a mono and a stereo effect
// type, and one process per instance that owns the effect, mirrors its
// parameters as host controls, and renders host blocks through it.
//
// An adapter supplies a traits struct (derive from SpectEffect<Effect> and
// override what differs):
//
//   using Effect                      the effect class
//   static Effect* create()           new effect with AdapterHostCallback
//   kIdentity                         names, IDs, category, page tables, view class
//   kControls                         the control list, index 1 first (the master bypass)
//   kLastForwarded                    controls 2..kLastForwarded drive effect parameters
//   kMidiLayer, kMidiNotes, kHostTempo
//                                     MIDI connection (and tempo source), buffered node, tempo to the effect
//   kDelaySamples                     reported latency: samples, kLibraryDelay (the library's
//                                     default) or kEffectDelay (what the effect announces, see
//                                     AudioEffect::announceDelay, as soon as it does; the
//                                     library tells the host)
//   kBypassInEffect                   the master bypass runs the effect bypassed (its own
//                                     bypass puts the input out at the delay told, and fades)
//                                     instead of putting the input out as it is (the effect
//                                     running on underneath, faded); required with kEffectDelay
//   kRenderOrder                      the steps before the copy or the render, in order
//   kStartTempo                       the tempo stored until the host gives one; 0: store
//                                     nothing until then (the effect keeps its own)
//   kChunks                           the adapter's own chunks (ID, name, data size,
//                                     whether the controls are applied again after a write)
//   setUp(e, channels, rate)          channel mode and rate before any audio
//   setRate(e, rate)                  the sample rate before every block
//   noteOn(e, key, velocity, channel), noteOff(e, key, channel), bendPitch(e, value14)
//                                     the buffered notes and bends (kMidiNotes); a note-on
//                                     of velocity 0 arrives as a note-off
//   storeTempo(e, bpm)                the tempo before every block (kHostTempo)
//   beforeAudio(e, bypassed)          last call before the copy or the render
//   toParam(index, value)             the parameter a control value gives the effect:
//                                     LongToParam, unless the effect's law needs another
//                                     value inside a step to land on the step displayed
//   readChunk(e, k, data) / writeChunk(e, k, data, size) -> bool
//                                     chunk k's data; a write may refuse (nothing changes)
//   newProcess()                      optional: a process of the adapter's own class, derived
//                                     from AdapterProcess<T>; without it AdapterProcess<T>
//   newCustomUI(process)              optional: the window bridge with the hosted editor
//                                     (rtas/common/hosted.h); without it the process
//                                     answers "no view"
//
// Threads: ProcessAudio on the audio thread (no allocation, no locks, bounded
// loops); every other operation on the host's other threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "engine/bypassfade.h"
#include "platform/rtas/rtas.h"
#include "platform/vst/audioeffect.h"
#include "platform/carbon/carbon.h"
#include "rtas/common/converters.h"
#include "rtas/common/customui.h"

namespace rtas {

// ---- descriptions ---------------------------------------------------------------------

struct Identity {
    const char* productNames;  // group and both types, "\n"-separated, longest first
    OSType monoType, stereoType, plugInID;
    int32_t category;
    const char* pageTables;
    const char* viewClass;
};

// One host control. step: the step of a linear control, the number of steps
// of a logarithmic one; default of an on/off control: 0 or 1. A linear or
// logarithmic control is continuous, its steps the host's increment; discrete:
// the steps are its only values, for an effect that takes whole steps (a size,
// a count, a choice), so the effect reads the step the host shows.
struct ControlRow {
    int32_t kind;
    OSType id;
    const char* names;
    double minimum, maximum, step, defaultValue;
    bool automatable;
    bool discrete = false;
};
inline constexpr bool kDiscrete = true;

// followControls: the chunk restores effect state that the host's controls
// also set (such as a whole program bank); after it is written every control
// is applied again, so the effect sounds as the controls show, whatever order
// the host restores its chunks in.
struct ChunkRow {
    OSType id;
    const char* name;
    int32_t dataSize;
    bool followControls = false;
};

// The steps of ProcessAudio before the copy or the render. A step an adapter
// does not use (MIDI without kMidiNotes, tempo without kHostTempo) does nothing.
enum class Step { Rate, Midi, Tempo, BeforeAudio };

inline constexpr int32_t kLibraryDelay = -1;
inline constexpr int32_t kEffectDelay = -2;

// What every adapter shares: the manufacturer and the group's values.
inline constexpr const char* kManufacturerNames = "Murrelet\n";
inline constexpr OSType kManufacturerID = FourCC("MRLT");
inline constexpr int32_t kGroupVersion = 1;
inline constexpr int32_t kGroupGestalt = 14;
inline constexpr int32_t kTypeValue = 6;
inline constexpr int32_t kTypeGestalts[] = {8, 48, 30};
inline constexpr const char* kBypassNames = "Master Bypass\nBypass";
inline constexpr ControlRow kBypassRow{kRTASOnOff, FourCC("bypa"), kBypassNames, 0, 1, 0, 0, true};

// Defaults for the spectral effects (`spect`): the channel mode and the SDK's
// sample rate; no MIDI, no tempo, no chunks, the engine's 1024-sample delay.
template <class E>
struct SpectEffect {
    using Effect = E;
    static constexpr bool kMidiLayer = false;
    static constexpr bool kMidiNotes = false;
    static constexpr bool kHostTempo = false;
    static constexpr int32_t kDelaySamples = 1024;
    static constexpr bool kBypassInEffect = false;
    static constexpr Step kRenderOrder[] = {Step::Rate, Step::Midi, Step::Tempo, Step::BeforeAudio};
    static constexpr double kStartTempo = 120.0;
    static constexpr ChunkRow kChunks[1] = {{0, nullptr, 0}};  // none: id 0 ends the list

    static void setUp(E& effect, int32_t channels, float rate) {
        effect.channelMode = channels == 2 ? 1 : 0;
        effect.arrangementSet = true;
        effect.setSampleRate(rate);
    }
    static void setRate(E& effect, float rate) { effect.setSampleRate(rate); }
    static void noteOn(E&, int, int, int) {}
    static void noteOff(E&, int, int) {}
    static void bendPitch(E&, int) {}
    static void storeTempo(E&, float) {}
    static void beforeAudio(E&, bool) {}
    static float toParam(int32_t, int32_t value) { return LongToParam(value); }
    static bool readChunk(E&, int, unsigned char*) { return false; }
    static bool writeChunk(E&, int, const unsigned char*, int32_t) { return false; }
};

// ---- the process interface editors and the window bridge use ----------------------------

class IProcess {
public:
    virtual ~IProcess() = default;
    virtual int32_t SetControlValue(int32_t index, int32_t value) = 0;
    virtual int32_t GetControlValue(int32_t index, int32_t* value) = 0;
    virtual int32_t GetControlDefaultValue(int32_t index, int32_t* value) = 0;
    virtual int32_t TouchControl(int32_t index) = 0;
    virtual int32_t ReleaseControl(int32_t index) = 0;
    virtual void KeepHostAlive() = 0;
    virtual int16_t UseResourceFile() = 0;
    virtual void RestoreResourceFile(int16_t previous) = 0;
    virtual AudioEffect* GetEffect() = 0;
};

// ---- the process ---------------------------------------------------------------------------

template <class T>
using ProcessBase = std::conditional_t<T::kMidiLayer, CEffectProcessMIDI, CEffectProcess>;

template <class T>
class AdapterProcess : public IProcess, public virtual ProcessBase<T>, public CEffectProcessRTAS {
public:
    using Effect = typename T::Effect;
    static constexpr int32_t kFirstForwarded = 2;
    static constexpr int32_t kNumControls = int32_t(std::size(T::kControls));
    static constexpr int32_t kMaxMeters = kRTASMaxChannels;

    static constexpr bool kHasWindow = requires(IProcess* p) { T::newCustomUI(p); };

    static CEffectProcess* create() { return new AdapterProcess; }

    AdapterProcess() : effect_(T::create()), constructedDelay_(effect_->getAeffect()->initialDelay) {
        for (const ChunkRow& c : T::kChunks)
            if (c.id != 0) this->AddChunk(c.id, c.name, c.dataSize);
    }

    ~AdapterProcess() override {
        if constexpr (T::kMidiLayer) {
            if (midiNode_) {
                midiNode_->Close();
                midiNode_.reset();
            }
            if (this->IsMIDIConnectionOpen()) this->CloseMIDIConnection();
            tempoSource_.reset();
        }
        // The bridge first, then the effect, which deletes the editor.
        customUI_.reset();
        effect_.reset();
        subView_ = nullptr;
    }

    Effect* effect() const { return effect_.get(); }
    ICustomUI* customUI() const { return customUI_.get(); }

    // ---- IProcess (ui) ----
    int32_t SetControlValue(int32_t index, int32_t value) override {
        return CEffectProcess::SetControlValue(index, value);
    }
    int32_t GetControlValue(int32_t index, int32_t* value) override {
        return CEffectProcess::GetControlValue(index, value);
    }
    int32_t GetControlDefaultValue(int32_t index, int32_t* value) override {
        return CEffectProcess::GetControlDefaultValue(index, value);
    }
    int32_t TouchControl(int32_t index) override { return CEffectProcess::TouchControl(index); }
    int32_t ReleaseControl(int32_t index) override { return CEffectProcess::ReleaseControl(index); }
    // The library's idle only: the editor is inside a click and must not be idled from it.
    void KeepHostAlive() override {
        CProcess::DoIdle();
        this->EventPump();
    }
    int16_t UseResourceFile() override { return CProcess::UseResourceFile(); }
    void RestoreResourceFile(int16_t previous) override { CProcess::RestoreResourceFile(previous); }
    AudioEffect* GetEffect() override { return effect_.get(); }

    // ---- window (ui) ----
    // The view tree of the window: a plain view of the editor's size holding
    // the registered view class, wired to the bridge. On any failure the
    // bridge and its editor are dropped and the host gets no view; the next
    // call starts afresh.
    CView* CreateView() override {
        if constexpr (!kHasWindow) {
            return nullptr;
        } else {
            std::unique_ptr<CNoResourceView> view;
            try {
                if (!customUI_) {
                    customUI_.reset(T::newCustomUI(this));
                    fetchEditRect();
                }
                view = std::make_unique<CNoResourceView>();
                view->SetViewSize(editRect_.right, editRect_.bottom);
                const std::string description = std::string("!") + T::kIdentity.viewClass + "[('NoID')]";
                subView_ = this->AddViewFromDescription(view.get(), description.c_str(), 0, 0, editRect_.right,
                                                        editRect_.bottom, 0);
                if (auto* v = dynamic_cast<AdapterView*>(subView_)) v->SetCustomUI(customUI_.get());
                return view.release();
            } catch (...) {
                subView_ = nullptr;
                view.reset();
                dropCustomUI();
                return nullptr;
            }
        }
    }

    void GetEditRect(Rect* rect) override {
        if constexpr (kHasWindow) {
            if (!customUI_) customUI_.reset(T::newCustomUI(this));
            fetchEditRect();
        }
        *rect = editRect_;
    }

    void SetPlugInPort(void* port) override {
        windowPort_ = port;
        if (port) {
            if (customUI_) customUI_->OpenEditor(GetWindowFromPort(static_cast<GrafPtr>(port)));
            if (subView_) subView_->SetViewActive(1);
            if (customUI_) customUI_->Draw(editRect_.left, editRect_.top, editRect_.right, editRect_.bottom);
        } else {
            if (customUI_) customUI_->CloseEditor();
            if (subView_) subView_->SetViewActive(0);
        }
    }

    void DoIdle() override {
        CProcess::DoIdle();
        if (customUI_) customUI_->Idle();
    }

    int32_t ControlValueChanged(int32_t index, int32_t value) override {
        return customUI_ ? customUI_->ControlValueChanged(index, value) : 0;
    }

    int32_t SetControlHighliteInfo(int32_t index, int16_t on, int16_t colour) override {
        if (index == this->GetMasterBypassControl()) return CEffectProcess::SetControlHighliteInfo(index, on, colour);
        if (customUI_) customUI_->SetControlHighlight(index, on, colour);
        return 0;
    }

    int32_t ChooseControl(int32_t point, int32_t* index) override {
        *index = 0;
        if (customUI_) customUI_->GetControlAtPoint(int16_t(uint32_t(point) >> 16), int16_t(point & 0xFFFF), index);
        return 0;
    }

    // ---- library overrides (ui) ----

    void CreateControls() override {
        T::setUp(*effect_, this->GetNumChannels(), float(this->GetSampleRate()));
        for (const ControlRow& row : T::kControls) {
            const int32_t index = this->AddControl(makeControl(row));
            if (index == 1) this->SetMasterBypassControl(1);
        }
    }

    int32_t Initialize() override {
        if constexpr (T::kMidiLayer) {
            if (this->OpenMIDIConnection() == 0)
                tempoSource_ = std::make_unique<CHostTempoSource>(this->GetMIDIConnection());
            if constexpr (T::kMidiNotes) {
                unsigned char pascal[64] = {};
                if (this->type_) this->type_->GetTypeName(63, pascal);
                char name[64] = {};
                std::memcpy(name, pascal + 1, pascal[0]);
                // Without a connection the node stays closed and empty.
                midiNode_ = std::make_unique<CEffectMIDIRTASBufferedNode>(this->GetMIDIConnection(), 0, name, 0);
                this->OpenMIDINode(midiNode_.get(), 0xFFFF, 0);
            }
        }
        return CEffectProcessRTAS::Initialize();
    }

    void ApplyControlValue(int32_t index) override {
        if (index < kFirstForwarded || index > T::kLastForwarded) return;
        int32_t value = 0;
        if (this->GetControlValue(index, &value) == 0) effect_->setParameter(index, T::toParam(index, value));
    }

    // The peak is taken and cleared in one exchange: a render's peak is never
    // lost between the read and the clear.
    int32_t GetMeters(int32_t* meters, char* clips) override {
        const int32_t channels = std::min(this->GetNumChannels(), kMaxMeters);
        for (int32_t i = 0; i < channels; ++i) {
            const float level = std::max(meterHold_[i], peak_[i].exchange(0.0f, std::memory_order_relaxed));
            meterHold_[i] = float(double(level) * 0.7);
            if (std::fabs(level) > 1.0f) {
                clips[i] = 1;
                this->SetClipped(true);
                meters[i] = -1;
            } else {
                clips[i] = 0;
                meters[i] = int32_t(std::min(double(level) * 2147483648.0, 2147483647.0));
            }
        }
        return channels;
    }

    // Any thread: an effect's own delay is the one its settings select, from
    // the moment they are set, with or without audio, bypassed or not.
    int32_t GetDelaySamples(int32_t* delay) override {
        if constexpr (T::kDelaySamples == kLibraryDelay) return CEffectProcessRTAS::GetDelaySamples(delay);
        if constexpr (T::kDelaySamples == kEffectDelay) {
            const VstInt32 announced = effect_->lastAnnouncedDelay();
            *delay = announced >= 0 ? announced : constructedDelay_;
        } else {
            *delay = T::kDelaySamples;
        }
        return 0;
    }

    // ---- chunks (ui) ----
    int32_t GetChunkSize(OSType id, int32_t* size) override { return CEffectProcess::GetChunkSize(id, size); }

    int32_t GetChunk(OSType id, SFicPlugInChunk* chunk) override {
        const int k = ownChunk(id);
        if (k < 0) return CEffectProcess::GetChunk(id, chunk);
        chunk->header.fSize = kChunkHeaderSize + T::kChunks[k].dataSize;
        return T::readChunk(*effect_, k, chunk->fData) ? 0 : kRTASErrBadChunk;
    }

    // Only a chunk of exactly the registered size reaches the effect; the
    // effect's writer may still refuse it, and then nothing changes.
    int32_t SetChunk(OSType id, SFicPlugInChunk* chunk) override {
        const int k = ownChunk(id);
        if (k < 0) return CEffectProcess::SetChunk(id, chunk);
        if (chunk->header.fSize != kChunkHeaderSize + T::kChunks[k].dataSize) return kRTASErrBadChunk;
        if (!T::writeChunk(*effect_, k, chunk->fData, T::kChunks[k].dataSize)) return kRTASErrBadChunk;
        if (T::kChunks[k].followControls)
            for (int32_t i = 1; i <= this->NumControls(); ++i) ApplyControlValue(i);
        return 0;
    }

    // ---- render (audio) ----
    void ProcessAudio(float** inputs, float** outputs, int32_t n) override {
        Effect& e = *effect_;
        const bool bypassed = this->IsMasterBypassed();
        for (Step step : T::kRenderOrder) {
            switch (step) {
            case Step::Rate: T::setRate(e, float(this->GetSampleRate())); break;
            case Step::Midi: handOverMidi(e, n); break;
            case Step::Tempo: handOverTempo(e); break;
            case Step::BeforeAudio: T::beforeAudio(e, bypassed); break;
            }
        }
        const int32_t channels = std::min(this->GetNumChannels(), kMaxMeters);
        // An effect whose delay the host compensates is bypassed through its
        // own bypass, so the output stays where the host expects it.
        static_assert(T::kBypassInEffect || T::kDelaySamples != kEffectDelay,
                      "an effect that announces its own delay keeps it bypassed through its own bypass");
        if constexpr (T::kBypassInEffect) e.setBypass(bypassed);
        // The library leaves the pointers past the instance's channels null,
        // so a mono instance hands the effect no second channel.
        if (T::kBypassInEffect || (fade_.steady(bypassed) && !bypassed))
            e.processReplacing(inputs, outputs, n);
        else
            renderWithDry(e, inputs, outputs, n, bypassed);
        for (int32_t c = 0; c < channels; ++c) {
            float p = 0.0f;
            for (int32_t i = 0; i < n; ++i) p = std::max(p, std::fabs(outputs[c][i]));
            raisePeak(peak_[c], p);
        }
    }

private:
    // The master bypass of an effect without a bypass of its own: the effect
    // runs on underneath, and the host hears its input, faded in and out
    // (engine/bypassfade.h). In pieces, each piece's input kept before the
    // effect writes its output over it (hosts may process in place).
    void renderWithDry(Effect& e, float** inputs, float** outputs, int32_t n, bool bypassed) {
        const int32_t channels = std::min(this->GetNumChannels(), kFadeChannels);
        for (int32_t done = 0; done < n;) {
            const int32_t m = std::min(n - done, kFadePiece);
            float* ins[kRTASMaxChannels] = {};
            float* outs[kRTASMaxChannels] = {};
            const float* dry[kFadeChannels] = {};
            for (int32_t c = 0; c < channels; ++c) {
                std::memcpy(dryPiece_[c], inputs[c] + done, sizeof(float) * size_t(m));
                ins[c] = inputs[c] + done;
                outs[c] = outputs[c] + done;
                dry[c] = dryPiece_[c];
            }
            e.processReplacing(ins, outs, m);
            fade_.mix(bypassed, channels, outs, dry, outs, m, false);
            done += m;
        }
    }

    static CPluginControl* makeControl(const ControlRow& r) {
        std::unique_ptr<CPluginControl> c(newControl(r));
        if (r.discrete) c->SetDiscrete();
        return c.release();
    }

    static CPluginControl* newControl(const ControlRow& r) {
        switch (r.kind) {
        case kRTASOnOff: return new CPluginControl_OnOff(r.id, r.names, r.defaultValue != 0.0, r.automatable);
        case kRTASLinear:
            return new CPluginControl_Linear(r.id, r.names, r.minimum, r.maximum, r.step, r.defaultValue,
                                             r.automatable, kPrefixNoneToPeta);
        case kRTASLinearGain:
            return new CPluginControl_LinearGain(r.id, r.names, r.minimum, r.maximum, r.step, r.defaultValue,
                                                 r.automatable, kPrefixNoneToPeta);
        case kRTASLog:
            return new CPluginControl_Log(r.id, r.names, r.minimum, r.maximum, int32_t(r.step), r.defaultValue,
                                          r.automatable, kPrefixNoneToPeta);
        case kRTASLogFrequency:
            return new CPluginControl_LogFrequency(r.id, r.names, r.minimum, r.maximum, int32_t(r.step),
                                                   r.defaultValue, r.automatable, kPrefixNoneToPeta);
        }
        throw CDAEError{kRTASErrBadArgument};
    }

    // Raises a meter's peak to p unless it is already as high, by
    // compare-exchange, so a clear made meanwhile is never undone: a retry
    // happens only when the meters' call cleared the peak in between.
    static void raisePeak(std::atomic<float>& peak, float p) {
        float seen = peak.load(std::memory_order_relaxed);
        while (p > seen && !peak.compare_exchange_weak(seen, p, std::memory_order_relaxed)) {
        }
    }

    void fetchEditRect() {
        int16_t left = 0, top = 0, right = 0, bottom = 0;
        customUI_->GetRect(&left, &top, &right, &bottom);
        editRect_ = Rect{top, left, bottom, right};
    }

    void dropCustomUI() {
        if (!customUI_) return;
        customUI_->DiscardEditor();
        customUI_.reset();
    }

    // All before the audio; an event stamped after the block ends the walk.
    void handOverMidi(Effect& e, int32_t n) {
        if constexpr (T::kMidiNotes) {
            if (!midiNode_) return;
            const RTASBufferedMidiEvent* events = midiNode_->GetBufferedEvents();
            const int32_t count = midiNode_->GetBufferedEventCount();
            for (int32_t i = 0; i < count && events[i].fTimeStamp <= n; ++i) {
                const int type = events[i].fStatus & 0xF0, channel = events[i].fStatus & 0x0F;
                const int d1 = events[i].fData1 & 0x7F, d2 = events[i].fData2 & 0x7F;
                if (type == 0x90 && d2 != 0)
                    T::noteOn(e, d1, d2, channel);
                else if (type == 0x80 || type == 0x90)
                    T::noteOff(e, d1, channel);
                else if (type == 0xE0)
                    T::bendPitch(e, d2 * 128 + d1);
            }
        }
    }

    void handOverTempo(Effect& e) {
        if constexpr (T::kHostTempo) {
            double bpm = 0.0;
            if (tempoSource_ && tempoSource_->GetHostTempo(&bpm) == 0 && std::isfinite(bpm) && bpm > 0.0)
                tempo_ = bpm;
            // Only a tempo the host gave, or the sound start value, ever reaches the effect.
            if (tempo_ > 0.0) T::storeTempo(e, float(tempo_));
        }
    }

    static int ownChunk(OSType id) {
        for (int k = 0; k < int(std::size(T::kChunks)); ++k)
            if (T::kChunks[k].id != 0 && T::kChunks[k].id == id) return k;
        return -1;
    }

    std::unique_ptr<Effect> effect_;
    std::unique_ptr<ICustomUI> customUI_;
    void* windowPort_ = nullptr;  // the port last given to SetPlugInPort
    Rect editRect_{0, 0, 0, 0};
    CView* subView_ = nullptr;  // the library owns it
    std::unique_ptr<CHostTempoSource> tempoSource_;
    std::unique_ptr<CEffectMIDIRTASBufferedNode> midiNode_;
    const int32_t constructedDelay_;  // kEffectDelay: the delay until the effect announces one
    double tempo_ = T::kStartTempo;
    // Raised by renders (compare-exchange), taken and cleared by the meters'
    // calls (exchange). The held levels are the meters' calls' own.
    std::atomic<float> peak_[kMaxMeters] = {};
    float meterHold_[kMaxMeters] = {};
    // The master bypass's fade and dry input (audio thread), for an effect
    // without a bypass of its own: the types are mono and stereo.
    static constexpr int32_t kFadeChannels = 2;
    static constexpr int32_t kFadePiece = 1024;
    BypassFade fade_;
    float dryPiece_[kFadeChannels][kFadePiece] = {};
};

// ---- the group -------------------------------------------------------------------------------

template <class T>
class AdapterGroup : public CEffectGroup {
public:
    AdapterGroup() {
        SetManufacturerInfo(kManufacturerNames, kManufacturerID);
        SetProductInfo(T::kIdentity.productNames, kGroupVersion);
        AddGroupGestalt(kGroupGestalt);
    }

    void InitializeGroup() override {
        CEffectGroup::InitializeGroup();
        RegisterViewClass(T::kIdentity.viewClass, &AdapterView::create);
    }

    // Both types are built before either is handed over, so a failure on the
    // second frees the first.
    void CreateEffectTypes() override {
        std::unique_ptr<CEffectTypeRTAS> mono = makeType(T::kIdentity.monoType, 0);
        std::unique_ptr<CEffectTypeRTAS> stereo = makeType(T::kIdentity.stereoType, 1);
        AddEffectType(mono.release());
        AddEffectType(stereo.release());
    }

private:
    static std::unique_ptr<CEffectTypeRTAS> makeType(OSType typeID, int32_t stem) {
        auto type = std::make_unique<CEffectTypeRTAS>(typeID, T::kIdentity.plugInID, T::kIdentity.category);
        type->SetTypeNames(T::kIdentity.productNames);
        type->SetTypeValue(kTypeValue);
        for (int32_t g : kTypeGestalts) type->AddTypeGestalt(g);
        type->SetStemFormats(stem, stem, 0);
        if constexpr (requires { T::newProcess(); })
            type->SetProcessFactory(&T::newProcess, 0);
        else
            type->SetProcessFactory(&AdapterProcess<T>::create, 0);
        type->SetPageTableName(T::kIdentity.pageTables);
        return type;
    }
};

}  // namespace rtas
