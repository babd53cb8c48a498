// The smear effect's RTAS adapter: its identity, its control list, and the host
// tempo for its tempo lock (a MIDI connection for the tempo, no MIDI input),
// and its window's editor. Everything else is the template of rtas/common.
#pragma once

#include "effects/tidewarp/pvocsmear.h"
#include "rtas/common/adapter.h"
#include "rtas/tidewarp/tidewarp_editor.h"

struct TidewarpAdapter : rtas::SpectEffect<tidewarp::pvocsmear> {
    static constexpr rtas::Identity kIdentity{
        "Murrelet +tidewarp\n+tidewarp\n+tide", FourCC("+tw1"), FourCC("+tw2"), FourCC("+twp"), 32,
        "TidewarpPageTables", "NoUIView"};

    // Index = position = the RTAS build's parameter index; parameter 10 has no control.
    static constexpr rtas::ControlRow kControls[] = {
        rtas::kBypassRow,
        {kRTASLog, FourCC("knb1"), "stretch\nstrc", 1.0, 100.0, 128, 2.0, true},
        {kRTASLog, FourCC("knb2"), "rate\nrate", 0.25, 4.0, 128, 1.0, true},
        {kRTASLog, FourCC("knb3"), "pvocbands\nbnds", 8.0, 8192.0, 11, 256.0, true, rtas::kDiscrete},
        {kRTASLog, FourCC("knb4"), "grainsize\ngrsz", 0.03, 3.16, 128, 0.2, true},
        {kRTASLinear, FourCC("knb5"), "grainshimmer\ngrshm", 0.0, 100.0, 1.0, 0.0, true},
        {kRTASOnOff, FourCC("but1"), "type\ntype", 0, 1, 0, 1, true},
        {kRTASOnOff, FourCC("but2"), "tempolock\ntmlk", 0, 1, 0, 0, true},
        {kRTASLinear, FourCC("knb6"), "voices\nvoxs", 2.0, 8.0, 1.0, 4.0, true, rtas::kDiscrete},
    };
    static constexpr int32_t kLastForwarded = 2 + tidewarp::pvocsmear::kVoices;
    static_assert(std::size(kControls) == kLastForwarded, "one control per RTAS index 1..9");

    static constexpr bool kMidiLayer = true;  // for the tempo source; no MIDI node
    static constexpr bool kHostTempo = true;
    // The master bypass is the effect's own: the input comes out at the 1024
    // samples told, and the effect runs on underneath.
    static constexpr bool kBypassInEffect = true;
    // Until the host gives a tempo the effect keeps its own 0, on which the
    // tempo lock leaves the rate control's value alone.
    static constexpr double kStartTempo = 0.0;

    static tidewarp::pvocsmear* create() {
        return new tidewarp::pvocsmear(AdapterHostCallback, tidewarp::pvocsmear::kNumPrograms,
                                       tidewarp::pvocsmear::kNumParamsRtas, tidewarp::pvocsmear::Build::rtas);
    }
    static void storeTempo(tidewarp::pvocsmear& e, float bpm) { e.hostTempo = bpm; }
    static rtas::ICustomUI* newCustomUI(rtas::IProcess* process);
};

using CTidewarpGroup = rtas::AdapterGroup<TidewarpAdapter>;
using CTidewarpProcessRTAS = rtas::AdapterProcess<TidewarpAdapter>;

CEffectGroup* NewTidewarpGroup();
CEffectProcess* NewTidewarpProcessRTAS();
rtas::ICustomUI* NewTidewarpCustomUI(rtas::IProcess* process);
