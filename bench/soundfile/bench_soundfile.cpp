// Loading and rendering cost of sound files: frames per second through
// ReadFloatBlock in the loop effect's blocks of 8192 frames, and through
// WriteFloatBlock (which rewrites the header after every block).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <iterator>
#include <vector>

#include "soundfile/soundfile.h"

namespace {

// Frames per block call. Ten seconds is 441000 frames: 53 full blocks of 8192, then one of 6824.
constexpr int64_t kBlock = 8192;
constexpr int64_t kFrames = 10 * 44100;  // ten seconds of stereo

struct Format {
    SoundFourCC type, format;
    const char* ext;
};
// The benchmark argument is an index into this table, so each entry is benchmarked once for
// reading and once for writing.
const Format kFormats[] = {
    {kTypeWave, kFormatS16, "wav"}, {kTypeWave, kFormatS24, "wav"}, {kTypeAIFF, kFormatS16, "aiff"},
    {kTypeAIFC, kFormatF32, "aifc"}, {kTypeSun, kFormatS32, "au"},
};

std::string label(const Format& f) {
    // The format code's four bytes, most significant first, become four characters, then a
    // terminating zero.
    const char code[5] = {char(f.format >> 24), char(f.format >> 16), char(f.format >> 8), char(f.format), 0};
    return std::string(f.ext) + " " + code;
}

std::string scratchPath(const char* ext) {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR when set and not empty, else /tmp; the process id keeps concurrent runs from sharing
    // one file.
    return std::string(base && *base ? base : "/tmp") + "/bench_soundfile_" + std::to_string(::getpid()) + "." + ext;
}

// Writes kFrames of a ramp; returns false when the writer refuses.
bool writeFile(const std::string& path, const Format& f) {
    MRSoundFile w;
    if (w.Create(path.c_str(), f.type, f.format, 44100, 2) != 0) return false;
    // One interleaved stereo block of a repeating ramp from -1 to 0.999 in steps of 0.001, written
    // again for every block.
    std::vector<float> block(size_t(2 * kBlock));
    for (size_t i = 0; i < block.size(); ++i) block[i] = float(i % 2000) / 1000.0f - 1.0f;
    // min trims the last block to the frames still missing, so exactly kFrames are written.
    for (int64_t done = 0; done < kFrames; done += kBlock)
        if (w.WriteFloatBlock(std::min(kBlock, kFrames - done), block.data()) <= 0) return false;
    return w.FinishWrite() == 0;
}

void BM_Read(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    const std::string path = scratchPath(f.ext);
    // Written once, outside the timing, so the iterations time only opening and reading.
    if (!writeFile(path, f)) {
        state.SkipWithError("could not write the input file");
        return;
    }
    std::vector<float> out(size_t(2 * kBlock));
    for (auto _ : state) {
        // A fresh open each iteration, so header parsing is in every measured pass.
        MRSoundFile sf;
        if (sf.Open(path.c_str()) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        sf.position = 0;
        while (sf.ReadFloatBlock(kBlock, out.data()) > 0) benchmark::DoNotOptimize(out.data());
    }
    // Items are frames, so the report gives frames per second.
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel(label(f));
    std::remove(path.c_str());
}

void BM_Write(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    const std::string path = scratchPath(f.ext);
    // Each iteration creates, fills and finishes the whole file, header rewrites included.
    for (auto _ : state)
        if (!writeFile(path, f)) {
            state.SkipWithError("write failed");
            break;
        }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel(label(f));
    std::remove(path.c_str());
}

void formats(benchmark::internal::Benchmark* b) {
    // One registration per table entry.
    for (int i = 0; i < int(std::size(kFormats)); ++i) b->Arg(i);
}

BENCHMARK(BM_Read)->Apply(formats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Apply(formats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
