// The phase-mash adapter's row: no MIDI, no tempo, the effect's delay.
#include "effects/grainmill/robot.h"
#include "rtas/common/converters.h"
#include "rtas/grainmill/grainmill_rtas.h"
#include "tests/rtas/adapter_rows.h"

namespace adapters {
namespace {

struct GrainmillAlone : Alone {
    robot fx{AdapterHostCallback, robot::kNumPrograms, robot::kNumParams};
    GrainmillAlone(const std::vector<int32_t>& longs, int32_t channels) {
        fx.channelMode = channels == 2 ? 1 : 0;
        fx.arrangementSet = true;
        for (int i = 2; i <= 9; ++i) fx.setParameter(i, LongToParam(longs[size_t(i)]));
    }
    void handOver(const std::vector<RTASMidiEvent>&, int32_t, const double*, int32_t rate) override {
        fx.setSampleRate(float(rate));
    }
    void process(float** in, float** out, int32_t n) override { fx.processReplacing(in, out, n); }
    AudioEffect& effect() override { return fx; }
};

}  // namespace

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
        {"knb3", "bands\nbnds", kRTASLog, 8, 8192, 11, 256},
        {"knb4", "phasenull\npznl", kRTASLinear, 0, 100, 101, 0},
        {"but1", "scramble\nscrm", kRTASOnOff, 0, 1, 2, 0},
        {"knb5", "phasenoise\npznz", kRTASLinear, 0, 100, 101, 0},
        {"but2", "phasereset\npzrs", kRTASOnOff, 0, 1, 2, 0},
        {"knb6", "gain\ngain", kRTASLinearGain, -24, 24, 481, 0},
    },
    MidiKind::None,
    rtas::kEffectDelay,
    robot::kBands,
    true,
    &attach<CGrainmillProcessRTAS>,
    {},
    {{2, 0.45}, {4, 0.4}, {5, 0.5}, {7, 0.3}, {6, 1.0}},  // the phase noise runs the generator too
    {},
    [](AudioEffect& e) {
        auto& fx = dynamic_cast<spect&>(e);
        return AdapterRow::SetUp{fx.channelMode, fx.arrangementSet, fx.getSampleRate()};
    },
    [](const std::vector<int32_t>& longs, int32_t channels, int32_t) -> std::unique_ptr<Alone> {
        return std::make_unique<GrainmillAlone>(longs, channels);
    },
};

}  // namespace adapters
