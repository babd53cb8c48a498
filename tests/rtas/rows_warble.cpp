// The pitch adapter's row: notes by key and pitch bend handed over before the
// sample rate, no tempo, the effect's delay, and the octave on the step it shows.
#include "effects/warble/pvocpitch.h"
#include "rtas/warble/warble_rtas.h"
#include "tests/rtas/adapter_rows.h"

#include <cmath>

using namespace warble;

namespace adapters {
namespace {

struct WarbleAlone : SpectAlone<pvocpitch> {
    WarbleAlone(const std::vector<int32_t>& longs, int32_t channels)
        : SpectAlone(longs, channels, AdapterHostCallback, pvocpitch::kNumPrograms, pvocpitch::kRtasParams,
                     pvocpitch::Build::Rtas) {
        // Octaves -3..3: a value inside each octave's span of the effect's law.
        const float inside[7] = {0.0f, 0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 1.0f};
        const int octave = 2 + pvocpitch::kOctave;
        fx.setParameter(octave, inside[std::lround(double(LongToParam(longs[size_t(octave)])) * 6.0)]);
    }
    void handOver(const std::vector<RTASMidiEvent>& events, int32_t n, const double*, int32_t rate) override {
        eachDelivered(events, n, [&](int type, int d1, int d2) {
            if (type == 0x90 && d2 != 0)
                fx.noteOn(d1);
            else if (type == 0x80 || type == 0x90)
                fx.noteOff(d1);
            else if (type == 0xE0)
                fx.bendPitch(d2 * 128 + d1);
        });
        fx.setSampleRate(float(rate));  // after the notes
    }
};

}  // namespace

const AdapterRow kWarbleRow{
    "warble",
    std::string(FX_BUNDLE_DIR) + "/warble-rtas.so",
    "Murrelet +warble\n+warble\n+warble",
    FourCC("+wb1"),
    FourCC("+wb2"),
    FourCC("+wbt"),
    4,
    "WarblePageTables",
    "NoUIView",
    {
        {"bypa", "Master Bypass\nBypass", kRTASOnOff, 0, 1, 2, 0},
        {"knb1", "pitchshift\npitch", kRTASLinear, -1200, 1200, 25, 0, Law::Number, 1e-4, true, true},
        {"knb2", "octave\noct", kRTASLinear, -3, 3, 7, 0, Law::Number, 1e-4, true, true},
        {"knb3", "pvocbands\nbnds", kRTASLog, 8, 8192, 11, 1024, Law::Number, 1e-4, true, true},
        {"knb4", "partialgate\npgate", kRTASLinearGain, -120, 0, 121, -100},
        {"knb5", "cents\ncents", kRTASLinear, -100, 100, 201, 0},
        {"knb6", "midiharmonics\nmharm", kRTASLinear, -20, 20, 41, 20, Law::Harmonics, 1e-4, true, true},
        {"but1", "sine|fft\ntype", kRTASOnOff, 0, 1, 2, 0},
        {"but2", "midivocoder\nmvox", kRTASOnOff, 0, 1, 2, 0},
        {"but3", "tuning\ntune", kRTASOnOff, 0, 1, 2, 0},
    },
    true,
    false,
    rtas::kEffectDelay,
    2 + pvocpitch::kBands,
    false,
    &attach<CWarbleProcessRTAS>,
    {},
    // An octave down, 700 cents up, -30 cents, the vocoder on 5 odd harmonics.
    {{3, 2.0 / 6}, {2, 19.0 / 24}, {6, 0.35}, {4, 0.6}, {7, 0.375}, {9, 1.0}},
    // Notes on several channels and velocities, one released by velocity 0, a
    // bend, and a control change that the RTAS face ignores.
    {{0, 0x90, 57, 100}, {0, 0x93, 64, 1}, {3, 0xB0, 12, 127}, {5, 0xE0, 0x10, 0x50}, {7, 0x9F, 64, 0},
     {9, 0x90, 69, 80}},
    &spectSetUp,
    [](const std::vector<int32_t>& longs, int32_t channels, int32_t) -> std::unique_ptr<Alone> {
        return std::make_unique<WarbleAlone>(longs, channels);
    },
};

}  // namespace adapters
