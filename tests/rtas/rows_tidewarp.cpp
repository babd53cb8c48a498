// The smear adapter's row: the host tempo only, the fixed delay of 1024, which
// the effect's own bypass keeps.
#include "effects/tidewarp/pvocsmear.h"
#include "rtas/tidewarp/tidewarp_rtas.h"
#include "tests/rtas/adapter_rows.h"

using namespace tidewarp;

namespace adapters {
namespace {

struct TidewarpAlone : SpectAlone<pvocsmear> {
    TidewarpAlone(const std::vector<int32_t>& longs, int32_t channels)
        : SpectAlone(longs, channels, AdapterHostCallback, pvocsmear::kNumPrograms, pvocsmear::kNumParamsRtas,
                     pvocsmear::Build::rtas) {}
    void handOver(const std::vector<RTASMidiEvent>&, int32_t, const double* bpm, int32_t rate) override {
        fx.setSampleRate(float(rate));
        if (bpm) fx.hostTempo = float(*bpm);
    }
};

}  // namespace

const AdapterRow kTidewarpRow{
    "tidewarp",
    std::string(FX_BUNDLE_DIR) + "/tidewarp-rtas.so",
    "Murrelet +tidewarp\n+tidewarp\n+tide",
    FourCC("+tw1"),
    FourCC("+tw2"),
    FourCC("+twp"),
    32,
    "TidewarpPageTables",
    "NoUIView",
    {
        {"bypa", "Master Bypass\nBypass", kRTASOnOff, 0, 1, 2, 0},
        {"knb1", "stretch\nstrc", kRTASLog, 1, 100, 128, 2},
        {"knb2", "rate\nrate", kRTASLog, 0.25, 4, 128, 1},
        {"knb3", "pvocbands\nbnds", kRTASLog, 8, 8192, 11, 256, Law::Number, 1e-4, true, true},
        // The host's 0.03..3.16 only comes close to the effect's 0.0316..3.16.
        {"knb4", "grainsize\ngrsz", kRTASLog, 0.03, 3.16, 128, 0.2, Law::Number, 0.06},
        {"knb5", "grainshimmer\ngrshm", kRTASLinear, 0, 100, 101, 0},
        {"but1", "type\ntype", kRTASOnOff, 0, 1, 2, 1},
        {"but2", "tempolock\ntmlk", kRTASOnOff, 0, 1, 2, 0},
        {"knb6", "voices\nvoxs", kRTASLinear, 2, 8, 7, 4, Law::Number, 1e-4, true, true},
    },
    false,
    true,
    1024,
    0,
    false,
    &attach<CTidewarpProcessRTAS>,
    {{7, 0.0}},  // granular: the phase vocoder shows its stretch in whole hops
    // Granular, unstretched, eight voices with jittered grains, locked to the host tempo.
    {{2, 0.0}, {7, 0.0}, {9, 1.0}, {5, 0.4}, {6, 0.5}, {8, 1.0}},
    {},
    &spectSetUp,
    [](const std::vector<int32_t>& longs, int32_t channels, int32_t) -> std::unique_ptr<Alone> {
        return std::make_unique<TidewarpAlone>(longs, channels);
    },
    nullptr,
    true,  // the master bypass is the effect's own
    true,  // a new rate starts clean
};

}  // namespace adapters
