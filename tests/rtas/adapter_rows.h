// One row per RTAS adapter for the all-adapter suite (adapters_test.cpp): what
// its bundle must show the host, and an independent reading of how the adapter
// drives its effect, to compare the bundle's sound with. A new adapter adds a
// rows_<name>.cpp defining its row (declared below), that file, its adapter
// library and its bundle in tests/rtas/CMakeLists.txt, and one entry in
// allAdapterRows() (adapters_test.cpp).
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/spect.h"
#include "host/rtashost.h"
#include "platform/rtas/rtas.h"
#include "platform/vst/audioeffect.h"
#include "rtas/common/adapter.h"
#include "rtas/common/converters.h"

namespace adapters {

// How a control's host display is compared with the effect's own display.
enum class Law {
    Number,     // the same number, to the effect's printed digits (plus `relative`)
    Shape,      // 0..1 against "sine" (< 1/3), "triangle" (< 2/3), "random"
    Harmonics,  // -20..20 against "n o" / "n"; the centre 0 shows the effect's least, 1
    Own,        // the host's taper is a display of its own, not the effect's reading
                // (which the adapter's own suite checks)
};

struct ControlExpect {
    const char* id;
    const char* names;
    int32_t kind;
    double minimum, maximum;
    int32_t steps;  // positions; 0: continuous
    double defaultNumber;
    Law law = Law::Number;
    double relative = 1e-4;  // allowed relative gap where the laws only come close
    bool automatable = true;
    // Holds only its steps (an effect that takes whole steps); otherwise a
    // linear or logarithmic control is continuous.
    bool discrete = false;
};

// The effect alone, driven as the adapter should drive it.
class Alone {
public:
    virtual ~Alone() = default;
    // What reaches the effect before a block's audio: the block's MIDI events
    // (those stamped within it, in order), the host's tempo when it gives one
    // (null: none), the host's sample rate.
    virtual void handOver(const std::vector<RTASMidiEvent>& events, int32_t n, const double* bpm, int32_t rate) = 0;
    virtual void process(float** inputs, float** outputs, int32_t n) = 0;
    virtual AudioEffect& effect() = 0;
};

// Positions (0..1) of controls, set in this order.
using Positions = std::vector<std::pair<int32_t, double>>;

struct AdapterRow {
    const char* name;
    std::string bundle;  // path of the -rtas bundle
    const char* productNames;
    OSType monoType, stereoType, plugInID;
    int32_t category;
    const char* pageTables;
    const char* viewClass;
    std::vector<ControlExpect> controls;  // index 1 (the master bypass) first
    bool takesNotes;  // MIDI notes and pitch bend through a buffered node
    bool takesTempo;  // the host tempo
    // Reported delay: samples, or rtas::kEffectDelay for the effect's N, which
    // the control `bandsControl` selects (2 * 2^int(10p + 3) at position p).
    int32_t delay;
    int32_t bandsControl;
    // An impulse through the default sound comes out whole at the delay (an
    // effect that measures frequencies smears one instead).
    bool impulseTrue;
    // The adapter's process, attached to a host context as the library would,
    // for checks on the effect it owns.
    CEffectProcess* (*attached)(const RTASHostContext& host, int32_t channels);
    Positions displaySetup;  // before the display sweep (a display that depends on another control)
    Positions sound;         // a non-default sound for the render and session checks
    std::vector<RTASMidiEvent> soundMidi;  // events of the sound's first block (MIDI rows)
    // What the adapter set in its effect before any audio: channel mode (0
    // mono, 1 stereo), whether the arrangement is fixed, the sample rate.
    struct SetUp {
        int mode;
        bool arrangementSet;
        float rate;
    };
    SetUp (*setUpOf)(AudioEffect& effect);
    // A fresh effect with the controls' values (control longs by index, [0] unused).
    std::unique_ptr<Alone> (*alone)(const std::vector<int32_t>& longs, int32_t channels, int32_t rate);
    // Chunks the sound restores before its positions, for an effect that is
    // silent until it has material (a loop player's layer loaded from a
    // file); the effect alone takes the same material. Null: none.
    std::vector<rtashost::Chunk> (*soundChunks)(rtashost::Instance& in) = nullptr;
    // The master bypass runs the effect bypassed, whose own bypass puts the
    // input out at the delay told (always so with rtas::kEffectDelay); false:
    // the adapter copies input to output.
    bool bypassInEffect = false;
    bool masterBypassInEffect() const { return bypassInEffect || delay == rtas::kEffectDelay; }
    // The library has no suspend or resume: a block at a new sample rate
    // starts the effect afresh, as a new instance at that rate.
    bool newRateStartsClean = false;
};

// A spectral effect alone: its channel mode fixed as the adapter fixes it, each
// parameter 2.. at its control's position.
template <class E>
struct SpectAlone : Alone {
    E fx;
    template <class... Args>
    SpectAlone(const std::vector<int32_t>& longs, int32_t channels, Args&&... args) : fx(std::forward<Args>(args)...) {
        fx.channelMode = channels == 2 ? 1 : 0;
        fx.arrangementSet = true;
        for (size_t i = 2; i < longs.size(); ++i) fx.setParameter(VstInt32(i), LongToParam(longs[i]));
    }
    void process(float** in, float** out, int32_t n) override { fx.processReplacing(in, out, n); }
    AudioEffect& effect() override { return fx; }
};

inline AdapterRow::SetUp spectSetUp(AudioEffect& e) {
    auto& fx = dynamic_cast<spect&>(e);
    return {fx.channelMode, fx.arrangementSet, fx.getSampleRate()};
}

template <class Process>
struct Attached : Process {
    Attached(const RTASHostContext& host, int32_t channels) {
        this->host_ = host;
        this->channels_ = channels;
        this->sampleRate_ = host.sampleRate;
    }
};
template <class Process>
CEffectProcess* attach(const RTASHostContext& host, int32_t channels) {
    return new Attached<Process>(host, channels);
}

// The MIDI events of a block that reach the effect: in order, up to the first
// one stamped after the block. f(type, data1, data2), or with the channel last.
template <class F>
void eachDelivered(const std::vector<RTASMidiEvent>& events, int32_t n, F&& f) {
    for (const RTASMidiEvent& e : events) {
        if (e.time > n) break;
        if constexpr (std::is_invocable_v<F, int, int, int, int>)
            f(e.status & 0xF0, e.data1 & 0x7F, e.data2 & 0x7F, e.status & 0x0F);
        else
            f(e.status & 0xF0, e.data1 & 0x7F, e.data2 & 0x7F);
    }
}

extern const AdapterRow kGrainmillRow;
extern const AdapterRow kWarbleRow;
extern const AdapterRow kTidewarpRow;
extern const AdapterRow kSwirlRow;
extern const AdapterRow kRondoRow;

}  // namespace adapters
