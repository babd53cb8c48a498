// Host blocks of the spectral effects: for every factory program, the
// costliest single host block over its budget (the block's own duration,
// frames / 44100 s) beside the 99.9th percentile and the mean over that
// budget, at 32, 64, 128 and 256 frames per block, with the settings held
// ("static") and with every continuous parameter automated every block and,
// for rondo and warble, a pitch-bend stream ("automated"). One block over its
// budget is an audible dropout; a mean below 0.05 is 20 times faster than
// real time.
//
// The phase-vocoder settings (tidewarp's pvoc programs, rondo) also run with
// their sizes changed every 3 hops ("sizes": the stretch, and with it the
// analysis hop, moved to and fro, each a lone change), in blocks of the
// synthesis hop and of an eighth of it, beside the settings held in the same
// blocks. Frames computed ahead are thrown away at each change; the block
// that must redo them is the costliest, and it is to cost no more than
// computing one hop's frames at their hop: the held blocks of a hop's length
// (each computes the next hop's frames) give that cost.
//
// Each run loads the effect's bundle and feeds it 20 s of full-scale stereo
// noise (after a warm-up that settles sizes, voices or recordings) through the
// binary interface in blocks, as a host does, and times every block in the
// thread's CPU time (CLOCK_THREAD_CPUTIME_ID): the automation values and the
// MIDI events a host hands over before the block, then processReplacing. Time
// the scheduler gives other processes does not count; a busy machine's cache
// and memory traffic, interrupts and frequency changes still do, and they only
// ever add. So every setting runs the same deterministic input several times,
// each on a fresh instance, and each block's cost is its minimum over the runs:
// the costliest block is the maximum over blocks of those minima, the
// percentile and the mean are theirs too.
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
// Automation: each continuous parameter moves on a sine of its own around its
// program value (0.1 deep, periods of 2 to 5 s, folded back into 0..1),
// written before every block. Stepped parameters (FFT sizes, octaves, pitch
// steps, semitones, voice and harmonic counts) and switches stay as set: a
// step changes the work itself (an octave up halves the partials a pitch
// shift keeps), which is not what these runs compare. The pitch-bend stream
// sends one bend before every block, the wheel moving on a sine of 3000 steps
// around the centre with a period of 1.7 s. The size changes write the
// stretch 0.05 from its program value (towards the middle) and back, before
// the block that starts 3 hops after the last change's; in the short blocks a
// block later each time, so that the changes fall at every place in the hop.
//
// Environment: BENCH_BLOCKS_SECONDS (default 20), BENCH_BLOCKS_REPETITIONS
// (runs per setting, default 3), BENCH_BLOCKS_BUNDLES (the folder of the
// bundles, default this build's; a copy of another build's bundles compares
// the two) and BENCH_BLOCKS_MOVES (what the automated runs move instead:
// parameter names, stepped ones too, and "bend" separated by commas, e.g.
// "stretch,bend"). Select with --benchmark_filter, e.g. 'tidewarp/03/.*/128',
// or 'tidewarp/03/(static|sizes)/(2048|256)/' for Slow Build's size changes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/rondo/rondo.h"
#include "effects/warble/pvocpitch.h"
#include "bench/support/bundlebench.h"
#include "host/plugin.h"
#include "tests/support/noise.h"

using namespace rondofx;
using namespace warble;

namespace {

constexpr int kRate = 44100;
constexpr int kSignalFrames = 1 << 18;  // looped; every block size divides it
constexpr int kBlockSizes[] = {32, 64, 128, 256};
constexpr double kPi = 3.14159265358979323846;

using benchsupport::environmentValue;
using benchsupport::threadNanoseconds;

std::string bundlePath(const char* bundle) {
    return benchsupport::bundlePath("BENCH_BLOCKS_BUNDLES", FX_BUNDLE_DIR, bundle);
}

std::vector<float>& noiseChannel(int c) {
    static std::vector<float> channels[2] = {testsignals::noise(kSignalFrames, 1),
                                             testsignals::noise(kSignalFrames, 2)};
    return channels[c];
}

// What a host hands over before one block: parameter values and at most one
// MIDI message (a pitch bend).
struct BlockInput {
    std::vector<std::pair<int, float>> values;
    int bend = -1;  // 0..16383, or none
};

// Stereo noise into a loaded effect, one host block per call, timed.
class Host {
public:
    Host(fxhost::Plugin& fx, int block) : fx_(fx), block_(block), outL_(size_t(block)), outR_(size_t(block)) {
        event_.type = kVstMidiType;
        event_.byteSize = sizeof event_;
        events_.numEvents = 1;
        events_.events[0] = reinterpret_cast<VstEvent*>(&event_);
    }

    // One block, after what the host hands over before it; returns the
    // thread CPU time of both in nanoseconds.
    int64_t block(const BlockInput* input = nullptr) {
        float* ins[2] = {noiseChannel(0).data() + pos_, noiseChannel(1).data() + pos_};
        float* outs[2] = {outL_.data(), outR_.data()};
        const int64_t start = threadNanoseconds();
        if (input) {
            for (auto [index, value] : input->values) fx_.setParameter(index, value);
            if (input->bend >= 0) {
                event_.midiData[0] = char(0xE0);
                event_.midiData[1] = char(input->bend & 0x7F);
                event_.midiData[2] = char(input->bend >> 7);
                fx_.dispatch(effProcessEvents, 0, 0, &events_);
            }
        }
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
    VstMidiEvent event_{};
    VstEvents events_{};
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

// What the automated runs move, by parameter name: the continuous parameters
// and whether a pitch-bend stream plays.
struct Automation {
    std::vector<std::string> continuous;
    bool bend = false;
};

// A setting: loads the effect, sets it up and warms it up with the host's block size, names it.
// hop: its phase vocoder's synthesis hop, 0 when it runs none.
struct Setting {
    std::string effect, key;
    std::function<std::unique_ptr<fxhost::Plugin>(int block, std::string& label)> prepare;
    Automation automation;
    int hop = 0;
};

// The index of the parameter a loaded effect names `name`, or -1.
int paramIndex(fxhost::Plugin& fx, const std::string& name) {
    for (int i = 0; i < fx.numParams(); ++i)
        if (fx.paramName(i) == name) return i;
    return -1;
}

// The synthesis hop a bundle's phase vocoder runs at a program with `values`
// set: an eighth of the FFT size, its parameter `bands` showing half of it;
// 0 when its parameter "type" (if any) shows another path.
int synthesisHop(const char* bundle, int program, const char* bands,
                 const std::vector<std::pair<int, float>>& values = {}) {
    std::string error;
    std::unique_ptr<fxhost::Plugin> fx = fxhost::Plugin::load(bundlePath(bundle), &error);
    if (!fx) return 0;
    fx->open();
    fx->setProgram(program);
    for (auto [index, value] : values) fx->setParameter(index, value);
    const int type = paramIndex(*fx, "type"), size = paramIndex(*fx, bands);
    if (size < 0 || (type >= 0 && fx->paramDisplay(type) != "pvoc")) return 0;
    return std::atoi(fx->paramDisplay(size).c_str()) / 4;
}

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
    // The continuous parameters; stepped ones (bands, octave, pitch shift,
    // harmonics, voices, a layer's shift), switches (output path, vocoder,
    // tuning, type, tempo lock, transports, layer selection, files, scramble,
    // phase reset) and file positions stay as set.
    const Automation warbleMoves = {{"partialgate", "cents"}, true};
    const Automation tidewarpMoves = {{"stretch", "rate", "grainsize", "grainshimmer"}, false};
    const Automation rondoMoves = {{"stretch", "attack", "release", "bpm", "start", "end", "gain"}, true};
    const Automation grainmillMoves = {{"bandshift", "phaseshift", "phasenull", "phasenoise", "gain"}, false};
    std::vector<Setting> all;
    auto add = [&all](const char* effect, int program, auto prepare, const Automation& moves, int hop = 0) {
        char key[16];
        std::snprintf(key, sizeof key, program >= 0 ? "%02d" : "x%d", program >= 0 ? program : -program);
        all.push_back({effect, key,
                       [program, prepare](int block, std::string& label) { return prepare(program, block, label); },
                       moves, hop});
    };
    auto programs = [](const char* bundle) {
        std::string error;
        auto fx = fxhost::Plugin::load(bundlePath(bundle), &error);
        if (!fx) std::fprintf(stderr, "%s\n", error.c_str());
        return fx ? fx->numPrograms() : 0;
    };
    for (int p = 0, n = programs("warble-au.so"); p < n; ++p) add("warble", p, warble, warbleMoves);
    add("warble", -1, warble, warbleMoves);
    for (int p = 0, n = programs("tidewarp-au.so"); p < n; ++p)
        add("tidewarp", p, tidewarp, tidewarpMoves, synthesisHop("tidewarp-au.so", p, "pvocbands"));
    for (int p = 0, n = programs("rondo-au.so"); p < n; ++p)
        add("rondo", p, rondoLayers, rondoMoves, synthesisHop("rondo-au.so", p, "bands", {{rondo::kBands, 1.0f}}));
    for (int p = 0, n = programs("grainmill-rtas.so"); p < n; ++p) add("grainmill", p, grainmill, grainmillMoves);
    return all;
}

// What the automated runs of an effect move: BENCH_BLOCKS_MOVES (parameter
// names separated by commas, "bend" for the pitch-bend stream; stepped ones
// too), or the effect's continuous parameters and its bend stream.
std::vector<std::string> movedNames(const Automation& moves) {
    std::vector<std::string> names;
    const char* only = std::getenv("BENCH_BLOCKS_MOVES");
    if (!only || !*only) {
        names = moves.continuous;
        if (moves.bend) names.push_back("bend");
        return names;
    }
    for (const char* p = only; *p;) {
        const char* comma = std::strchr(p, ',');
        const size_t length = comma ? size_t(comma - p) : std::strlen(p);
        const std::string name(p, length);
        if (name != "bend" || moves.bend) names.push_back(name);
        p += length + (comma ? 1 : 0);
    }
    return names;
}

// The automation of a run, block by block, from the values the effect starts
// with; names the effect does not have are passed over.
std::vector<BlockInput> script(fxhost::Plugin& fx, const Automation& moves, int block, int64_t blocks) {
    std::vector<BlockInput> inputs(static_cast<size_t>(blocks));
    std::vector<std::string> params;
    for (int i = 0; i < fx.numParams(); ++i) params.push_back(fx.paramName(i));
    const std::vector<std::string> moved = movedNames(moves);
    for (size_t m = 0; m < moved.size(); ++m) {
        if (moved[m] == "bend") {
            for (int64_t b = 0; b < blocks; ++b) {
                const double t = double(b * block) / kRate;
                inputs[size_t(b)].bend = 8192 + int(std::lround(3000.0 * std::sin(2.0 * kPi * t / 1.7)));
            }
            continue;
        }
        const auto found = std::find(params.begin(), params.end(), moved[m]);
        if (found == params.end()) continue;
        const int index = int(found - params.begin());
        const float start = fx.getParameter(index);
        const double period = 2.0 + 0.37 * double(m), phase = 1.3 * double(m);
        for (int64_t b = 0; b < blocks; ++b) {
            const double t = double(b * block) / kRate;
            double v = double(start) + 0.1 * std::sin(2.0 * kPi * t / period + phase);
            if (v < 0.0) v = -v;
            if (v > 1.0) v = 2.0 - v;
            inputs[size_t(b)].values.push_back({index, float(v)});
        }
    }
    return inputs;
}

// The size changes of a run, block by block: the stretch 0.05 from its value
// at the start (towards the middle) and back, before the block that starts 3
// hops after the last change's; a block later in blocks shorter than a hop.
std::vector<BlockInput> sizeScript(fxhost::Plugin& fx, int hop, int block, int64_t blocks) {
    std::vector<BlockInput> inputs(static_cast<size_t>(blocks));
    const int index = paramIndex(fx, "stretch");
    if (index < 0 || hop <= 0) return inputs;
    const float start = fx.getParameter(index);
    const float moved = start < 0.5f ? start + 0.05f : start - 0.05f;
    const int64_t between = 3 * hop / block + (block < hop ? 1 : 0);
    for (int64_t b = between, changes = 1; b < blocks; b += between, ++changes)
        inputs[size_t(b)].values.push_back({index, changes % 2 ? moved : start});
    return inputs;
}

// Per block, the smallest cost over the runs; then their maximum, 99.9th percentile and mean.
struct Figures {
    double mean = 0, worst = 0, p999 = 0;
};

Figures figures(const std::vector<int64_t>& least, double budget) {
    Figures f;
    if (least.empty()) return f;
    std::vector<int64_t> sorted = least;
    std::sort(sorted.begin(), sorted.end());
    double total = 0;
    for (int64_t t : least) total += double(t);
    f.mean = total / double(least.size()) / budget;
    f.worst = double(sorted.back()) / budget;
    f.p999 = double(sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.999))]) / budget;
    return f;
}

// What a run does before its blocks: nothing, the automation, the size changes.
enum class Mode { held, automated, sizes };
const char* const kModeNames[] = {"static", "automated", "sizes"};

void measure(benchmark::State& state, const Setting& setting, int block, Mode mode, double seconds, int runs) {
    const int64_t blocks = int64_t(seconds * kRate) / block;
    std::vector<int64_t> least(size_t(blocks), INT64_MAX);
    std::string label;
    int64_t total = 0;
    for (auto _ : state) {
        for (int r = 0; r < runs; ++r) {
            std::unique_ptr<fxhost::Plugin> fx = setting.prepare(block, label);
            if (!fx) {
                state.SkipWithError(label.c_str());
                return;
            }
            const std::vector<BlockInput> inputs =
                mode == Mode::automated ? script(*fx, setting.automation, block, blocks)
                : mode == Mode::sizes   ? sizeScript(*fx, setting.hop, block, blocks)
                                        : std::vector<BlockInput>{};
            Host host(*fx, block);
            for (int64_t b = 0; b < blocks; ++b) {
                const int64_t t = host.block(mode != Mode::held ? &inputs[size_t(b)] : nullptr);
                total += t;
                least[size_t(b)] = std::min(least[size_t(b)], t);
            }
        }
        state.SetIterationTime(double(total) * 1e-9);
    }
    const Figures f = figures(least, double(block) / kRate * 1e9);
    state.counters["mean_budget"] = f.mean;
    state.counters["worst_budget"] = f.worst;
    state.counters["p999_budget"] = f.p999;
    state.SetLabel(label);
}

// The console's lines, then one table per block size of every setting, static beside automated.
class BlockReporter : public benchmark::ConsoleReporter {
public:
    // hops: each setting's synthesis hop ("effect/key"), for the size changes.
    BlockReporter(double seconds, int runs, std::map<std::string, int> hops)
        : seconds_(seconds), runs_(runs), hops_(std::move(hops)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type == Run::RT_Aggregate) continue;
            // effect/key/mode/block
            const std::string& name = run.run_name.function_name;
            const size_t a = name.find('/'), c = name.rfind('/'), b = name.rfind('/', c - 1);
            const std::string row = name.substr(0, b), mode = name.substr(b + 1, c - b - 1);
            if (!rows_.count(row)) order_.push_back(row);
            Row& r = rows_[row];
            r.effect = name.substr(0, a);
            r.label = run.report_label;
            const int block = std::atoi(name.c_str() + c + 1);
            Figures& f = r.cells[block][mode == kModeNames[int(Mode::held)]        ? Mode::held
                                        : mode == kModeNames[int(Mode::automated)] ? Mode::automated
                                                                                   : Mode::sizes];
            f.mean = run.counters.at("mean_budget").value;
            f.worst = run.counters.at("worst_budget").value;
            f.p999 = run.counters.at("p999_budget").value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nPer host block, thread CPU time over the block's budget (frames / %d s); %g s of stereo noise"
                    " per run, %d run(s) on fresh\ninstances, each block's cost the smallest of the runs. worst: the"
                    " costliest block; p99.9: the 99.9th percentile; ratio:\nautomated mean over static mean. '!'"
                    " marks a figure beyond its target: automated mean at most 1.5 times the static\nmean; costliest"
                    " block at 128 frames at most 0.5 static, 1 automated; mean at 32 frames automated under 0.15.\n",
                    kRate, seconds_, runs_);
        for (int block : kBlockSizes) {
            bool any = false;
            for (const std::string& key : order_) any = any || rows_[key].cells.count(block);
            if (!any) continue;
            std::printf("\n%d frames\n%-10s %-3s %-24s | %-29s | %-29s | %s\n", block, "effect", "", "program",
                        "static: mean  worst  p99.9", "automated: mean  worst  p99.9", "ratio");
            for (const std::string& key : order_) {
                const Row& r = rows_[key];
                auto it = r.cells.find(block);
                if (it == r.cells.end()) continue;
                std::printf("%-10s %-3s %-24.24s", r.effect.c_str(), key.substr(r.effect.size() + 1).c_str(),
                            r.label.c_str());
                const bool has[2] = {it->second.count(Mode::held) > 0, it->second.count(Mode::automated) > 0};
                for (int automated = 0; automated < 2; ++automated) {
                    if (!has[automated]) {
                        std::printf(" | %-29s", "-");
                        continue;
                    }
                    const Figures& f = it->second.at(automated ? Mode::automated : Mode::held);
                    const double worstLimit = block == 128 ? (automated ? 1.0 : 0.5) : 1e30;
                    const double meanLimit = automated && block == 32 ? 0.15 : 1e30;
                    std::printf(" | %9.3f%c %6.2f%c %6.2f  ", f.mean, f.mean > meanLimit ? '!' : ' ', f.worst,
                                f.worst > worstLimit ? '!' : ' ', f.p999);
                }
                if (has[0] && has[1] && it->second.at(Mode::held).mean > 0) {
                    const double ratio = it->second.at(Mode::automated).mean / it->second.at(Mode::held).mean;
                    std::printf(" | %5.2f%c", ratio, ratio > 1.5 ? '!' : ' ');
                }
                std::printf("\n");
            }
        }
        sizesTable();
        std::fflush(stdout);
    }

private:
    struct Row {
        std::string effect, label;
        std::map<int, std::map<Mode, Figures>> cells;  // block -> mode -> figures
    };

    // The size changes: per setting, the costliest block in microseconds
    // held and with the changes, in blocks of a hop and of an eighth of one,
    // against the cost of one hop's frames (the costliest held block of a
    // hop's length).
    void sizesTable() {
        bool any = false;
        for (const std::string& key : order_)
            for (const auto& cell : rows_[key].cells) any = any || cell.second.count(Mode::sizes) > 0;
        if (!any) return;
        std::printf("\nSizes changed every 3 hops: the costliest block in microseconds, settings held and changed,"
                    " in blocks of a hop\nand of an eighth of one. '!' marks a block with changes costlier than one"
                    " hop's frames (the held blocks of a\nhop's length) by more than a tenth.\n");
        std::printf("%-10s %-3s %-24s %5s | %-24s | %-24s\n", "effect", "", "program", "hop", "hop: held  changed",
                    "hop/8: held  changed");
        auto worst = [](const Row& r, int block, Mode mode) {
            const auto cell = r.cells.find(block);
            if (cell == r.cells.end() || !cell->second.count(mode)) return -1.0;
            return cell->second.at(mode).worst * double(block) / kRate * 1e6;
        };
        for (const std::string& key : order_) {
            const Row& r = rows_[key];
            const auto found = hops_.find(key);
            const int hop = found == hops_.end() ? 0 : found->second;
            if (hop < 8 || (worst(r, hop, Mode::sizes) < 0 && worst(r, hop / 8, Mode::sizes) < 0)) continue;
            std::printf("%-10s %-3s %-24.24s %5d", r.effect.c_str(), key.substr(r.effect.size() + 1).c_str(),
                        r.label.c_str(), hop);
            const double onTime = worst(r, hop, Mode::held);
            for (int block : {hop, hop / 8}) {
                const double held = worst(r, block, Mode::held), changed = worst(r, block, Mode::sizes);
                const bool over = onTime > 0 && changed > 1.1 * onTime;
                std::printf(" | %9.0f %10.0f%c   ", held, changed, over ? '!' : ' ');
            }
            std::printf("\n");
        }
    }

    double seconds_;
    int runs_;
    std::map<std::string, int> hops_;
    std::vector<std::string> order_;
    std::map<std::string, Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const double seconds = environmentValue("BENCH_BLOCKS_SECONDS", 20);
    const int runs = environmentValue("BENCH_BLOCKS_REPETITIONS", 3);
    static const std::vector<Setting> all = settings();
    auto add = [seconds, runs](const Setting& s, Mode mode, int block) {
        const std::string name =
            s.effect + "/" + s.key + "/" + kModeNames[int(mode)] + "/" + std::to_string(block);
        benchmark::RegisterBenchmark(name.c_str(), [&s, block, mode, seconds, runs](benchmark::State& state) {
            measure(state, s, block, mode, seconds, runs);
        })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    const auto isBlockSize = [](int block) {
        return std::find(std::begin(kBlockSizes), std::end(kBlockSizes), block) != std::end(kBlockSizes);
    };
    for (const Setting& s : all) {
        for (Mode mode : {Mode::held, Mode::automated})
            for (int block : kBlockSizes) add(s, mode, block);
        if (s.hop < 8) continue;
        for (int block : {s.hop, s.hop / 8}) {
            if (!isBlockSize(block)) add(s, Mode::held, block);
            add(s, Mode::sizes, block);
        }
    }
    std::map<std::string, int> hops;
    for (const Setting& s : all) hops[s.effect + "/" + s.key] = s.hop;
    BlockReporter reporter(seconds, runs, std::move(hops));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
