// fxhost rtas: the simulated RTAS host's command line.
//   fxhost rtas info BUNDLE [--rate HZ]
//   fxhost rtas render BUNDLE [options] OUT
//   fxhost rtas snapshot BUNDLE [options] OUT.png
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/audiofile.h"
#include "host/rtashost.h"
#include "host/signals.h"

namespace rtashost {

namespace {

// Prints every subcommand's options to stderr; 2 is the exit code for any bad command line.
int usage() {
    std::fprintf(stderr,
                 "usage: fxhost rtas info BUNDLE [--rate HZ]\n"
                 "       fxhost rtas render BUNDLE [options] OUT\n"
                 "options:\n"
                 "  --type T              mono, stereo or a type ID such as +gm2 (stereo)\n"
                 "  --rate HZ             sample rate (44100)\n"
                 "  --block N             block size (512)\n"
                 "  --in-place            render with inputs and outputs in the same buffers\n"
                 "  --set I=LONG          set control I to a host value (repeatable, in order)\n"
                 "  --pos I=P             set control I to position P in 0..1 (repeatable)\n"
                 "  --touch I, --release I  touch or release control I (in order with the sets)\n"
                 "  --bypass              switch the master bypass on\n"
                 "  --tempo BPM           host tempo (120)\n"
                 "  --no-tempo            the host gives no tempo\n"
                 "  --no-midi             the instance's MIDI connection fails to open\n"
                 "  --note F:K:V:L        note K, velocity V at frame F for L frames (repeatable)\n"
                 "  --bend F:V            pitch bend to V (0..16383) at frame F (repeatable)\n"
                 "  --load DOC            restore a saved document before rendering\n"
                 "  --truncate ID:BYTES   cut chunk ID of the loaded document to BYTES bytes\n"
                 "  --save DOC            save the document after rendering\n"
                 "  --seconds S           length of the built-in signal (4)\n"
                 "  --signal NAME         mix, sine, sweep, noise, impulse, silence (mix)\n"
                 "  --input FILE          sound file to process instead of a built-in signal\n"
                 "  --stats               print peak, RMS, meters, the delay and its changes told\n"
                 "       fxhost rtas snapshot BUNDLE [options] OUT.png\n"
                 "  opens the plug-in window, acts in it in order, idles, draws and writes it as PNG\n"
                 "  --type T, --rate HZ, --set I=LONG, --pos I=P   as for render\n"
                 "  --click H,V[,B]       press at (H, V) with buttons B (1: left; +8 Shift, +16 Control,\n"
                 "                        +32 Alt, +64 Apple) and release\n"
                 "  --drag H,V,DX,DY[,B]  press at (H, V), move by (DX, DY) in 8 steps, release\n"
                 "  --wait MS             idle the window for MS milliseconds of the host's clock\n");
    return 2;
}

// Never returns null: a bundle that fails to load ends the process with exit code 1 after printing
// the loader's message.
std::unique_ptr<Bundle> loadOrDie(const std::string& path) {
    std::string error;
    auto bundle = Bundle::load(path, &error);
    if (!bundle) {
        std::fprintf(stderr, "fxhost rtas: %s\n", error.c_str());
        std::exit(1);
    }
    return bundle;
}

// An instance of the named type, or null after saying why (*code: the exit code).
std::unique_ptr<Instance> instantiateNamed(Bundle& bundle, const std::string& typeName, const HostOptions& options,
                                           int* code) {
    // A negative index means the bundle has no type by that name, treated as a usage error (code
    // 2) rather than a plug-in failure.
    const int32_t type = bundle.findType(typeName);
    if (type < 0) {
        std::fprintf(stderr, "fxhost rtas: no type %s\n", typeName.c_str());
        *code = 2;
        return nullptr;
    }
    int32_t result = 0;
    // On failure, result holds the library's code, which is printed so the refusal can be told
    // apart from a missing type.
    auto instance = bundle.instantiate(type, options, &result);
    if (!instance) {
        std::fprintf(stderr, "fxhost rtas: cannot instantiate: %d\n", result);
        *code = 1;
    }
    return instance;
}

// Names of the library's newline-separated lists, shown on one line with '|' between them.
std::string barred(const char* names) {
    // Turns e.g. "Gain\nGn\nG" into "Gain|Gn|G".
    std::string s(names);
    for (char& c : s)
        if (c == '\n') c = '|';
    return s;
}

void printNames(const char* label, const char* names) { std::printf("%s%s\n", label, barred(names).c_str()); }

// Any kind outside the five known ones prints as "?".
const char* kindName(int32_t kind) {
    switch (kind) {
    case kRTASOnOff: return "on/off";
    case kRTASLinear: return "linear";
    case kRTASLog: return "log";
    case kRTASLinearGain: return "linear gain";
    case kRTASLogFrequency: return "log frequency";
    default: return "?";
    }
}

// argv[0] is the bundle; only --rate is looked for, in name/value pairs from index 1, and every
// other pair is ignored.
int info(int argc, char** argv) {
    if (argc < 1) return usage();
    HostOptions options;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--rate") == 0) options.sampleRate = std::atoi(argv[i + 1]);
    auto bundle = loadOrDie(argv[0]);
    const RTASGroupInfo& g = bundle->group();
    printNames("manufacturer: ", g.manufacturerNames);
    std::printf("manufacturer id: '%s'\n", fourCCText(g.manufacturerID).c_str());
    printNames("product: ", g.productNames);
    std::printf("version: %d\ngestalts:", g.version);
    for (int i = 0; i < g.numGestalts; ++i) std::printf(" %d", g.gestalts[i]);
    printNames("\nview classes: ", g.viewClasses);
    // Each type is instantiated with the same options so its delay, controls and chunks can be
    // shown. An instance that fails is reported and the next type is tried.
    for (int32_t t = 0; t < bundle->numTypes(); ++t) {
        const RTASTypeInfo type = bundle->type(t);
        std::printf("type %d: '%s' plug-in '%s' category %d value %d stems %d %d %d channels %d\n", t,
                    fourCCText(type.typeID).c_str(), fourCCText(type.plugInID).c_str(), type.category,
                    type.typeValue, type.inputStem, type.outputStem, type.extraStem, type.numChannels);
        printNames("  names: ", type.names);
        std::printf("  page tables: %s\n  gestalts:", type.pageTables);
        for (int i = 0; i < type.numGestalts; ++i) std::printf(" %d", type.gestalts[i]);
        std::printf("\n");
        int32_t result = 0;
        auto instance = bundle->instantiate(t, options, &result);
        if (!instance) {
            std::printf("  cannot instantiate: %d\n", result);
            continue;
        }
        std::printf("  delay: %d\n  controls: %d (master bypass %d)\n", instance->delay(), instance->numControls(),
                    instance->masterBypass());
        // Controls are numbered from 1 through numControls inclusive.
        for (int32_t i = 1; i <= instance->numControls(); ++i) {
            const RTASControlInfo c = instance->control(i);
            const std::string names = barred(c.names);
            // The default and the current value are each shown as the instance's text and as the
            // raw number.
            std::printf("  %3d '%s' %-24s %-13s %g..%g steps %d default %s (%d) now %s%s\n", i,
                        fourCCText(c.id).c_str(), names.c_str(), kindName(c.kind), c.minimum, c.maximum, c.numSteps,
                        instance->text(i, c.defaultValue).c_str(), c.defaultValue,
                        instance->text(i, instance->value(i)).c_str(), c.automatable ? "" : " (not automatable)");
        }
        for (const RTASChunkInfo& ch : instance->chunks())
            std::printf("  chunk '%s' \"%s\" %d bytes\n", fourCCText(ch.id).c_str(), ch.name, ch.size);
    }
    return 0;
}

// value is read only for Set; Touch and Release carry just the control index.
struct ControlStep {
    enum Kind { Set, Touch, Release } kind;
    int32_t index;
    int32_t value;
};

// --set I=LONG and --pos I=P; false when the value does not parse.
bool setOption(const std::string& option, const char* value, std::vector<ControlStep>& steps) {
    int index = 0;
    long number = 0;
    double position = 0.0;
    if (option == "--set") {
        if (std::sscanf(value, "%d=%ld", &index, &number) != 2) return false;
        steps.push_back({ControlStep::Set, index, int32_t(number)});
        return true;
    }
    if (std::sscanf(value, "%d=%lf", &index, &position) != 2) return false;
    // NaN is mapped to 1.0 explicitly; the clamp alone would give 0.0, since max(0.0, NaN) returns
    // 0.0. Values outside 0..1 are clamped.
    const double p = std::isnan(position) ? 1.0 : std::min(1.0, std::max(0.0, position));
    // p = 0 gives -2147483648, p = 1 gives 2147483647, and p = 0.5 gives floor(-0.5 + 0.5) = 0.
    steps.push_back({ControlStep::Set, index, int32_t(std::floor(p * 4294967295.0 - 2147483648.0 + 0.5))});
    return true;
}

// argv[0] is the bundle and the last argument is the output file; every option sits between them.
int render(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string path = argv[0];
    const std::string out = argv[argc - 1];
    HostOptions options;
    RenderPlan plan;
    std::string typeName = "stereo", signal = "mix", inputPath, loadPath, savePath;
    double seconds = 4.0;
    bool stats = false, bypass = false;
    std::vector<ControlStep> steps;
    std::vector<std::pair<uint32_t, long>> truncations;
    for (int i = 1; i < argc - 1; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* {
            // A value may never be taken from the output path, so an option just before it is
            // missing its value and exits with 2.
            if (i + 1 >= argc - 1) {
                std::fprintf(stderr, "fxhost rtas: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--type") typeName = next();
        else if (a == "--rate") options.sampleRate = std::atoi(next());
        else if (a == "--block") plan.block = std::atoi(next());
        else if (a == "--in-place") plan.inPlace = true;
        else if (a == "--set" || a == "--pos") {
            if (!setOption(a, next(), steps)) return usage();
        } else if (a == "--touch") steps.push_back({ControlStep::Touch, std::atoi(next()), 0});
        else if (a == "--release") steps.push_back({ControlStep::Release, std::atoi(next()), 0});
        else if (a == "--bypass") bypass = true;
        else if (a == "--tempo") options.bpm = std::atof(next());
        else if (a == "--no-tempo") options.tempo = false;
        else if (a == "--no-midi") options.midi = false;
        else if (a == "--note") {
            // Each note becomes a note-on at F and a note-off with velocity 0 at F + L. Key and
            // velocity keep their low 7 bits, so a key of 130 plays as 2.
            long f, k, v, l;
            if (std::sscanf(next(), "%ld:%ld:%ld:%ld", &f, &k, &v, &l) != 4) return usage();
            plan.midi.push_back({f, 0x90, uint8_t(k & 0x7F), uint8_t(v & 0x7F)});
            plan.midi.push_back({f + l, 0x80, uint8_t(k & 0x7F), 0});
        } else if (a == "--bend") {
            long f, v;
            if (std::sscanf(next(), "%ld:%ld", &f, &v) != 2) return usage();
            // The 14-bit bend is split low 7 bits first: 8192 becomes 0 and 64.
            plan.midi.push_back({f, 0xE0, uint8_t(v & 0x7F), uint8_t((v >> 7) & 0x7F)});
        } else if (a == "--load") loadPath = next();
        else if (a == "--save") savePath = next();
        else if (a == "--truncate") {
            // %4c reads exactly four characters and writes no terminator; the zeroed fifth byte
            // supplies it for parseFourCC.
            char id[5] = {};
            long bytes = 0;
            uint32_t code = 0;
            if (std::sscanf(next(), "%4c:%ld", id, &bytes) != 2 || !parseFourCC(id, &code) || bytes < 0)
                return usage();
            truncations.emplace_back(code, bytes);
        } else if (a == "--seconds") seconds = std::atof(next());
        else if (a == "--signal") signal = next();
        else if (a == "--input") inputPath = next();
        else if (a == "--stats") stats = true;
        else return usage();
    }
    // !(seconds >= 0.0) also rejects NaN.
    if (options.sampleRate <= 0 || plan.block <= 0 || !(seconds >= 0.0)) return usage();
    // A stable sort keeps the command-line order for events on the same frame, so a note-off and a
    // later note-on at one frame stay in that order.
    std::stable_sort(plan.midi.begin(), plan.midi.end(),
                     [](const TimedMidi& x, const TimedMidi& y) { return x.frame < y.frame; });

    std::vector<std::vector<float>> input, output;
    float fileRate = 0.0f;
    std::string error;
    // renderInput returns the exit code to use, with 0 meaning the input is ready.
    if (const int code =
            fxhost::renderInput(inputPath, signal, seconds, options.sampleRate, input, &fileRate, &error)) {
        std::fprintf(stderr, "fxhost rtas: %s\n", error.c_str());
        return code;
    }
    // When a positive file rate comes back, it replaces --rate, so the instance runs at the file's
    // rate.
    if (fileRate > 0.0f) options.sampleRate = int32_t(fileRate);

    auto bundle = loadOrDie(path);
    int code = 0;
    auto instance = instantiateNamed(*bundle, typeName, options, &code);
    if (!instance) return code;
    // The document is restored before the control steps, so --set and --pos act on the restored
    // state.
    if (!loadPath.empty()) {
        std::vector<Chunk> document;
        if (!readDocument(loadPath, &document, &error)) {
            std::fprintf(stderr, "fxhost rtas: %s\n", error.c_str());
            return 1;
        }
        // Truncation only shortens: each chunk with a matching ID is cut, and a length at or above
        // its size leaves it alone.
        for (const auto& [id, bytes] : truncations)
            for (Chunk& c : document)
                if (c.id == id && size_t(bytes) < c.bytes.size()) c.bytes.resize(size_t(bytes));
        std::vector<int32_t> results;
        // results[i] answers document[i]; zero means the chunk was accepted.
        instance->restore(document, &results);
        for (size_t i = 0; i < document.size(); ++i)
            std::printf("restore '%s' %zu bytes: %s (%d)\n", fourCCText(document[i].id).c_str(),
                        document[i].bytes.size(), results[i] == 0 ? "accepted" : "refused", results[i]);
    }
    // Steps run in command-line order; a non-zero answer is reported but does not stop the render.
    for (const ControlStep& s : steps) {
        const int32_t r = s.kind == ControlStep::Set     ? instance->set(s.index, s.value)
                          : s.kind == ControlStep::Touch ? instance->touch(s.index)
                                                         : instance->release(s.index);
        if (r != 0) std::fprintf(stderr, "fxhost rtas: control %d: %d\n", s.index, r);
    }
    // The bypass is applied only when the instance reports a master bypass control index above 0;
    // it is set to the largest host value.
    if (bypass && instance->masterBypass() > 0) instance->set(instance->masterBypass(), INT32_MAX);

    if (renderAll(*instance, plan, input, output) != 0) {
        std::fprintf(stderr, "fxhost rtas: render failed\n");
        return 1;
    }
    // Mono output is duplicated so the written file always has two channels.
    if (output.size() == 1) output.push_back(output[0]);
    if (!fxhost::writeAudioFile(out, output, float(options.sampleRate), &error)) {
        std::fprintf(stderr, "fxhost rtas: %s\n", error.c_str());
        return 1;
    }
    // The document is saved after rendering, so it holds whatever state processing left behind.
    if (!savePath.empty()) {
        std::vector<Chunk> document;
        if (instance->save(&document) != 0 || !writeDocument(savePath, document, &error)) {
            std::fprintf(stderr, "fxhost rtas: cannot save %s\n", savePath.c_str());
            return 1;
        }
    }
    bool finite = true;
    float peak = 0.0f;
    double sum = 0.0;
    size_t count = 0;
    // Every sample of every channel counts toward peak and RMS, and any non-finite one marks the
    // output as not finite.
    for (const auto& ch : output)
        for (float x : ch) {
            finite = finite && std::isfinite(x);
            peak = std::max(peak, std::fabs(x));
            sum += double(x) * x;
            ++count;
        }
    if (stats) {
        std::vector<int32_t> levels;
        std::vector<char> clips;
        instance->meters(&levels, &clips);
        const int32_t delay = instance->delay();
        std::printf("peak %.4f rms %.4f delay %d (told", peak, count ? std::sqrt(sum / double(count)) : 0.0, delay);
        // delayNotices lists each delay the instance told the host, printed beside the delay read
        // now.
        for (int32_t told : instance->host().delayNotices) std::printf(" %d", told);
        std::printf(") meters");
        for (size_t c = 0; c < levels.size(); ++c) std::printf(" %d%s", levels[c], clips[c] ? " clip" : "");
        std::printf(" finite %s\n", finite ? "yes" : "no");
    }
    // Exit code 3 flags non-finite output even when --stats is not given.
    return finite ? 0 : 3;
}

// control is read only for Control steps. buttons defaults to 1 (left) when a click or drag gives
// none.
struct WindowStep {
    enum Kind { Control, Click, Drag, Wait } kind;
    ControlStep control;
    int h = 0, v = 0, dx = 0, dy = 0, buttons = 1;
    long milliseconds = 0;
};

// Every snapshot option takes a value, and all of them except --type and --rate become steps run
// in order once the window is open.
int snapshot(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string path = argv[0];
    const std::string out = argv[argc - 1];
    HostOptions options;
    std::string typeName = "stereo";
    std::vector<WindowStep> steps;
    for (int i = 1; i < argc - 1; ++i) {
        const std::string a = argv[i];
        // The value is checked before it is consumed, so the output path can never be taken as
        // one.
        if (i + 1 >= argc - 1) return usage();
        const char* value = argv[++i];
        WindowStep step{};
        if (a == "--type") {
            typeName = value;
            continue;
        }
        if (a == "--rate") {
            options.sampleRate = std::atoi(value);
            continue;
        }
        // Parsing goes through setOption into a one-element vector so --set and --pos read the
        // same way as in render; touch and release are not offered here.
        if (a == "--set" || a == "--pos") {
            std::vector<ControlStep> one;
            if (!setOption(a, value, one)) return usage();
            step.kind = WindowStep::Control;
            step.control = one[0];
        } else if (a == "--click") {
            step.kind = WindowStep::Click;
            // At least H and V must parse; the buttons keep their default of 1 when they are left
            // out.
            if (std::sscanf(value, "%d,%d,%d", &step.h, &step.v, &step.buttons) < 2) return usage();
        } else if (a == "--drag") {
            step.kind = WindowStep::Drag;
            if (std::sscanf(value, "%d,%d,%d,%d,%d", &step.h, &step.v, &step.dx, &step.dy, &step.buttons) < 4)
                return usage();
        } else if (a == "--wait") {
            step.kind = WindowStep::Wait;
            step.milliseconds = std::atol(value);
            // Waits are limited to 0..60000 ms.
            if (step.milliseconds < 0 || step.milliseconds > 60000) return usage();
        } else {
            return usage();
        }
        steps.push_back(step);
    }
    if (options.sampleRate <= 0) return usage();

    auto bundle = loadOrDie(path);
    int code = 0;
    auto instance = instantiateNamed(*bundle, typeName, options, &code);
    if (!instance) return code;
    // A non-zero answer means there is no window to draw, so nothing else is attempted.
    const int32_t result = instance->openWindow();
    if (result != 0) {
        std::fprintf(stderr, "fxhost rtas: the plug-in gives no window (%d)\n", result);
        return 1;
    }
    std::printf("window %d x %d\n", instance->windowWidth(), instance->windowHeight());
    for (const WindowStep& s : steps) {
        switch (s.kind) {
        case WindowStep::Control:
            if (instance->set(s.control.index, s.control.value) != 0)
                std::fprintf(stderr, "fxhost rtas: control %d refused\n", s.control.index);
            break;
        case WindowStep::Click: instance->click(s.h, s.v, s.buttons); break;
        case WindowStep::Drag: {
            std::vector<MouseStep> path;
            // Eight points with integer division, ending exactly at (H + DX, V + DY). For DX = 10
            // the x offsets run 1, 2, 3, 5, 6, 7, 8, 10.
            for (int k = 1; k <= 8; ++k) path.push_back({s.buttons, s.h + s.dx * k / 8, s.v + s.dy * k / 8});
            instance->click(s.h, s.v, s.buttons, path);
            break;
        }
        case WindowStep::Wait: {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.milliseconds);
            // The window is idled at least once even for 0 ms, then about every 10 ms until the
            // steady clock passes the end.
            do {
                instance->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } while (std::chrono::steady_clock::now() < end);
            break;
        }
        }
        // An idle after each step lets the window react before the next step acts on it.
        instance->idle();
    }
    // A last idle, then drawing, so the PNG shows the window after every step has taken effect.
    instance->idle();
    instance->drawWindow();
    for (int32_t i = 1; i <= instance->numControls(); ++i) {
        const RTASControlInfo c = instance->control(i);
        const std::string names(c.names);
        // Only the first of each control's newline-separated names is shown, beside its current
        // value as text.
        std::printf("  %3d %-14s %s\n", i, names.substr(0, names.find('\n')).c_str(),
                    instance->text(i, instance->value(i)).c_str());
    }
    std::string error;
    // If the PNG cannot be written, the process exits with 1 and closeWindow is not called.
    if (!instance->writeWindowPng(out, &error)) {
        std::fprintf(stderr, "fxhost rtas: %s\n", error.c_str());
        return 1;
    }
    instance->closeWindow();
    return 0;
}

}  // namespace

// At least a subcommand and a bundle are required; each subcommand sees argv with the subcommand
// removed.
int command(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string cmd = argv[0];
    if (cmd == "info") return info(argc - 1, argv + 1);
    if (cmd == "render") return render(argc - 1, argv + 1);
    if (cmd == "snapshot") return snapshot(argc - 1, argv + 1);
    return usage();
}

}  // namespace rtashost
