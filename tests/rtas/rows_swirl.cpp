// The phaser's row: the host tempo only, its own rate field, the master bypass
// told to the effect, no delay.
#include "effects/swirl/swirl.h"
#include "rtas/common/converters.h"
#include "rtas/swirl/swirl_rtas.h"
#include "tests/rtas/adapter_rows.h"

using namespace swirl;

namespace adapters {
namespace {

// Drives the phaser the way its adapter does. It writes the channel mode, the arrangement flag and
// the rate straight into the effect's fields, then applies controls 2 to 14.
struct SwirlAlone : Alone {
    TarnSwirl fx{AdapterHostCallback, TarnSwirl::Build::Rtas};
    SwirlAlone(const std::vector<int32_t>& longs, int32_t channels, int32_t rate) {
        // Only a two-channel instance is stereo; any other count gives 0.
        fx.stereo = channels == 2 ? 1 : 0;
        fx.arrangementSet = true;
        // The rate goes into fs directly rather than through setSampleRate, matching what the
        // set-up check below reads back.
        fx.fs = float(rate);
        // Indices 2 to 14 cover every row after the master bypass at index 1. The bypass is never
        // sent as a parameter, and each long is mapped through LongToParam.
        for (int i = 2; i <= 14; ++i) fx.setParameter(i, LongToParam(longs[size_t(i)]));
    }
    // MIDI is ignored. A null tempo leaves hostTempo at its last value, so the effect keeps the
    // previous host tempo.
    void handOver(const std::vector<RTASMidiEvent>&, int32_t, const double* bpm, int32_t rate) override {
        fx.fs = float(rate);
        if (bpm) fx.hostTempo = float(*bpm);
    }
    void process(float** in, float** out, int32_t n) override { fx.processReplacing(in, out, n); }
    AudioEffect& effect() override { return fx; }
};

}  // namespace

// The bandwidth row runs from high to low, and the chosen pairs switch on all four stage buttons
// plus the tempo lock.
const AdapterRow kSwirlRow{
    "swirl",
    std::string(FX_BUNDLE_DIR) + "/swirl-rtas.so",
    "Murrelet +swirl\n+swirl\n+swl",
    FourCC("+sw1"),
    FourCC("+sw2"),
    FourCC("+swy"),
    32,
    "SwirlPageTables",
    "SwirlView",
    {
        {"bypa", "Master Bypass\nBypass", kRTASOnOff, 0, 1, 2, 0},
        {"knb1", "lfo freq\nLFOFrq", kRTASLogFrequency, 0.01, 10, 512, 1.0},
        {"knb2", "frequency\nfreq", kRTASLogFrequency, 20, 2000, 512, 30},
        {"knb3", "lfo depth\nLFODp", kRTASLinear, 0, 100, 101, 50},
        {"knb4", "feedback\nFB", kRTASLinear, 0, 100, 101, 0},
        {"knb5", "lfo shape\nLFOShp", kRTASLinear, 0, 1, 101, 0, Law::Shape},
        // From 3.16 down to 0.0316; the default 0 lies outside and is clamped.
        {"knb6", "bandwidth\nbw", kRTASLogFrequency, 3.16, 0.0316, 512, 0.0316, Law::Number, 1e-3},
        {"knb7", "lfo phase\nLFOPz", kRTASLinear, -180, 180, 361, 0},
        {"but1", "lfo lock\nLFOLck", kRTASOnOff, 0, 1, 2, 0},
        {"knb8", "auto phase\nAutoPz", kRTASLinear, 0, 100, 101, 0},
        {"but2", "two stage\n2stg", kRTASOnOff, 0, 1, 2, 1},
        {"but3", "four stage\n4stg", kRTASOnOff, 0, 1, 2, 0},
        {"but4", "six stage\n6stg", kRTASOnOff, 0, 1, 2, 0},
        {"but5", "eight stage\n8stg", kRTASOnOff, 0, 1, 2, 0},
    },
    false,
    true,
    0,
    0,
    false,
    &attach<CSwirlProcessRTAS>,
    {},
    // Deep feedback on a triangle, stereo offset, all stages, locked to the tempo.
    {{4, 0.9}, {5, 0.7}, {6, 0.5}, {7, 0.3}, {8, 0.75}, {10, 0.4}, {12, 1.0}, {13, 1.0}, {14, 1.0}, {9, 1.0}},
    {},
    [](AudioEffect& e) {
        // The reference cast throws std::bad_cast if the effect is not a TarnSwirl. The check then
        // compares the same three fields the stand-alone constructor sets.
        auto& fx = dynamic_cast<TarnSwirl&>(e);
        return AdapterRow::SetUp{fx.stereo, fx.arrangementSet, fx.fs};
    },
    [](const std::vector<int32_t>& longs, int32_t channels, int32_t rate) -> std::unique_ptr<Alone> {
        // Unlike the spectral rows, the rate is handed to the constructor as well.
        return std::make_unique<SwirlAlone>(longs, channels, rate);
    },
};

}  // namespace adapters
