// rondo: CPU seconds per second of stereo 44.1 kHz audio with all four layers
// playing, time-stretched and pitch-shifted (the time of one iteration is what
// one second of audio costs; below 0.05 s is 20 times faster than real time),
// and the time to load a 524288-frame file into a layer. Construction is
// reported on its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "effects/rondo/rondo.h"
#include "soundfile/soundfile.h"
#include "tests/support/noise.h"

using namespace rondofx;

namespace {

constexpr int kFrames = 44100;
constexpr int kBlock = 512;

void runSecond(rondo& fx, std::vector<float>& in, std::vector<float>& outL, std::vector<float>& outR) {
    for (int pos = 0; pos < kFrames; pos += kBlock) {
        const int n = std::min(kBlock, kFrames - pos);
        float* ins[2] = {in.data() + pos, in.data() + pos};
        float* outs[2] = {outL.data() + pos, outR.data() + pos};
        fx.processReplacing(ins, outs, n);
    }
}

// Args: bands value in hundredths (100: 16384 points), stretch in hundredths.
void BM_FourLayersStretchedAndShifted(benchmark::State& state) {
    rondo fx(nullptr, rondo::Build::Vst);
    const float bands = float(state.range(0)) / 100.0f;
    const float stretch = float(state.range(1)) / 100.0f;
    const std::vector<float> noise = testsignals::noise(size_t(looplayer::kLength), 7);
    fx.setParameter(rondo::kBpmLock, 0.0f);
    fx.setParameter(rondo::kBands, bands);
    fx.setParameter(rondo::kStretch, stretch);
    const float shifts[4] = {0.55f, 0.45f, 0.6f, 0.4f};  // +3, -3, +7, -7 semitones
    for (int k = 0; k < 4; ++k) {
        std::copy(noise.begin(), noise.end(), fx.layers[k].bufferL);
        std::copy(noise.rbegin(), noise.rend(), fx.layers[k].bufferR);
        fx.setParameter(rondo::kLayer, float(k) * 0.25f);
        fx.setParameter(rondo::kShift, shifts[k]);
        fx.setParameter(rondo::kStart, 0.1f);
        fx.setParameter(rondo::kEnd, 0.6f);
        fx.setParameter(rondo::kTransport1 + k, 0.25f);
    }
    std::vector<float> in(kFrames, 0.0f), outL(kFrames), outR(kFrames);
    runSecond(fx, in, outL, outR);  // settle size and windows
    for (auto _ : state) {
        runSecond(fx, in, outL, outR);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetLabel("N " + std::to_string(fx.fftSize) + ", stretch " + std::to_string(fx.stretchFactor).substr(0, 5));
}
BENCHMARK(BM_FourLayersStretchedAndShifted)
    ->Args({100, 50})
    ->Args({100, 100})
    ->Args({75, 25})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

struct TempFile {
    explicit TempFile(SoundFourCC type, SoundFourCC format, int channels) {
        char templ[] = "/tmp/bench_rondo_XXXXXX";
        dir = mkdtemp(templ);
        path = dir + (type == kTypeWave ? "/loop.wav" : "/loop.aifc");
        const std::vector<float> frames = testsignals::noise(size_t(looplayer::kLength) * size_t(channels), 3);
        MRSoundFile f;
        f.Create(path.c_str(), type, format, 44100, channels);
        f.WriteFloatBlock(looplayer::kLength, frames.data());
        f.FinishWrite();
    }
    ~TempFile() { std::filesystem::remove_all(dir); }
    std::string dir, path;
};

// Arg: 0 stereo 16-bit WAVE, 1 stereo 32-bit float AIFF-C.
void BM_LoadFile524288Frames(benchmark::State& state) {
    const bool wave = state.range(0) == 0;
    TempFile file(wave ? kTypeWave : kTypeAIFC, wave ? kFormatS16 : kFormatF32, 2);
    rondo fx(nullptr, rondo::Build::Vst);
    for (auto _ : state)
        if (fx.loadFile(file.path.c_str()) != 0) state.SkipWithError("the file was refused");
    state.SetLabel(wave ? "stereo 16-bit WAVE" : "stereo float AIFF-C");
}
BENCHMARK(BM_LoadFile524288Frames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Construction(benchmark::State& state) {
    for (auto _ : state) {
        rondo fx(nullptr, rondo::Build::Vst);
        benchmark::DoNotOptimize(fx.getAeffect());
    }
}
BENCHMARK(BM_Construction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
