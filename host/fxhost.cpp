// fxhost: a command-line host for the suite's bundles.
//   fxhost info BUNDLE
//   fxhost render BUNDLE [options] OUT
//   fxhost rtas info|render|snapshot ...   (the simulated RTAS host)
//   fxhost snapshot BUNDLE OUT.png [--program N]
//   fxhost edit BUNDLE [--seconds S]
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/audiofile.h"
#include "host/editwindow.h"
#include "host/plugin.h"
#include "host/render.h"
#include "host/rtashost.h"
#include "host/signals.h"
#include "platform/vst/editorimage.h"

using namespace fxhost;

namespace {

// Exit status 2 marks a usage error, as it does for the other argument checks below.
int usage() {
    std::fprintf(stderr,
                 "usage: fxhost info BUNDLE\n"
                 "       fxhost render BUNDLE [options] OUT\n"
                 "       fxhost rtas info|render|snapshot ...   (RTAS bundles; no arguments: its options)\n"
                 "       fxhost snapshot BUNDLE OUT.png [--program N]\n"
                 "       fxhost edit BUNDLE [--seconds S]\n"
                 "options:\n"
                 "  --program N           select program N\n"
                 "  --param I=V           set parameter I to V (repeatable)\n"
                 "  --chunk FILE          give the file to the effect as a preset chunk (after --program)\n"
                 "  --rate HZ             sample rate (44100)\n"
                 "  --block N             block size (512)\n"
                 "  --random-blocks SEED  random block sizes 0..N\n"
                 "  --tempo BPM           host tempo (120)\n"
                 "  --timesig N/D         time signature (4/4)\n"
                 "  --no-time             answer time requests with nothing\n"
                 "  --time-asked          fill only the time fields a request asks for, as Ardour does\n"
                 "  --note F:K:V:L        note K, velocity V at frame F for L frames (repeatable)\n"
                 "  --cc F:C:V            control change C to V at frame F (repeatable)\n"
                 "  --seconds S           length of the built-in signal (4)\n"
                 "  --signal NAME         mix, sine, sweep, noise, impulse, silence (mix)\n"
                 "  --input FILE          sound file to process instead of a built-in signal\n"
                 "  --stats               print peak, RMS and processing CPU time per second of audio\n"
                 "edit: opens the effect's editor in a window until the window is closed (or S\n"
                 "seconds have passed) and prints each parameter the editor changes.\n"
                 "OUT: a sound file (.wav, .aif, .aiff, .aifc, .au, .snd) or raw 32-bit float (.f32)\n");
    return 2;
}

// Shown for a program the effect does not name through the indexed query.
constexpr const char* kUnanswered = "(not answered)";

// Exits the process with status 1 on any load failure, so callers never see a null plugin.
std::unique_ptr<Plugin> loadOrDie(const std::string& path) {
    std::string error;
    auto plugin = Plugin::load(path, &error);
    if (!plugin) {
        std::fprintf(stderr, "fxhost: %s\n", error.c_str());
        std::exit(1);
    }
    return plugin;
}

int info(const std::string& path) {
    auto plugin = loadOrDie(path);
    // Rate and block size are set before effOpen, in the same order snapshot and edit use.
    plugin->setSampleRate(44100.0f);
    plugin->setBlockSize(512);
    plugin->open();
    const int id = plugin->uniqueID();
    // The unique ID as four characters, most significant byte first: 0x41424344 prints as 'ABCD'.
    // The fifth element ends the string.
    char idText[5] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                      static_cast<char>(id), 0};
    std::printf("effect:   %s\nvendor:   %s\nproduct:  %s\nunique id: '%s' (%d)\n", plugin->effectName().c_str(),
                plugin->vendorString().c_str(), plugin->productString().c_str(), idText, id);
    std::printf("inputs:   %d\noutputs:  %d\ndelay:    %d\nflags:    0x%x\n", plugin->numInputs(),
                plugin->numOutputs(), plugin->effect()->initialDelay, plugin->effect()->flags);
    std::printf("editor:   %s\n", (plugin->effect()->flags & effFlagsHasEditor) ? "yes" : "none");
    std::printf("parameters: %d\n", plugin->numParams());
    for (int i = 0; i < plugin->numParams(); ++i)
        std::printf("  %3d  %-24s %-24s %-8s %.4f\n", i, plugin->paramName(i).c_str(),
                    plugin->paramDisplay(i).c_str(), plugin->paramLabel(i).c_str(), plugin->getParameter(i));
    // Program names as hosts that list programs by index see them: no program
    // is selected to read its name.
    std::vector<std::optional<std::string>> names;
    int unanswered = 0;
    for (int i = 0; i < plugin->numPrograms(); ++i) {
        names.push_back(plugin->programNameIndexed(i));
        // A program the effect leaves unanswered is counted here and later printed as kUnanswered.
        if (!names.back()) ++unanswered;
    }
    std::printf("programs: %d (names by effGetProgramNameIndexed", plugin->numPrograms());
    if (unanswered) std::printf("; %d not answered", unanswered);
    std::printf(")\n");
    for (size_t i = 0; i < names.size(); ++i)
        std::printf("  %3zu  %s\n", i, names[i] ? names[i]->c_str() : kUnanswered);
    return 0;
}

// A program number as render and snapshot take it: a whole number from 0 to
// 2^20 (whether the effect has that program is checked once it is open).
bool parseProgram(const char* text, int* program) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // Rejects empty text, trailing characters, negatives and anything above 1048576, so both "12x"
    // and "-1" fail.
    if (end == text || *end || n < 0 || n > 1 << 20) return false;
    *program = static_cast<int>(n);
    return true;
}

// False, with the reason on stderr, when the open effect lacks the program
// asked for (-1: none asked for).
bool hasProgram(Plugin& plugin, const std::string& bundle, int program) {
    // -1 always passes because it is below any program count, including zero. Asking for 5 from an
    // effect with 3 programs fails.
    if (program < plugin.numPrograms()) return true;
    std::fprintf(stderr, "fxhost: %s has no program %d\n", bundle.c_str(), program);
    return false;
}

bool parseTriple(const char* text, long* a, long* b, long* c, long* d = nullptr) {
    // With d the text must hold four colon-separated numbers, otherwise three. sscanf ignores
    // anything after the last number, so "1:2:3x" is accepted.
    if (d) return std::sscanf(text, "%ld:%ld:%ld:%ld", a, b, c, d) == 4;
    return std::sscanf(text, "%ld:%ld:%ld", a, b, c) == 3;
}

int renderCommand(int argc, char** argv) {
    if (argc < 2) return usage();
    // The bundle comes first and the output path last; every option lies between them.
    const std::string bundle = argv[0];
    const std::string out = argv[argc - 1];
    RenderOptions options;
    Transport transport;
    double seconds = 4.0;
    std::string signal = "mix", inputPath;
    bool stats = false;
    for (int i = 1; i < argc - 1; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* {
            // A value that would be the output path counts as missing, and the process exits with
            // usage status 2.
            if (i + 1 >= argc - 1) {
                std::fprintf(stderr, "fxhost: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--program") {
            if (!parseProgram(next(), &options.program)) return usage();
        }
        else if (a == "--chunk") {
            std::ifstream file(next(), std::ios::binary);
            // Reads the whole file; an empty result covers both an empty file and one that cannot
            // be opened.
            options.presetChunk.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            if (options.presetChunk.empty()) {
                std::fprintf(stderr, "fxhost: empty or unreadable chunk file\n");
                return 2;
            }
        }
        else if (a == "--param") {
            int index;
            float value;
            if (std::sscanf(next(), "%d=%f", &index, &value) != 2) return usage();
            options.params.emplace_back(index, value);
        } else if (a == "--rate") options.sampleRate = static_cast<float>(std::atof(next()));
        else if (a == "--block") options.blockSize = std::atoi(next());
        else if (a == "--random-blocks") {
            options.randomBlocks = true;
            // Text without digits gives seed 0.
            options.seed = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        } else if (a == "--tempo") transport.tempo = std::atof(next());
        else if (a == "--timesig") {
            // Both numbers must be positive, since the denominator divides the bar length in
            // Plugin::timeInfo.
            if (std::sscanf(next(), "%d/%d", &transport.timeSigNumerator, &transport.timeSigDenominator) != 2 ||
                transport.timeSigNumerator <= 0 || transport.timeSigDenominator <= 0)
                return usage();
        } else if (a == "--no-time") transport.provideTime = false;
        else if (a == "--time-asked") transport.onlyAsked = true;
        else if (a == "--note") {
            long f, k, v, l;
            if (!parseTriple(next(), &f, &k, &v, &l)) return usage();
            // A note becomes a note-on at frame F and a note-off at F+L on the first MIDI channel,
            // with key and velocity masked to 7 bits. "100:60:90:480" gives key 60 on at frame 100
            // and off at 580.
            options.midi.push_back({f, {0x90, static_cast<unsigned char>(k & 0x7F), static_cast<unsigned char>(v & 0x7F)}});
            options.midi.push_back({f + l, {0x80, static_cast<unsigned char>(k & 0x7F), 0}});
        } else if (a == "--cc") {
            long f, c, v;
            if (!parseTriple(next(), &f, &c, &v)) return usage();
            // A control change on the first MIDI channel, with controller and value masked to 7
            // bits.
            options.midi.push_back({f, {0xB0, static_cast<unsigned char>(c & 0x7F), static_cast<unsigned char>(v & 0x7F)}});
        } else if (a == "--seconds") seconds = std::atof(next());
        else if (a == "--signal") signal = next();
        else if (a == "--input") inputPath = next();
        else if (a == "--stats") stats = true;
        else return usage();
    }
    // Written as negated comparisons so that NaN from atof also fails.
    if (!(options.sampleRate > 0.0f) || options.blockSize <= 0 || !(seconds >= 0.0)) return usage();

    std::vector<std::vector<float>> input, output;
    float fileRate = 0.0f;
    std::string error;
    if (const int code = renderInput(inputPath, signal, seconds, options.sampleRate, input, &fileRate, &error)) {
        std::fprintf(stderr, "fxhost: %s\n", error.c_str());
        return code;
    }
    // A file's own rate replaces --rate, so both processing and the written file use it.
    if (fileRate > 0.0f) options.sampleRate = fileRate;

    auto plugin = loadOrDie(bundle);
    // The transport is copied in before effOpen, so time requests from opening onward see the
    // chosen settings.
    plugin->transport = transport;
    plugin->open();
    // Checked only after effOpen, since the program count comes from the open effect.
    if (!hasProgram(*plugin, bundle, options.program)) return 2;
    RenderStats s = render(*plugin, options, input, output);
    // The output is written even when it holds non-finite samples; that case only changes the exit
    // status.
    if (!writeAudioFile(out, output, options.sampleRate, &error)) {
        std::fprintf(stderr, "fxhost: %s\n", error.c_str());
        return 1;
    }
    if (stats) {
        // CPU seconds spent per second of audio; 0 when no audio was rendered, which avoids
        // dividing by zero.
        const double cpuPerSecond = s.audioSeconds > 0 ? s.cpuSeconds / s.audioSeconds : 0.0;
        std::printf("peak %.4f rms %.4f cpu %.5f finite %s\n", s.peak, s.rms, cpuPerSecond, s.finite ? "yes" : "no");
    }
    // Exit status 3 marks output with non-finite samples.
    return s.finite ? 0 : 3;
}

// The editor's size as the host is told it; false for none or an empty one.
bool editorSize(Plugin& plugin, int* width, int* height) {
    ERect* rect = nullptr;
    // When a rect comes back, width and height are written even if they turn out empty.
    if (!plugin.dispatch(effEditGetRect, 0, 0, &rect) || !rect) return false;
    *width = rect->right - rect->left;
    *height = rect->bottom - rect->top;
    return *width > 0 && *height > 0;
}

// Opens the editor with no window (drawn off-screen), lets it idle as a host
// would, and writes its picture as PNG.
int snapshotCommand(int argc, char** argv) {
    // Either BUNDLE OUT.png or BUNDLE OUT.png --program N.
    if (argc != 2 && argc != 4) return usage();
    const std::string bundle = argv[0];
    const std::string out = argv[1];
    int program = -1;
    if (argc == 4 && (std::string(argv[2]) != "--program" || !parseProgram(argv[3], &program))) return usage();
    auto plugin = loadOrDie(bundle);
    plugin->setSampleRate(44100.0f);
    plugin->setBlockSize(512);
    plugin->open();
    if (!hasProgram(*plugin, bundle, program)) return 2;
    // The program is selected before the editor opens, so the picture shows it.
    if (program >= 0) plugin->setProgram(program);
    int width = 0, height = 0;
    if (!(plugin->effect()->flags & effFlagsHasEditor) || !editorSize(*plugin, &width, &height)) {
        std::fprintf(stderr, "fxhost: %s has no editor\n", bundle.c_str());
        return 1;
    }
    plugin->dispatch(effEditOpen, 0, 0, nullptr);
    // Asked again once the editor is open because it may report a different size then. The pixel
    // buffer follows this second answer when one comes.
    editorSize(*plugin, &width, &height);
    // Three idle passes let the editor draw before its picture is taken.
    for (int i = 0; i < 3; ++i) plugin->dispatch(effEditIdle);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    EditorImage image{width, height, pixels.data(), 0, 0};
    // Only an answer of exactly 1 counts as a filled picture. The editor is closed either way
    // before the result is checked.
    const bool copied = plugin->dispatch(effVendorSpecific, kEditorImageIndex, kEditorImageValue, &image) == 1;
    plugin->dispatch(effEditClose);
    if (!copied) {
        std::fprintf(stderr, "fxhost: %s gave no picture of its editor\n", bundle.c_str());
        return 1;
    }
    // Each uint32_t holds one ARGB32 pixel, so a row is width * 4 bytes. The surface borrows
    // pixels, which lives until after the surface is destroyed.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, width, height, width * 4);
    const cairo_status_t status = cairo_surface_write_to_png(surface, out.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "fxhost: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int editCommand(int argc, char** argv) {
    double seconds = 0.0;
    // Either BUNDLE alone, which runs until the window closes, or BUNDLE --seconds S.
    if (argc == 3 && std::string(argv[1]) == "--seconds")
        seconds = std::atof(argv[2]);
    else if (argc != 1)
        return usage();
    // Also rejects negative values and NaN from atof.
    if (!(seconds >= 0.0)) return usage();
    auto plugin = loadOrDie(argv[0]);
    plugin->setSampleRate(44100.0f);
    plugin->setBlockSize(512);
    plugin->open();
    std::string error;
    if (!runEditor(*plugin, seconds, stdout, &error)) {
        std::fprintf(stderr, "fxhost: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // rtas is checked before the argument count, so "fxhost rtas" with nothing after it still
    // reaches the RTAS host, which then lists its options.
    if (argc >= 2 && std::string(argv[1]) == "rtas") return rtashost::command(argc - 2, argv + 2);
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    if (cmd == "info") return info(argv[2]);
    // Each command gets the arguments after its name, with argv[0] being the bundle.
    if (cmd == "render") return renderCommand(argc - 2, argv + 2);
    if (cmd == "snapshot") return snapshotCommand(argc - 2, argv + 2);
    if (cmd == "edit") return editCommand(argc - 2, argv + 2);
    return usage();
}
