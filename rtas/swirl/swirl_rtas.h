// The phaser's RTAS adapter: its identity and view class, its control list,
// the host tempo for its LFO lock (a MIDI connection for the tempo, no MIDI
// input), its own sample-rate field, the master bypass told to the effect, no
// delay of its own, and its window's editor. Everything else is the template of rtas/common.
#pragma once

#include "effects/swirl/swirl.h"
#include "rtas/common/adapter.h"
#include "rtas/swirl/swirl_editor.h"

struct SwirlAdapter : rtas::SpectEffect<swirl::TarnSwirl> {
    static constexpr rtas::Identity kIdentity{"Murrelet +swirl\n+swirl\n+swl", FourCC("+sw1"), FourCC("+sw2"),
                                              FourCC("+swy"), 32, "SwirlPageTables", "SwirlView"};

    // Index = position = the RTAS build's parameter index; parameter 15 has no
    // control. The bandwidth runs from 3.16 down to 0.0316 and its default 0
    // lies outside: the library clamps it into the range (to 0.0316).
    static constexpr rtas::ControlRow kControls[] = {
        rtas::kBypassRow,
        {kRTASLogFrequency, FourCC("knb1"), "lfo freq\nLFOFrq", 0.01, 10.0, 512, 1.0, true},
        {kRTASLogFrequency, FourCC("knb2"), "frequency\nfreq", 20.0, 2000.0, 512, 30.0, true},
        {kRTASLinear, FourCC("knb3"), "lfo depth\nLFODp", 0.0, 100.0, 1.0, 50.0, true},
        {kRTASLinear, FourCC("knb4"), "feedback\nFB", 0.0, 100.0, 1.0, 0.0, true},
        {kRTASLinear, FourCC("knb5"), "lfo shape\nLFOShp", 0.0, 1.0, 0.01, 0.0, true},
        {kRTASLogFrequency, FourCC("knb6"), "bandwidth\nbw", 3.16, 0.0316, 512, 0.0, true},
        {kRTASLinear, FourCC("knb7"), "lfo phase\nLFOPz", -180.0, 180.0, 1.0, 0.0, true},
        {kRTASOnOff, FourCC("but1"), "lfo lock\nLFOLck", 0, 1, 0, 0, true},
        {kRTASLinear, FourCC("knb8"), "auto phase\nAutoPz", 0.0, 100.0, 1.0, 0.0, true},
        {kRTASOnOff, FourCC("but2"), "two stage\n2stg", 0, 1, 0, 1, true},
        {kRTASOnOff, FourCC("but3"), "four stage\n4stg", 0, 1, 0, 0, true},
        {kRTASOnOff, FourCC("but4"), "six stage\n6stg", 0, 1, 0, 0, true},
        {kRTASOnOff, FourCC("but5"), "eight stage\n8stg", 0, 1, 0, 0, true},
    };
    static constexpr int32_t kLastForwarded = swirl::TarnSwirl::kRtasBase + swirl::TarnSwirl::kStage8;
    static_assert(std::size(kControls) == kLastForwarded, "one control per RTAS index 1..14");

    static constexpr bool kMidiLayer = true;  // for the tempo source; no MIDI node
    static constexpr bool kHostTempo = true;
    // Until the host gives a tempo the effect keeps its 0: the lock then runs
    // the LFO at its free rate.
    static constexpr double kStartTempo = 0.0;
    static constexpr int32_t kDelaySamples = rtas::kLibraryDelay;
    static constexpr rtas::Step kRenderOrder[] = {rtas::Step::Rate, rtas::Step::BeforeAudio, rtas::Step::Tempo};

    static swirl::TarnSwirl* create() {
        return new swirl::TarnSwirl(AdapterHostCallback, swirl::TarnSwirl::Build::Rtas);
    }
    static void setUp(swirl::TarnSwirl& e, int32_t channels, float rate) {
        e.stereo = channels == 2 ? 1 : 0;
        e.arrangementSet = true;
        e.fs = rate;
    }
    static void setRate(swirl::TarnSwirl& e, float rate) { e.fs = rate; }
    static void storeTempo(swirl::TarnSwirl& e, float bpm) { e.hostTempo = bpm; }
    static void beforeAudio(swirl::TarnSwirl& e, bool bypassed) { e.setBypass(bypassed); }
    static rtas::ICustomUI* newCustomUI(rtas::IProcess* process);
};

using CSwirlGroup = rtas::AdapterGroup<SwirlAdapter>;
using CSwirlProcessRTAS = rtas::AdapterProcess<SwirlAdapter>;

CEffectGroup* NewSwirlGroup();
CEffectProcess* NewSwirlProcessRTAS();
rtas::ICustomUI* NewSwirlCustomUI(rtas::IProcess* process);
