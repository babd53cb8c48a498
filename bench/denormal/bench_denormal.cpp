// What denormal input costs: the thread CPU time of stereo noise whose
// samples are denormal (|x| below 1e-39, as a decaying tail from an effect
// before ours brings) over that of noise at 0.3, through every bundle as a
// host drives it: every program of the VST face, and the RTAS face of each
// -rtas bundle at its controls' defaults. Target: at most 1.5 everywhere.
// Beside them, what silence costs: with denormals read as zero, denormal
// input should cost what silence does (which may differ from noise: a silent
// bin takes other paths).
//
// Each run loads a fresh instance per signal, feeds it 0.5 s of its signal
// untimed (sizes and windows settle), then times 3 s in 512-frame blocks with
// CLOCK_THREAD_CPUTIME_ID; the pitch effect holds notes 45, 52 and 57 from
// the first block (its vocoder programs sound only with notes). Of three runs
// the fastest of each signal counts (a shared machine only adds). The table
// gives CPU seconds per second of audio for each signal and the ratio of
// denormal to noise, then each bundle's worst program.
//
// Environment: BENCH_DENORMAL_SECONDS (default 3), BENCH_DENORMAL_RUNS
// (default 3) and BENCH_DENORMAL_BUNDLES (the folder of the bundles, default
// this build's; another build's bundles compare the two). Select rows with
// --benchmark_filter, e.g. 'warble-au/vst/.*'.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bundlebench.h"
#include "host/plugin.h"
#include "host/rtashost.h"
#include "tests/support/noise.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr double kWarmUpSeconds = 0.5;
constexpr double kTarget = 1.5;
const unsigned char kNotes[] = {45, 52, 57};
const char* const kBundles[] = {"rondo-au",    "warble-au",      "tidewarp-au", "swirl-au",   "rondo-rtas",
                                "warble-rtas", "tidewarp-rtas", "grainmill-rtas", "swirl-rtas"};

std::string bundlePath(const std::string& bundle) {
    return benchsupport::bundlePath("BENCH_DENORMAL_BUNDLES", FX_BUNDLE_DIR, bundle + ".so");
}

using benchsupport::environmentValue;
using benchsupport::threadSeconds;

bool isPitchEffect(const std::string& bundle) { return bundle.rfind("warble-", 0) == 0; }

// Stereo noise long enough for the warm-up and the timed part: uniform in
// [-1, 1) times `scale`, different left and right.
struct Signal {
    std::vector<float> left, right;
    Signal(size_t frames, float scale) : left(testsignals::noise(frames, 1)), right(testsignals::noise(frames, 2)) {
        for (float& x : left) x *= scale;
        for (float& x : right) x *= scale;
    }
};

// One face of one bundle, ready to process: a block of stereo in and out.
class Face {
public:
    virtual ~Face() = default;
    virtual void block(float** in, float** out, int frames) = 0;
};

class VstFace : public Face {
public:
    static std::unique_ptr<Face> make(const std::string& bundle, int program, std::string& label) {
        std::string error;
        auto fx = fxhost::Plugin::load(bundlePath(bundle), &error);
        if (!fx) {
            label = error;
            return nullptr;
        }
        fx->open();
        fx->setSampleRate(float(kRate));
        fx->setBlockSize(kBlock);
        fx->setProgram(program);
        label = fx->programName();
        fx->resume();
        if (isPitchEffect(bundle)) {
            std::vector<VstMidiEvent> notes;
            for (unsigned char note : kNotes) {
                VstMidiEvent e{};
                e.type = kVstMidiType;
                e.byteSize = sizeof e;
                e.midiData[0] = char(0x90);
                e.midiData[1] = char(note);
                e.midiData[2] = 100;
                notes.push_back(e);
            }
            fx->sendEvents(notes);
        }
        return std::unique_ptr<Face>(new VstFace(std::move(fx)));
    }
    void block(float** in, float** out, int frames) override { fx_->processBlock(in, out, frames); }

private:
    explicit VstFace(std::unique_ptr<fxhost::Plugin> fx) : fx_(std::move(fx)) {}
    std::unique_ptr<fxhost::Plugin> fx_;
};

class RtasFace : public Face {
public:
    static std::unique_ptr<Face> make(const std::string& bundle, std::string& label) {
        std::string error;
        auto face = std::unique_ptr<RtasFace>(new RtasFace);
        face->bundle_ = rtashost::Bundle::load(bundlePath(bundle), &error);
        if (!face->bundle_) {
            label = error;
            return nullptr;
        }
        int32_t result = 0;
        face->instance_ = face->bundle_->instantiate(face->bundle_->findType("stereo"), {}, &result);
        if (!face->instance_) {
            label = "instantiate: " + std::to_string(result);
            return nullptr;
        }
        label = "controls at their defaults";
        if (isPitchEffect(bundle)) {
            std::vector<RTASMidiEvent> notes;
            for (unsigned char note : kNotes) notes.push_back({0, 0x90, note, 100});
            face->instance_->postMidi(notes);
        }
        return face;
    }
    void block(float** in, float** out, int frames) override { instance_->render(in, out, frames); }

private:
    RtasFace() = default;
    std::unique_ptr<rtashost::Bundle> bundle_;  // destroyed after the instance
    std::unique_ptr<rtashost::Instance> instance_;
};

// A row of the table: one face of one bundle at one program (-1: the RTAS face).
struct Row {
    std::string bundle;
    int program;
    std::string name() const {
        char key[16];
        std::snprintf(key, sizeof key, program >= 0 ? "vst/%02d" : "rtas", program);
        return bundle + "/" + key;
    }
    std::unique_ptr<Face> make(std::string& label) const {
        return program >= 0 ? VstFace::make(bundle, program, label) : RtasFace::make(bundle, label);
    }
};

std::vector<Row> rows() {
    std::vector<Row> all;
    for (const char* bundle : kBundles) {
        std::string error;
        auto fx = fxhost::Plugin::load(bundlePath(bundle), &error);
        if (!fx) {
            std::fprintf(stderr, "%s\n", error.c_str());
            continue;
        }
        for (int p = 0; p < fx->numPrograms(); ++p) all.push_back({bundle, p});
        if (std::string(bundle).find("-rtas") != std::string::npos) all.push_back({bundle, -1});
    }
    return all;
}

// The signal through the face in host blocks from frame `from` for `seconds`;
// returns the thread CPU seconds it took.
double feed(Face& face, Signal& signal, size_t from, double seconds) {
    std::vector<float> outL(kBlock), outR(kBlock);
    const size_t end = from + size_t(seconds * kRate);
    double spent = 0.0;
    for (size_t pos = from; pos + kBlock <= end; pos += kBlock) {
        float* ins[2] = {signal.left.data() + pos, signal.right.data() + pos};
        float* outs[2] = {outL.data(), outR.data()};
        const double start = threadSeconds();
        face.block(ins, outs, kBlock);
        spent += threadSeconds() - start;
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
    }
    return spent;
}

// A fresh instance per signal: warmed up, then timed. CPU seconds per second of audio.
double cost(const Row& row, Signal& signal, double seconds, std::string& label) {
    std::unique_ptr<Face> face = row.make(label);
    if (!face) return -1.0;
    feed(*face, signal, 0, kWarmUpSeconds);
    return feed(*face, signal, size_t(kWarmUpSeconds * kRate), seconds) / seconds;
}

void measure(benchmark::State& state, const Row& row, Signal& normal, Signal& denormal, Signal& silence,
             double seconds) {
    std::string label;
    for (auto _ : state) {
        const double n = cost(row, normal, seconds, label);
        const double d = n < 0.0 ? -1.0 : cost(row, denormal, seconds, label);
        const double z = d < 0.0 ? -1.0 : cost(row, silence, seconds, label);
        if (n < 0.0 || d < 0.0 || z < 0.0) {
            state.SkipWithError(label.c_str());
            return;
        }
        state.SetIterationTime(n + d + z);
        state.counters["normal"] = n;
        state.counters["denormal"] = d;
        state.counters["silence"] = z;
    }
    state.SetLabel(label);
}

// The console's lines, then the table: the fastest run of each signal per row.
class DenormalReporter : public benchmark::ConsoleReporter {
public:
    DenormalReporter(double seconds, int runs) : seconds_(seconds), runs_(runs) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string& name = run.run_name.function_name;
            if (!cells_.count(name)) order_.push_back(name);
            Cell& c = cells_[name];
            c.label = run.report_label;
            c.normal = std::min(c.normal, run.counters.at("normal").value);
            c.denormal = std::min(c.denormal, run.counters.at("denormal").value);
            c.silence = std::min(c.silence, run.counters.at("silence").value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nDenormal input (|x| < 1e-39) over noise at 0.3 (ratio), silence beside them: thread CPU seconds"
                    " per second of stereo\naudio, %g s in %d-frame blocks after %g s untimed, fastest of %d run(s)."
                    " '!' marks a ratio beyond %g.\n\n",
                    seconds_, kBlock, kWarmUpSeconds, runs_, kTarget);
        std::printf("%-16s %-4s %-4s %-26s %9s %9s %9s %7s\n", "bundle", "face", "prog", "program", "noise",
                    "silence", "denormal", "ratio");
        struct Worst {
            double ratio = 0.0;
            std::string where;
        };
        std::map<std::string, Worst> worst;
        std::vector<std::string> faces;
        for (const std::string& name : order_) {
            const Cell& c = cells_[name];
            const size_t a = name.find('/'), b = name.find('/', a + 1);
            const std::string bundle = name.substr(0, a);
            const std::string face = name.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
            const std::string program = b == std::string::npos ? "-" : name.substr(b + 1);
            const double ratio = c.denormal / c.normal;
            std::printf("%-16s %-4s %-4s %-26.26s %9.4f %9.4f %9.4f %6.2f%c\n", bundle.c_str(), face.c_str(),
                        program.c_str(), c.label.c_str(), c.normal, c.silence, c.denormal, ratio,
                        ratio > kTarget ? '!' : ' ');
            const std::string key = bundle + " " + face;
            if (!worst.count(key)) faces.push_back(key);
            Worst& w = worst[key];
            if (ratio > w.ratio) w = {ratio, program + " " + c.label};
        }
        std::printf("\nWorst ratio per bundle and face:\n");
        for (const std::string& key : faces)
            std::printf("%-21s %6.2f%c  (%s)\n", key.c_str(), worst[key].ratio, worst[key].ratio > kTarget ? '!' : ' ',
                        worst[key].where.c_str());
        std::fflush(stdout);
    }

private:
    struct Cell {
        std::string label;
        double normal = 1e30, denormal = 1e30, silence = 1e30;
    };
    double seconds_;
    int runs_;
    std::vector<std::string> order_;
    std::map<std::string, Cell> cells_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const double seconds = environmentValue("BENCH_DENORMAL_SECONDS", 3);
    const int runs = environmentValue("BENCH_DENORMAL_RUNS", 3);
    const size_t frames = size_t((kWarmUpSeconds + seconds) * kRate) + kBlock;
    static Signal normal(frames, 0.3f), denormal(frames, 1e-39f), silence(frames, 0.0f);
    static const std::vector<Row> all = rows();
    for (const Row& row : all)
        benchmark::RegisterBenchmark(row.name().c_str(), [&row, seconds](benchmark::State& state) {
            measure(state, row, normal, denormal, silence, seconds);
        })->Iterations(1)->Repetitions(runs)->ReportAggregatesOnly(false)->UseManualTime()->Unit(benchmark::kMillisecond);
    DenormalReporter reporter(seconds, runs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
