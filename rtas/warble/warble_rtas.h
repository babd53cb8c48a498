// The pitch effect's RTAS adapter: its identity, its control list, MIDI notes
// and pitch bend (no tempo), the octave control's value, and the delay the
// effect really has (N samples for an FFT of N points), and its window's
// editor. Everything else is the template of rtas/common.
#pragma once

#include "effects/warble/pvocpitch.h"
#include "rtas/common/adapter.h"
#include "rtas/warble/warble_editor.h"

struct WarbleAdapter : rtas::SpectEffect<warble::pvocpitch> {
    static constexpr rtas::Identity kIdentity{
        "Murrelet +warble\n+warble\n+warble", FourCC("+wb1"), FourCC("+wb2"), FourCC("+wbt"), 4,
        "WarblePageTables", "NoUIView"};

    // Index = position = the RTAS build's parameter index; parameter 11 has no control.
    static constexpr int32_t kOctaveControl = 2 + warble::pvocpitch::kOctave;
    static constexpr rtas::ControlRow kControls[] = {
        rtas::kBypassRow,
        {kRTASLinear, FourCC("knb1"), "pitchshift\npitch", -1200.0, 1200.0, 100.0, 0.0, true, rtas::kDiscrete},
        {kRTASLinear, FourCC("knb2"), "octave\noct", -3.0, 3.0, 1.0, 0.0, true, rtas::kDiscrete},
        {kRTASLog, FourCC("knb3"), "pvocbands\nbnds", 8.0, 8192.0, 11, 1024.0, true, rtas::kDiscrete},
        {kRTASLinearGain, FourCC("knb4"), "partialgate\npgate", -120.0, 0.0, 1.0, -100.0, true},
        {kRTASLinear, FourCC("knb5"), "cents\ncents", -100.0, 100.0, 1.0, 0.0, true},
        {kRTASLinear, FourCC("knb6"), "midiharmonics\nmharm", -20.0, 20.0, 1.0, 20.0, true, rtas::kDiscrete},
        {kRTASOnOff, FourCC("but1"), "sine|fft\ntype", 0, 1, 0, 0, true},
        {kRTASOnOff, FourCC("but2"), "midivocoder\nmvox", 0, 1, 0, 0, true},
        {kRTASOnOff, FourCC("but3"), "tuning\ntune", 0, 1, 0, 0, true},
    };
    static constexpr int32_t kLastForwarded = 2 + warble::pvocpitch::kTuning;
    static_assert(std::size(kControls) == kLastForwarded, "one control per RTAS index 1..10");

    static constexpr bool kMidiLayer = true;
    static constexpr bool kMidiNotes = true;
    static constexpr int32_t kDelaySamples = rtas::kEffectDelay;
    static constexpr bool kBypassInEffect = true;  // bypassed at the delay it announces
    // The block's notes first: a note takes its harmonics at the rate the
    // effect had before this block's rate is set.
    static constexpr rtas::Step kRenderOrder[] = {rtas::Step::Midi, rtas::Step::Rate};

    static warble::pvocpitch* create() {
        return new warble::pvocpitch(AdapterHostCallback, warble::pvocpitch::kNumPrograms,
                                     warble::pvocpitch::kRtasParams, warble::pvocpitch::Build::Rtas);
    }
    // The effect takes notes by key alone.
    static void noteOn(warble::pvocpitch& e, int key, int, int) { e.noteOn(key); }
    static void noteOff(warble::pvocpitch& e, int key, int) { e.noteOff(key); }
    static void bendPitch(warble::pvocpitch& e, int value14) { e.bendPitch(value14); }

    static float toParam(int32_t index, int32_t value);
    static rtas::ICustomUI* newCustomUI(rtas::IProcess* process);
};

using CWarbleGroup = rtas::AdapterGroup<WarbleAdapter>;
using CWarbleProcessRTAS = rtas::AdapterProcess<WarbleAdapter>;

CEffectGroup* NewWarbleGroup();
CEffectProcess* NewWarbleProcessRTAS();
rtas::ICustomUI* NewWarbleCustomUI(rtas::IProcess* process);
