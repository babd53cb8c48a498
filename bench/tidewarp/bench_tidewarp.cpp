// tidewarp: CPU seconds per second of stereo 44.1 kHz noise (the time of one
// iteration is what one second of audio costs), for every factory program, the
// heaviest phase-vocoder setting (16384 points, 8 voices, largest stretch) and
// 8 granular voices of the largest grains; and the cost of construction.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "effects/tidewarp/pvocsmear.h"
#include "tests/support/noise.h"

using namespace tidewarp;

namespace {

constexpr int kFrames = 44100;
constexpr int kBlock = 512;

struct Audio {
    std::vector<float> inL = testsignals::noise(kFrames, 1), inR = testsignals::noise(kFrames, 2);
    std::vector<float> outL = std::vector<float>(kFrames), outR = std::vector<float>(kFrames);
    void second(pvocsmear& fx) {
        for (int pos = 0; pos < kFrames; pos += kBlock) {
            const int n = std::min(kBlock, kFrames - pos);
            float* ins[2] = {inL.data() + pos, inR.data() + pos};
            float* outs[2] = {outL.data() + pos, outR.data() + pos};
            fx.processReplacing(ins, outs, n);
        }
    }
};

std::unique_ptr<pvocsmear> make() {
    return std::make_unique<pvocsmear>(nullptr, pvocsmear::kNumPrograms, pvocsmear::kNumParamsVst,
                                       pvocsmear::Build::vst);
}

// Arg: factory program, -1 for the heaviest phase-vocoder setting, -2 for 8 granular voices of 3.16 s.
void BM_Tidewarp(benchmark::State& state) {
    auto fx = make();
    const int program = int(state.range(0));
    if (program >= 0) {
        fx->setProgram(program);
        char name[kTextScratch] = {};
        fx->getProgramName(name);
        state.SetLabel(name);
    } else {
        const bool pvoc = program == -1;
        fx->setParameter(pvocsmear::kStretch, 1.0f);
        fx->setParameter(pvocsmear::kPvocbands, 1.0f);
        fx->setParameter(pvocsmear::kType, pvoc ? 1.0f : 0.0f);
        fx->setParameter(pvocsmear::kGrainsize, 1.0f);
        fx->setParameter(pvocsmear::kGrainshimmer, 1.0f);
        fx->setParameter(pvocsmear::kVoices, 1.0f);
        state.SetLabel(pvoc ? "pvoc 16384 points, 8 voices, stretch 100" : "granular 8 voices, 3.16 s grains");
    }
    Audio audio;
    // Several seconds first: every voice has started and the grains overlap fully.
    for (int s = 0; s < 8; ++s) audio.second(*fx);
    for (auto _ : state) {
        audio.second(*fx);
        benchmark::DoNotOptimize(audio.outL.data());
    }
}

void BM_TidewarpConstruction(benchmark::State& state) {
    for (auto _ : state) {
        auto fx = make();
        benchmark::DoNotOptimize(fx.get());
    }
}

BENCHMARK(BM_Tidewarp)->DenseRange(-2, pvocsmear::kNumPrograms - 1)->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK(BM_TidewarpConstruction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
