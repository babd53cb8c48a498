// The loop adapter's row: notes by channel and pitch bend after the sample
// rate, the host tempo, a fixed 1024-sample delay, and a sound with layer 2
// loaded from a file (the effect is silent until a layer plays), playing with
// the tempo lock on; the sound's note on channel 2 restarts that layer higher.
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "effects/rondo/rondo.h"
#include "rtas/rondo/rondo_rtas.h"
#include "soundfile/soundfile.h"
#include "tests/rtas/adapter_rows.h"
#include "tests/support/noise.h"

using namespace rondofx;

namespace adapters {
namespace {

constexpr int kLoadedLayer = 1;

// Seeded noise at a quarter of full scale in a 32-bit float AIFF-C file
// (read back bit-exactly), written once per process, removed at exit.
struct LayerFile {
    std::string dir, path;
    LayerFile() {
        char templ[] = "/tmp/rondo_row_XXXXXX";
        dir = mkdtemp(templ);
        path = dir + "/layer.aif";
        std::vector<float> samples = testsignals::noise(30000, 5);
        for (float& x : samples) x *= 0.25f;
        MRSoundFile f;
        if (f.Create(path.c_str(), kTypeAIFC, kFormatF32, 44100, 1) != 0 ||
            f.WriteFloatBlock(int64_t(samples.size()), samples.data()) != int64_t(samples.size()) ||
            f.FinishWrite() != 0)
            path.clear();
    }
    ~LayerFile() { std::filesystem::remove_all(dir); }
};

// The bank of a fresh instance (its programs hold the controls' defaults, as
// the tempo correction expects), program 0's layer 2 playing the file three
// semitones up at full gain over its first 5 %.
const std::vector<unsigned char>& soundBank() {
    static const std::vector<unsigned char> bank = [] {
        static LayerFile file;
        const RTASHostContext host{nullptr, 44100, 1, nullptr, nullptr};
        std::unique_ptr<CEffectProcess> p(attach<CRondoProcessRTAS>(host, 2));
        p->Initialize();
        void* data = nullptr;
        const VstInt32 size = dynamic_cast<rtas::IProcess&>(*p).GetEffect()->getChunk(&data, false);
        std::vector<unsigned char> b(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        rondoprogram rec;
        std::memcpy(static_cast<void*>(&rec), b.data(), sizeof rec);
        std::memset(rec.filePath[kLoadedLayer], 0, sizeof rec.filePath[kLoadedLayer]);
        std::strncpy(rec.filePath[kLoadedLayer], file.path.c_str(), sizeof rec.filePath[kLoadedLayer] - 1);
        rec.usefile[kLoadedLayer] = 1.0f;
        rec.shift[kLoadedLayer] = 0.5f + 3.0f / 72;
        rec.start[kLoadedLayer] = 0.0f;
        rec.end[kLoadedLayer] = 0.05f;
        rec.gain[kLoadedLayer] = 1.0f;
        rec.filepos[kLoadedLayer] = 0.0f;
        std::memcpy(b.data(), &rec, sizeof rec);
        return b;
    }();
    return bank;
}

// The instance's bank chunk with the sound's bank in it.
std::vector<rtashost::Chunk> soundChunks(rtashost::Instance& in) {
    std::vector<rtashost::Chunk> doc;
    in.save(&doc);
    for (rtashost::Chunk& c : doc)
        if (c.id == FourCC("rnbk")) {
            c.bytes.resize(size_t(kChunkHeaderSize));
            c.bytes.insert(c.bytes.end(), soundBank().begin(), soundBank().end());
            return {c};
        }
    return {};
}

// As the adapter drives it: controls, then the bank, then the controls again
// except the layer's own 13 to 18 (the bank holds the layers).
struct RondoAlone : Alone {
    rondo fx{AdapterHostCallback, rondo::Build::Rtas};
    RondoAlone(const std::vector<int32_t>& longs, int32_t channels, int32_t rate) {
        fx.channelMode = channels == 2 ? 1 : 0;
        fx.arrangementSet = true;
        fx.setSampleRate(float(rate));
        auto apply = [&](int last) {
            for (int i = 2; i <= last; ++i) fx.setParameter(i, LongToParam(longs[size_t(i)]));
        };
        apply(18);
        std::vector<unsigned char> bank = soundBank();
        fx.setChunk(bank.data(), VstInt32(bank.size()), false);
        apply(12);
    }
    void handOver(const std::vector<RTASMidiEvent>& events, int32_t n, const double* bpm, int32_t rate) override {
        fx.setSampleRate(float(rate));
        eachDelivered(events, n, [&](int type, int d1, int d2, int channel) {
            if (channel >= rondo::kLayers) return;
            if (type == 0x90 && d2 != 0)
                fx.noteOn(d1, d2, channel);
            else if (type == 0x80 || type == 0x90)
                fx.noteOff(d1, channel);
            else if (type == 0xE0)
                fx.bendPitch(d2 * 128 + d1);
        });
        if (bpm) fx.hostTempo = float(*bpm);
    }
    void process(float** in, float** out, int32_t n) override { fx.processReplacing(in, out, n); }
    AudioEffect& effect() override { return fx; }
};

}  // namespace

const AdapterRow kRondoRow{
    "rondo",
    std::string(FX_BUNDLE_DIR) + "/rondo-rtas.so",
    "Murrelet +rondo\n+rondo\n+rndo",
    FourCC("+rn1"),
    FourCC("+rn2"),
    FourCC("+rnd"),
    2048,
    "RondoPageTables",
    "NoUIView",
    {
        {"bypa", "Master Bypass\nBypass", kRTASOnOff, 0, 1, 2, 0},
        // The effect shows the ratio of its quantised hops.
        {"knb1", "stretch\nstrc", kRTASLog, 1, 100, 128, 2, Law::Own},
        {"knb2", "bands\nbnds", kRTASLog, 8, 8192, 11, 1024, Law::Number, 1e-4, true, true},
        // The effect reads attack and release linearly, 0.005 s to 5 s.
        {"knb3", "attack\nattk", kRTASLog, 0.01, 5, 128, 0.01, Law::Own},
        {"knb4", "release\nreles", kRTASLog, 0.01, 5, 128, 0.01, Law::Own},
        {"knb5", "bpm\nbpm", kRTASLog, 30, 480, 128, 120, Law::Number, 1e-3},
        // The effect shows 4 times its value; the layer is int(4 v).
        {"layr", "layer\nlyer", kRTASLinear, 0, 3, 4, 0, Law::Own, 1e-4, true, true},
        {"but1", "bpmlock\ntmlck", kRTASOnOff, 0, 1, 2, 0},
        {"knb6", "transport 1\ntrn1", kRTASLinear, 0, 3, 4, 0, Law::Number, 1e-4, false, true},
        {"knb7", "transport 2\ntrn2", kRTASLinear, 0, 3, 4, 0, Law::Number, 1e-4, false, true},
        {"knb8", "transport 3\ntrn3", kRTASLinear, 0, 3, 4, 0, Law::Number, 1e-4, false, true},
        {"knb9", "transport 4\ntrn4", kRTASLinear, 0, 3, 4, 0, Law::Number, 1e-4, false, true},
        {"knba", "shift\nshft", kRTASLinear, -36, 36, 73, 0, Law::Number, 1e-4, true, true},
        {"knbb", "start\nstrt", kRTASLinear, 0, 100, 101, 0},
        {"knbc", "end\nend", kRTASLinear, 0, 100, 101, 10},
        {"knbd", "gain\ngain", kRTASLinearGain, -60, 0, 61, -15},
        {"knbe", "filepos\nfpos", kRTASLinear, 0, 100, 101, 0},
        {"but2", "usefile\nfile", kRTASOnOff, 0, 1, 2, 0, Law::Number, 1e-4, false},
    },
    true,
    true,
    1024,
    3,  // bands: the render check runs at the largest size
    true,
    &attach<CRondoProcessRTAS>,
    {},
    // Layer 2 plays, locked to the host's tempo, stretched.
    {{10, 1.0 / 3}, {8, 1.0}, {2, 0.3}},
    {{0, 0x91, 67, 100}},
    &spectSetUp,
    [](const std::vector<int32_t>& longs, int32_t channels, int32_t rate) -> std::unique_ptr<Alone> {
        return std::make_unique<RondoAlone>(longs, channels, rate);
    },
    &soundChunks,
    true,  // the master bypass is the effect's own
    true,  // a new rate starts clean
};

}  // namespace adapters
