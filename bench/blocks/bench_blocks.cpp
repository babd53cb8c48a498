// Host blocks of the spectral effects: for every factory program, the
// costliest single processReplacing call over its budget (the block's own
// duration, frames / 44100 s) beside the mean over that budget, at 64, 128
// and 256 frames per block. One block over its budget is an audible dropout;
// a mean below 0.05 is 20 times faster than real time.
//
// Each run loads the effect's bundle and feeds it 20 s of full-scale stereo
// noise (after a warm-up that settles sizes, voices or recordings) through the
// binary interface in blocks, as a host does, and times every call
// in the thread's CPU time (CLOCK_THREAD_CPUTIME_ID): time the scheduler gives
// other processes does not count, a busy machine's cache and memory traffic
// still does. Runs repeat; the table at the end gives the median mean and the
// median and smallest costliest block of the runs.
//
// Settings:
//   warble     every program with notes 45, 52 and 57 held; "sine 16384": the
//              sine bank at 16384 points, ratio 1, gate -120 dB (its worst case)
//   tidewarp   every program, timed after 8 s (every voice has started)
//   rondo      every program at 16384 points: all four layers record stereo
//              noise from a bar line, then overdub (play/rec); the timed 20 s
//              start with the overdub
//   grainmill  every program (the VST face of its bundle)
//
// Environment: BENCH_BLOCKS_SECONDS (default 20), BENCH_BLOCKS_REPETITIONS
// (default 3) and BENCH_BLOCKS_BUNDLES (the folder of the bundles, default this
// build's; a copy of another build's bundles compares the two). Select with
// --benchmark_filter, e.g. 'warble/.*/128'.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/rondo/rondo.h"
#include "effects/warble/pvocpitch.h"
#include "host/plugin.h"
#include "tests/support/noise.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSignalFrames = 1 << 18;  // looped; every block size divides it
constexpr int kBlockSizes[] = {64, 128, 256};

int64_t threadNanoseconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int environmentValue(const char* name, int fallback) {
    const char* v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

std::string bundlePath(const char* bundle) {
    const char* dir = std::getenv("BENCH_BLOCKS_BUNDLES");
    return std::string(dir && *dir ? dir : FX_BUNDLE_DIR) + "/" + bundle;
}

std::vector<float>& noiseChannel(int c) {
    static std::vector<float> channels[2] = {testsignals::noise(kSignalFrames, 1),
                                             testsignals::noise(kSignalFrames, 2)};
    return channels[c];
}

// Stereo noise into a loaded effect, one host block per call, timed.
class Host {
public:
    Host(fxhost::Plugin& fx, int block) : fx_(fx), block_(block), outL_(size_t(block)), outR_(size_t(block)) {}

    // One block; returns its thread CPU time in nanoseconds.
    int64_t block() {
        float* ins[2] = {noiseChannel(0).data() + pos_, noiseChannel(1).data() + pos_};
        float* outs[2] = {outL_.data(), outR_.data()};
        const int64_t start = threadNanoseconds();
        fx_.processBlock(ins, outs, block_);
        const int64_t end = threadNanoseconds();
        benchmark::DoNotOptimize(outL_.data());
        benchmark::DoNotOptimize(outR_.data());
        pos_ = (pos_ + block_) % kSignalFrames;
        return end - start;
    }
    void run(double seconds) {
        for (int64_t frames = 0; frames < int64_t(seconds * kRate); frames += block_) block();
    }

private:
    fxhost::Plugin& fx_;
    int block_;
    int pos_ = 0;
    std::vector<float> outL_, outR_;
};

// A loaded, opened and resumed effect at a program; null with label set to the reason on failure.
std::unique_ptr<fxhost::Plugin> load(const char* bundle, int program, int block, std::string& label) {
    std::string error;
    std::unique_ptr<fxhost::Plugin> fx = fxhost::Plugin::load(bundlePath(bundle), &error);
    if (!fx) {
        label = error;
        return fx;
    }
    fx->open();
    fx->setSampleRate(float(kRate));
    fx->setBlockSize(block);
    if (program >= 0) {
        fx->setProgram(program);
        label = fx->programName();
    }
    fx->resume();
    return fx;
}

// A setting: loads the effect, sets it up and warms it up with the host's block size, names it.
struct Setting {
    std::string effect, key;
    std::function<std::unique_ptr<fxhost::Plugin>(int block, std::string& label)> prepare;
};

std::unique_ptr<fxhost::Plugin> warble(int program, int block, std::string& label) {
    auto fx = load("warble-au.so", program, block, label);
    if (!fx) return fx;
    if (program >= 0) {
        std::vector<VstMidiEvent> notes;
        for (unsigned char note : {45, 52, 57}) {
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = sizeof e;
            e.midiData[0] = char(0x90);
            e.midiData[1] = char(note);
            e.midiData[2] = 100;
            notes.push_back(e);
        }
        fx->sendEvents(notes);
    } else {
        const std::pair<int, float> values[] = {{pvocpitch::kPitchShift, 0.5f}, {pvocpitch::kOctave, 0.5f},
                                                {pvocpitch::kBands, 1.0f},      {pvocpitch::kPartialGate, 0.0f},
                                                {pvocpitch::kCents, 0.5f},      {pvocpitch::kSineFft, 1.0f},
                                                {pvocpitch::kMidiVocoder, 0.0f}, {pvocpitch::kTuning, 0.0f}};
        for (auto [index, value] : values) fx->setParameter(index, value);
        label = "sine bank 16384, gate -120 dB";
    }
    Host(*fx, block).run(1.0);  // size and windows settle
    return fx;
}

std::unique_ptr<fxhost::Plugin> tidewarp(int program, int block, std::string& label) {
    auto fx = load("tidewarp-au.so", program, block, label);
    if (fx) Host(*fx, block).run(8.0);  // every voice has started, the grains overlap fully
    return fx;
}

std::unique_ptr<fxhost::Plugin> rondoLayers(int program, int block, std::string& label) {
    auto fx = load("rondo-au.so", program, block, label);
    if (!fx) return fx;
    fx->setParameter(rondo::kBands, 1.0f);  // 16384 points
    fx->setParameter(rondo::kBpmLock, 0.0f);
    for (int k = 0; k < rondo::kLayers; ++k) fx->setParameter(rondo::kTransport1 + k, 0.5f);  // record
    Host host(*fx, block);
    // The recordings start together at a bar line; "record" turns to "stop" after the whole bars that fit.
    auto recording = [&fx] {
        for (int k = 0; k < rondo::kLayers; ++k)
            if (fx->getParameter(rondo::kTransport1 + k) != 0.0f) return true;
        return false;
    };
    for (int64_t frames = 0; recording() && frames < 60 * int64_t(kRate); frames += block) host.block();
    if (recording()) label += " (recording did not end)";
    for (int k = 0; k < rondo::kLayers; ++k) fx->setParameter(rondo::kTransport1 + k, 0.75f);  // play/rec
    return fx;
}

std::unique_ptr<fxhost::Plugin> grainmill(int program, int block, std::string& label) {
    auto fx = load("grainmill-rtas.so", program, block, label);
    if (fx) Host(*fx, block).run(1.0);
    return fx;
}

// Every setting; the program counts come from the bundles.
std::vector<Setting> settings() {
    std::vector<Setting> all;
    auto add = [&all](const char* effect, int program, auto prepare) {
        char key[16];
        std::snprintf(key, sizeof key, program >= 0 ? "%02d" : "x%d", program >= 0 ? program : -program);
        all.push_back({effect, key, [program, prepare](int block, std::string& label) {
                           return prepare(program, block, label);
                       }});
    };
    auto programs = [](const char* bundle) {
        std::string error;
        auto fx = fxhost::Plugin::load(bundlePath(bundle), &error);
        if (!fx) std::fprintf(stderr, "%s\n", error.c_str());
        return fx ? fx->numPrograms() : 0;
    };
    for (int p = 0, n = programs("warble-au.so"); p < n; ++p) add("warble", p, warble);
    add("warble", -1, warble);
    for (int p = 0, n = programs("tidewarp-au.so"); p < n; ++p) add("tidewarp", p, tidewarp);
    for (int p = 0, n = programs("rondo-au.so"); p < n; ++p) add("rondo", p, rondoLayers);
    for (int p = 0, n = programs("grainmill-rtas.so"); p < n; ++p) add("grainmill", p, grainmill);
    return all;
}

void measure(benchmark::State& state, const Setting& setting, int block, double seconds) {
    std::string label;
    std::unique_ptr<fxhost::Plugin> fx = setting.prepare(block, label);
    if (!fx) {
        state.SkipWithError(label.c_str());
        return;
    }
    Host host(*fx, block);
    const int64_t blocks = int64_t(seconds * kRate) / block;
    int64_t total = 0, worst = 0;
    for (auto _ : state) {
        for (int64_t b = 0; b < blocks; ++b) {
            const int64_t t = host.block();
            total += t;
            worst = std::max(worst, t);
        }
        state.SetIterationTime(double(total) * 1e-9);
    }
    const double budget = double(block) / kRate * 1e9;
    state.counters["mean_budget"] = double(total) / double(blocks) / budget;
    state.counters["worst_budget"] = double(worst) / budget;
    state.SetLabel(label);
}

// The console's aggregate lines, then one table of every setting.
class BlockReporter : public benchmark::ConsoleReporter {
public:
    BlockReporter(double seconds, int repetitions) : seconds_(seconds), repetitions_(repetitions) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") shown.push_back(run);
                continue;
            }
            const std::string& name = run.run_name.function_name;  // effect/key/block
            const size_t a = name.find('/'), b = name.rfind('/');
            const std::string row = name.substr(0, b);
            if (!rows_.count(row)) order_.push_back(row);
            Row& r = rows_[row];
            r.effect = name.substr(0, a);
            r.label = run.report_label;
            Cell& c = r.cells[std::atoi(name.c_str() + b + 1)];
            c.mean.push_back(run.counters.at("mean_budget").value);
            c.worst.push_back(run.counters.at("worst_budget").value);
        }
        if (repetitions_ == 1) shown = runs;
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nPer host block, thread CPU time over the block's budget (frames / %d s); %g s of stereo noise"
                    " per run, %d run(s).\nmean: median of the runs; worst: the costliest block, median of the runs"
                    " [smallest]. '!' marks a figure beyond\nits target (mean 0.05, i.e. 20 times real time;"
                    " worst 1 at 64 frames, 0.5 at 128).\n\n",
                    kRate, seconds_, repetitions_);
        std::printf("%-10s %-3s %-24s", "effect", "", "program");
        for (int block : kBlockSizes) std::printf(" | %3d:%6s  %6s  %6s", block, "mean", "worst", "[min]");
        std::printf("\n");
        for (const std::string& key : order_) {
            const Row& r = rows_[key];
            std::printf("%-10s %-3s %-24.24s", r.effect.c_str(), key.substr(r.effect.size() + 1).c_str(),
                        r.label.c_str());
            for (int block : kBlockSizes) {
                auto it = r.cells.find(block);
                if (it == r.cells.end()) {
                    std::printf(" | %-26s", "-");
                    continue;
                }
                const double mean = median(it->second.mean), worst = median(it->second.worst);
                const double least = *std::min_element(it->second.worst.begin(), it->second.worst.end());
                const double limit = block == 64 ? 1.0 : (block == 128 ? 0.5 : 1e30);
                std::printf(" | %9.3f%c %6.2f%c [%5.2f]", mean, mean > 0.05 ? '!' : ' ', worst,
                            worst > limit ? '!' : ' ', least);
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    struct Cell {
        std::vector<double> mean, worst;
    };
    struct Row {
        std::string effect, label;
        std::map<int, Cell> cells;
    };
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }
    double seconds_;
    int repetitions_;
    std::vector<std::string> order_;
    std::map<std::string, Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const double seconds = environmentValue("BENCH_BLOCKS_SECONDS", 20);
    const int repetitions = environmentValue("BENCH_BLOCKS_REPETITIONS", 3);
    static const std::vector<Setting> all = settings();
    for (const Setting& s : all)
        for (int block : kBlockSizes) {
            const std::string name = s.effect + "/" + s.key + "/" + std::to_string(block);
            benchmark::RegisterBenchmark(name.c_str(), [&s, block, seconds](benchmark::State& state) {
                measure(state, s, block, seconds);
            })->Iterations(1)->Repetitions(repetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
        }
    BlockReporter reporter(seconds, repetitions);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
