// The phase-mash effect's RTAS adapter: its identity, its control list and
// what its process leaves out (no MIDI layer, no tempo, no chunks of its own);
// it reports the delay the effect really has, N samples for an FFT of N
// points; and its window's editor.
// Everything else is the template of rtas/common.
#pragma once

#include "effects/grainmill/robot.h"
#include "rtas/common/adapter.h"
#include "rtas/grainmill/grainmill_editor.h"

struct GrainmillAdapter : rtas::SpectEffect<grainmill::robot> {
    static constexpr rtas::Identity kIdentity{
        "Murrelet +grainmill\n+grainmill\n+gmill", FourCC("+gm1"), FourCC("+gm2"), FourCC("+gms"), 4,
        "GrainmillPageTables", "NoUIView"};

    // Index = position; controls 2..9 drive effect parameters 2..9; parameter
    // 10 ("label") has no control.
    static constexpr rtas::ControlRow kControls[] = {
        rtas::kBypassRow,
        {kRTASLinear, FourCC("knb1"), "bandshift\nbdsh", -50.0, 50.0, 1.0, 0.0, true},
        {kRTASLinear, FourCC("knb2"), "phaseshift\npzsh", -3.14, 3.14, 0.01, 0.0, true},
        {kRTASLog, FourCC("knb3"), "bands\nbnds", 8.0, 8192.0, 11, 256.0, true, rtas::kDiscrete},
        {kRTASLinear, FourCC("knb4"), "phasenull\npznl", 0.0, 100.0, 1.0, 0.0, true},
        {kRTASOnOff, FourCC("but1"), "scramble\nscrm", 0, 1, 0, 0, true},
        {kRTASLinear, FourCC("knb5"), "phasenoise\npznz", 0.0, 100.0, 1.0, 0.0, true},
        {kRTASOnOff, FourCC("but2"), "phasereset\npzrs", 0, 1, 0, 0, true},
        {kRTASLinearGain, FourCC("knb6"), "gain\ngain", -24.0, 24.0, 0.1, 0.0, true},
    };
    static constexpr int32_t kLastForwarded = grainmill::robot::kGain;
    static constexpr int32_t kDelaySamples = rtas::kEffectDelay;  // N, as the effect announces it
    static constexpr bool kBypassInEffect = true;  // bypassed at the delay it announces
    static_assert(std::size(kControls) == grainmill::robot::kGain, "one control per RTAS index 1..9");

    static grainmill::robot* create() {
        return new grainmill::robot(AdapterHostCallback, grainmill::robot::kNumPrograms, grainmill::robot::kNumParams);
    }
    static rtas::ICustomUI* newCustomUI(rtas::IProcess* process);
};

using CGrainmillGroup = rtas::AdapterGroup<GrainmillAdapter>;
using CGrainmillProcessRTAS = rtas::AdapterProcess<GrainmillAdapter>;

CEffectGroup* NewGrainmillGroup();
CEffectProcess* NewGrainmillProcessRTAS();
rtas::ICustomUI* NewGrainmillCustomUI(rtas::IProcess* process);
