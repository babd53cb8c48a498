// The phase-mash adapter's row: no MIDI, no tempo, the effect's delay.
#include "effects/grainmill/robot.h"
#include "rtas/grainmill/grainmill_rtas.h"
#include "tests/rtas/adapter_rows.h"

using namespace grainmill;

namespace adapters {
namespace {

// A stand-alone reference for the phase-mash row, built over the shared SpectAlone base from the
// host's control longs and channel count. It takes the callback, program count and parameter count
// as robot declares them.
struct GrainmillAlone : SpectAlone<robot> {
    GrainmillAlone(const std::vector<int32_t>& longs, int32_t channels)
        : SpectAlone(longs, channels, AdapterHostCallback, robot::kNumPrograms, robot::kNumParams) {}
    // The MIDI events, their count and the tempo pointer are ignored, so nothing but the sample
    // rate reaches the effect before each block. Passing notes or a tempo here would make the
    // reference differ from the adapter it checks.
    void handOver(const std::vector<RTASMidiEvent>&, int32_t, const double*, int32_t rate) override {
        fx.setSampleRate(float(rate));
    }
};

}  // namespace

// Controls are listed by host index, with the master bypass first. The pairs below set those
// indices to normalised values before rendering.
const AdapterRow kGrainmillRow{
    "grainmill",
    std::string(FX_BUNDLE_DIR) + "/grainmill-rtas.so",
    "Murrelet +grainmill\n+grainmill\n+gmill",
    FourCC("+gm1"),
    FourCC("+gm2"),
    FourCC("+gms"),
    4,
    "GrainmillPageTables",
    "NoUIView",
    {
        {"bypa", "Master Bypass\nBypass", kRTASOnOff, 0, 1, 2, 0},
        {"knb1", "bandshift\nbdsh", kRTASLinear, -50, 50, 101, 0},
        {"knb2", "phaseshift\npzsh", kRTASLinear, -3.14, 3.14, 629, 0},
        {"knb3", "bands\nbnds", kRTASLog, 8, 8192, 11, 256, Law::Number, 1e-4, true, true},
        {"knb4", "phasenull\npznl", kRTASLinear, 0, 100, 101, 0},
        {"but1", "scramble\nscrm", kRTASOnOff, 0, 1, 2, 0},
        {"knb5", "phasenoise\npznz", kRTASLinear, 0, 100, 101, 0},
        {"but2", "phasereset\npzrs", kRTASOnOff, 0, 1, 2, 0},
        {"knb6", "gain\ngain", kRTASLinearGain, -24, 24, 481, 0},
    },
    false,
    false,
    rtas::kEffectDelay,
    robot::kBands,
    true,
    &attach<CGrainmillProcessRTAS>,
    {},
    {{2, 0.45}, {4, 0.4}, {5, 0.5}, {7, 0.3}, {6, 1.0}},  // the phase noise runs the generator too
    {},
    &spectSetUp,
    [](const std::vector<int32_t>& longs, int32_t channels, int32_t) -> std::unique_ptr<Alone> {
        // The rate argument is unused here; the rate reaches the effect only through handOver.
        return std::make_unique<GrainmillAlone>(longs, channels);
    },
};

}  // namespace adapters
