// rondo-rtas: what the RTAS adapter (library render call, MIDI and tempo
// hand-over, rate, bypass check, meters) costs over the loop effect alone.
// CPU time per second of stereo 44.1 kHz noise in 512-sample blocks; goal:
// adapter / effect at most 1.02.
// Arg: 0 the controls' defaults (no layer plays: the effect's cheapest state,
// so the adapter's share is largest), 1 one layer loaded from a file and
// playing, 2 four layers playing at 8192 bands.
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true:
// the fastest repetition stands for a cell, and interleaving spreads a busy
// machine's noise over both sides.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "bench/rtas/second.h"
#include "rtas/rondo/rondo_rtas.h"

using namespace rondofx;

namespace {

constexpr int kRate = 44100;

// A mono noise file for the layers in a fresh directory, removed at exit.
struct LoopFile {
    std::string dir, path;
    LoopFile() {
        char templ[] = "/tmp/bench_rtas_rondo_XXXXXX";
        dir = mkdtemp(templ) ? templ : "/nonexistent";
        path = dir + "/loop.aif";
        std::vector<float> samples(100000);
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> d(-0.25f, 0.25f);
        for (float& x : samples) x = d(rng);
        MRSoundFile f;
        f.Create(path.c_str(), kTypeAIFC, kFormatF32, kRate, 1);
        f.WriteFloatBlock(int64_t(samples.size()), samples.data());
        f.FinishWrite();
    }
    ~LoopFile() {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
};
const LoopFile& loopFile() {
    static const LoopFile f;
    return f;
}

int layersOf(int64_t arg) { return arg == 0 ? 0 : (arg == 1 ? 1 : 4); }

// An instance set up for a setting: its bank names the file in the first
// layers (usefile on, a tenth of the buffer), their transports play, and
// setting 2 has 8192 bands.
struct Plugin {
    const RTASDispatch* d = nullptr;
    RTASGroup* g = nullptr;
    RTASInstance* in = nullptr;
    RTASHostContext host{nullptr, kRate, 1, nullptr, nullptr};

    explicit Plugin(int64_t arg) {
        rtaslib::newMachOPlugIn(&NewRondoGroup, &d, &g);
        int32_t result = 0;
        in = d->instantiate(g, 1, &host, &result);
        const int layers = layersOf(arg);
        if (layers > 0) {
            // The selected layer's usefile is the host's control: on, so the bank keeps it.
            d->setControl(in, 2 + rondo::kUseFile, INT32_MAX);
            std::vector<unsigned char> b = bank();
            rondoprogram rec;
            std::memcpy(static_cast<void*>(&rec), b.data() + kChunkHeaderSize, sizeof rec);
            for (int k = 0; k < layers; ++k) {
                std::memset(rec.filePath[k], 0, sizeof rec.filePath[k]);
                std::strncpy(rec.filePath[k], loopFile().path.c_str(), sizeof rec.filePath[k] - 1);
                rec.usefile[k] = 1.0f;
                rec.start[k] = 0.0f;
                rec.end[k] = 0.1f;
            }
            std::memcpy(b.data() + kChunkHeaderSize, &rec, sizeof rec);
            d->setChunk(in, FourCC("rnbk"), b.data(), int32_t(b.size()));
        }
        for (int k = 0; k < layers; ++k) d->setControl(in, 2 + rondo::kTransport1 + k, ParamToLong(1.0f / 3));
        if (arg == 2) d->setControl(in, 2 + rondo::kBands, INT32_MAX);
    }
    ~Plugin() {
        d->destroy(in);
        rtaslib::closeMachOPlugIn(g);
    }
    std::vector<unsigned char> bank() const {
        std::vector<unsigned char> b(size_t(kChunkHeaderSize) + sizeof(rondoprogram) * rondo::kNumPrograms);
        d->getChunk(in, FourCC("rnbk"), b.data(), int32_t(b.size()));
        return b;
    }
    int32_t value(int32_t index) const {
        int32_t v = 0;
        d->getControl(in, index, &v);
        return v;
    }
};

void BM_Adapter(benchmark::State& state) {
    Plugin p(state.range(0));
    rtasbench::timeSeconds(state, [&](float** ins, float** outs, int n) { p.d->render(p.in, ins, outs, n); });
}

// The effect in the state the adapter's instance holds: its control values
// and its bank.
void BM_EffectAlone(benchmark::State& state) {
    rondo fx(AdapterHostCallback, rondo::Build::Rtas);
    fx.channelMode = 1;
    fx.arrangementSet = true;
    fx.setSampleRate(float(kRate));
    fx.hostTempo = 120.0f;
    {
        Plugin p(state.range(0));
        std::vector<unsigned char> b = p.bank();
        fx.setChunk(b.data() + kChunkHeaderSize, VstInt32(b.size()) - kChunkHeaderSize, false);
        for (int32_t i = 2; i <= RondoAdapter::kLastForwarded; ++i) fx.setParameter(i, LongToParam(p.value(i)));
    }
    rtasbench::timeSeconds(state, [&](float** ins, float** outs, int n) {
        fx.setSampleRate(float(kRate));
        fx.processReplacing(ins, outs, n);
    });
}

BENCHMARK(BM_Adapter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", benchsupport::minimum);
BENCHMARK(BM_EffectAlone)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", benchsupport::minimum);

}  // namespace

int main(int argc, char** argv) { return rtasbench::ratioMain(argc, argv); }
