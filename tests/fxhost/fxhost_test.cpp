// The offline host's own pieces: sound-file input and output, rendering and
// MIDI scheduling, and the command-line tool end to end.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "host/audiofile.h"
#include "host/plugin.h"
#include "host/render.h"
#include "host/signals.h"
#include "tests/support/bundles.h"
#include "tests/support/widefiles.h"

#include <cairo.h>
#include <set>

namespace {

namespace fs = std::filesystem;

const std::string kPassthru = std::string(FX_TEST_BUNDLE_DIR) + "/passthru.so";

const std::string kSpectpass = std::string(FX_TEST_BUNDLE_DIR) + "/spectpass.so";

// A fresh folder for one test's files, removed with everything in it afterwards.
class Fxhost : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "fxhost-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Fxhost, WriteThenReadEveryFormat) {
    std::vector<std::vector<float>> signal, back;
    fxhost::makeSignal("sweep", 2, 5000, 48000.0f, signal);
    struct Case { const char* ext; double tol; };
    // 24-bit integer formats quantise to 2^-23; float formats are exact.
    const Case cases[] = {{".wav", 1.2e-7}, {".aif", 1.2e-7}, {".aifc", 0.0}, {".au", 0.0}};
    for (const Case& c : cases) {
        const std::string path = file(std::string("t") + c.ext);
        std::string error;
        ASSERT_TRUE(fxhost::writeAudioFile(path, signal, 48000.0f, &error)) << c.ext << ": " << error;
        float rate = 0;
        ASSERT_TRUE(fxhost::readAudioFile(path, back, &rate, &error)) << c.ext << ": " << error;
        EXPECT_EQ(rate, 48000.0f);
        ASSERT_EQ(back.size(), 2u);
        ASSERT_EQ(back[0].size(), signal[0].size());
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < signal[0].size(); ++i) ASSERT_NEAR(back[ch][i], signal[ch][i], c.tol) << c.ext;
    }
    std::string error;
    EXPECT_FALSE(fxhost::readAudioFile(file("missing.wav"), back, nullptr, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fxhost::writeAudioFile(file("x.mp3"), signal, 48000.0f, &error));
}

// Files whose headers declare huge channel counts (and, for the AIFF, 2^32 - 1
// frames) are read as the frames they hold: nothing is sized or read from
// what the header declares (the AIFF once asked for 16 GB per channel). The
// AIFF's first two channels, which differ, reach the effect as left and right.
TEST_F(Fxhost, WideFilesReadAsTheFramesTheyHold) {
    const std::vector<widefiles::WideFile> files = widefiles::make(dir.string());
    for (const widefiles::WideFile& w : files) {
        SCOPED_TRACE(w.name);
        std::vector<std::vector<float>> channels;
        float rate = 0;
        std::string error;
        ASSERT_TRUE(fxhost::readAudioFile(w.path, channels, &rate, &error)) << error;
        EXPECT_EQ(rate, 44100.0f);
        ASSERT_EQ(channels.size(), size_t(w.channels));
        for (size_t c = 0; c < channels.size(); ++c) {
            ASSERT_EQ(channels[c].size(), size_t(w.heldFrames)) << c;
            for (int f = 0; f < w.heldFrames; ++f)
                ASSERT_EQ(channels[c][size_t(f)], float(widefiles::aiffSample(f, int(c))) / 128.0f) << c << " " << f;
        }
    }
    const std::string render = std::string(FXHOST_TOOL) + " render " + kPassthru + " --program 0 --input " +
                               files[2].path + " " + file("wide.aifc");
    ASSERT_EQ(std::system(render.c_str()), 0);
    std::vector<std::vector<float>> out;
    std::string error;
    ASSERT_TRUE(fxhost::readAudioFile(file("wide.aifc"), out, nullptr, &error)) << error;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (std::vector<float>{0.5f, -0.75f}));
    EXPECT_EQ(out[1], (std::vector<float>{-0.25f, 0.125f}));
}

TEST(FxhostRender, PassThroughAndMidiOffsets) {
    std::string error;
    auto plugin = fxhost::Plugin::load(kPassthru, &error);
    ASSERT_TRUE(plugin) << error;
    plugin->open();
    std::vector<std::vector<float>> in, out;
    fxhost::makeSignal("noise", 2, 10000, 44100.0f, in);
    fxhost::RenderOptions options;
    options.randomBlocks = true;
    options.blockSize = 700;
    options.program = 1;  // gain 0.5
    fxhost::RenderStats stats = fxhost::render(*plugin, options, in, out);
    ASSERT_EQ(out[0].size(), in[0].size());
    for (size_t i = 0; i < in[0].size(); ++i) ASSERT_EQ(out[1][i], in[1][i] * 0.5f) << i;
    EXPECT_TRUE(stats.finite);
    EXPECT_NEAR(stats.audioSeconds, 10000 / 44100.0, 1e-9);
}

// The stats' CPU figure is the processing thread's own running time: a thread
// that sleeps (or waits pre-empted) adds nothing to it, one that works does.
TEST(FxhostRender, CpuFigureIsTheThreadsRunningTime) {
    const int64_t beforeSleep = fxhost::threadCpuNanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(fxhost::threadCpuNanoseconds() - beforeSleep, 20'000'000) << "sleeping counted as CPU time";
    const int64_t beforeWork = fxhost::threadCpuNanoseconds();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    volatile double sink = 0.0;
    while (fxhost::threadCpuNanoseconds() - beforeWork < 5'000'000 && std::chrono::steady_clock::now() < deadline)
        for (int i = 0; i < 1000; ++i) sink = sink + std::sqrt(double(i));
    EXPECT_GE(fxhost::threadCpuNanoseconds() - beforeWork, 5'000'000) << "work not counted";

    // A render's figure lies within the CPU time its thread spent in the whole call.
    std::string error;
    auto plugin = fxhost::Plugin::load(kSpectpass, &error);
    ASSERT_TRUE(plugin) << error;
    plugin->open();
    std::vector<std::vector<float>> in, out;
    fxhost::makeSignal("noise", 2, 100000, 44100.0f, in);
    const int64_t beforeRender = fxhost::threadCpuNanoseconds();
    const fxhost::RenderStats stats = fxhost::render(*plugin, fxhost::RenderOptions{}, in, out);
    const double renderCpu = double(fxhost::threadCpuNanoseconds() - beforeRender) * 1e-9;
    EXPECT_GT(stats.cpuSeconds, 0.0);
    EXPECT_LE(stats.cpuSeconds, renderCpu);
}

// passthru marks every MIDI event in both outputs at the frame it arrived for,
// with status / 256: the output of silence shows where each event landed.
std::vector<std::pair<size_t, float>> marks(const std::vector<float>& out) {
    std::vector<std::pair<size_t, float>> found;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != 0.0f) found.emplace_back(i, out[i]);
    return found;
}

TEST(FxhostRender, MidiEventsReachTheBlockAndOffsetOfTheirFrame) {
    std::string error;
    auto plugin = fxhost::Plugin::load(kPassthru, &error);
    ASSERT_TRUE(plugin) << error;
    plugin->open();
    const std::vector<std::vector<float>> silence(2, std::vector<float>(1000, 0.0f));
    fxhost::RenderOptions options;
    options.blockSize = 100;
    // Frames at block starts and ends, inside blocks, and the last frame; given
    // out of order (the host sorts them).
    options.midi = {{999, {0xB0, 7, 1}}, {250, {0x90, 60, 100}}, {0, {0x90, 61, 100}},
                    {99, {0x80, 61, 0}}, {100, {0xE0, 0, 64}}};
    const std::vector<std::pair<size_t, float>> want = {
        {0, 0x90 / 256.0f}, {99, 0x80 / 256.0f}, {100, 0xE0 / 256.0f}, {250, 0x90 / 256.0f}, {999, 0xB0 / 256.0f}};
    for (bool randomBlocks : {false, true}) {
        options.randomBlocks = randomBlocks;
        std::vector<std::vector<float>> out;
        fxhost::render(*plugin, options, silence, out);
        EXPECT_EQ(marks(out[0]), want) << (randomBlocks ? "random blocks" : "blocks of 100");
        EXPECT_EQ(marks(out[1]), want);
    }
}

TEST_F(Fxhost, NotesAndControllersFromTheCommandLine) {
    // A note at 250 lasting 130 frames and a controller at 77, in blocks of 64:
    // note-on in block 3 at offset 58, note-off in block 5 at 60, controller in block 1 at 13.
    const std::string render = std::string(FXHOST_TOOL) + " render " + kPassthru +
                               " --signal silence --seconds 0.01 --block 64 --note 250:60:100:130 --cc 77:7:1 " +
                               file("midi.aifc");
    ASSERT_EQ(std::system(render.c_str()), 0);
    std::vector<std::vector<float>> out;
    std::string error;
    ASSERT_TRUE(fxhost::readAudioFile(file("midi.aifc"), out, nullptr, &error)) << error;
    const std::vector<std::pair<size_t, float>> want = {
        {77, 0xB0 / 256.0f}, {250, 0x90 / 256.0f}, {380, 0x80 / 256.0f}};
    EXPECT_EQ(marks(out[0]), want);
}

TEST_F(Fxhost, InfoListsProgramNamesByIndexWithoutSelecting) {
    const std::string tool = FXHOST_TOOL;
    // passthru names both programs; spectpass names only its current one, so
    // its second program must show as unanswered, not as the name selecting it
    // would give ("Pass 2").
    struct Case { const std::string& bundle; const char* header; const char* listing; };
    const Case cases[] = {
        {kPassthru, "programs: 2 (names by effGetProgramNameIndexed)\n", "    0  Unity\n    1  Half\n"},
        {kSpectpass, "programs: 2 (names by effGetProgramNameIndexed; 1 not answered)\n",
         "    0  Pass 1\n    1  (not answered)\n"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(std::system((tool + " info " + c.bundle + " > " + file("info.txt")).c_str()), 0);
        const std::string info = readText(file("info.txt"));
        EXPECT_NE(info.find(std::string(c.header) + c.listing), std::string::npos) << info;
    }
}

TEST_F(Fxhost, RenderFromTheCommandLine) {
    const std::string tool = FXHOST_TOOL;
    const std::string render = tool + " render " + kPassthru + " --program 1 --seconds 0.5 --random-blocks 3 " +
                               file("out.aifc");
    ASSERT_EQ(std::system(render.c_str()), 0);
    std::vector<std::vector<float>> out, again;
    float rate = 0;
    std::string error;
    ASSERT_TRUE(fxhost::readAudioFile(file("out.aifc"), out, &rate, &error)) << error;
    EXPECT_EQ(out[0].size(), 22050u);
    // Render the rendered file again through the input path: half of a half.
    const std::string second = tool + " render " + kPassthru + " --program 1 --input " + file("out.aifc") + " " +
                               file("again.aifc");
    ASSERT_EQ(std::system(second.c_str()), 0);
    ASSERT_TRUE(fxhost::readAudioFile(file("again.aifc"), again, &rate, &error)) << error;
    for (size_t i = 0; i < out[0].size(); ++i) ASSERT_EQ(again[0][i], out[0][i] * 0.5f) << i;
    EXPECT_NE(std::system((tool + " render " + kPassthru + " --bogus x " + file("y.wav") + " 2>/dev/null").c_str()), 0);
    // Time answers that fill only the fields a request asks for, as Ardour gives them.
    EXPECT_EQ(std::system((tool + " render " + kPassthru + " --time-asked --seconds 0.01 " + file("t.wav")).c_str()), 0);
}

// render and snapshot take --program alike: a program past the effect's last
// is refused with the same message and exit code 2, and nothing is written; a
// number that does not parse as one from 0 to 2^20 shows the usage (also 2).
TEST_F(Fxhost, ProgramsTheEffectLacksAreRefusedByRenderAndSnapshot) {
    const std::string tool = FXHOST_TOOL;
    // The command line of one sub-command with a program; its output file.
    auto commandLine = [&](bool render, const std::string& program, const std::string& out) {
        return render ? tool + " render " + kPassthru + " --seconds 0.01 --program '" + program + "' " + out
                      : tool + " snapshot " + kPassthru + " " + out + " --program '" + program + "'";
    };
    struct Case { const char* program; bool parses; };
    const Case cases[] = {
        {"2", true},  // passthru has programs 0 and 1
        {"1000000", true},
        {"2000000", false},
        {"-1", false},
        {"1x", false},
        {"", false},
    };
    for (bool render : {true, false}) {
        const std::string out = file(render ? "out.wav" : "out.png");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(render ? "render " : "snapshot ") + c.program);
            const int status = std::system((commandLine(render, c.program, out) + " 2> " + file("err.txt")).c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
            const std::string err = readText(file("err.txt"));
            if (c.parses)
                EXPECT_EQ(err, "fxhost: " + kPassthru + " has no program " + c.program + "\n");
            else
                EXPECT_EQ(err.rfind("usage: fxhost", 0), 0u) << err;
            EXPECT_FALSE(fs::exists(out));
        }
        // The last program is taken.
        EXPECT_EQ(std::system(commandLine(render, "1", out).c_str()), 0);
        EXPECT_TRUE(fs::exists(out));
    }
}

// Every bundle that announces an editor gives a picture of its size; the
// others are refused with no file written.
TEST_F(Fxhost, SnapshotOfEveryEditor) {
    const std::string tool = FXHOST_TOOL;
    int editors = 0;
    for (const std::string& bundle : testbundles::paths()) {
        SCOPED_TRACE(bundle);
        std::string error;
        auto plugin = fxhost::Plugin::load(bundle, &error);
        ASSERT_TRUE(plugin) << error;
        plugin->open();
        const std::string png = file(testbundles::testName(bundle) + ".png");
        const std::string snapshot = tool + " snapshot " + bundle + " " + png;
        if (!(plugin->effect()->flags & effFlagsHasEditor)) {
            EXPECT_NE(std::system((snapshot + " 2>/dev/null").c_str()), 0);
            EXPECT_FALSE(fs::exists(png));
            continue;
        }
        ++editors;
        ERect* rect = nullptr;
        ASSERT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &rect), 1);
        ASSERT_EQ(std::system(snapshot.c_str()), 0);
        cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
        ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(image), rect->right - rect->left);
        EXPECT_EQ(cairo_image_surface_get_height(image), rect->bottom - rect->top);
        // A drawn editor: opaque where its background is, and many colours.
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        std::set<uint32_t> colours;
        for (int y = 0; y < cairo_image_surface_get_height(image); ++y)
            for (int x = 0; x < cairo_image_surface_get_width(image); ++x)
                colours.insert(*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4));
        EXPECT_GT(colours.size(), 50u);
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(data) >> 24, 0xFFu) << "corner not opaque";
        cairo_surface_destroy(image);
        // A program can be chosen; one the effect does not have is refused.
        const int last = plugin->numPrograms() - 1;
        if (last >= 0) {
            EXPECT_EQ(std::system((snapshot + " --program " + std::to_string(last)).c_str()), 0);
            EXPECT_NE(std::system((snapshot + " --program " + std::to_string(last + 1) + " 2>/dev/null").c_str()), 0);
        }
    }
    EXPECT_GT(editors, 0);
}

// Every editor of both faces, opened through its bundle, draws over the
// picture its bundle ships in <bundle>.resources/: the window is the
// picture's size (swirl's picture sets its window), much of it shows the
// picture's own pixels and none the grey of a missing picture.
TEST_F(Fxhost, EveryEditorDrawsOverItsBundlesPicture) {
    const std::string tool = FXHOST_TOOL;
    std::set<std::string> pictured;
    for (const std::string& bundle : testbundles::paths()) {
        if (fs::path(bundle).parent_path() != fs::path(FX_BUNDLE_DIR)) continue;  // the suite's own bundles
        SCOPED_TRACE(bundle);
        std::string error;
        auto plugin = fxhost::Plugin::load(bundle, &error);
        ASSERT_TRUE(plugin) << error;
        const bool vstEditor = plugin->effect()->flags & effFlagsHasEditor;
        plugin.reset();
        const std::string name = testbundles::testName(bundle);
        const std::string png = file(name + "_over_picture.png");
        const std::string command = tool + (vstEditor ? " snapshot " : " rtas snapshot ") + bundle + " " + png;
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
            EXPECT_FALSE(vstEditor);
            continue;  // neither face has an editor
        }
        const fs::path resources = bundle.substr(0, bundle.size() - 3) + ".resources";
        std::vector<fs::path> pictures;
        if (fs::is_directory(resources))
            for (const auto& entry : fs::directory_iterator(resources))
                if (entry.path().extension() == ".png") pictures.push_back(entry.path());
        ASSERT_EQ(pictures.size(), 1u) << "one background picture beside the bundle";
        pictured.insert(name);

        cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
        cairo_surface_t* picture = cairo_image_surface_create_from_png(pictures[0].c_str());
        ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
        const int w = cairo_image_surface_get_width(shot);
        const int h = cairo_image_surface_get_height(shot);
        EXPECT_EQ(w, cairo_image_surface_get_width(picture));
        EXPECT_EQ(h, cairo_image_surface_get_height(picture));
        auto pixel = [](cairo_surface_t* s, int x, int y) {
            return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                      y * cairo_image_surface_get_stride(s) + x * 4);
        };
        int same = 0, grey = 0;
        for (int y = 0; y < std::min(h, cairo_image_surface_get_height(picture)); ++y)
            for (int x = 0; x < std::min(w, cairo_image_surface_get_width(picture)); ++x) {
                same += pixel(shot, x, y) == pixel(picture, x, y);
                grey += pixel(shot, x, y) == 0xFF808080u;
            }
        EXPECT_GT(same, w * h / 10);
        EXPECT_EQ(grey, 0);
        cairo_surface_destroy(shot);
        cairo_surface_destroy(picture);
    }
    for (const char* rtas : {"rondo_rtas", "warble_rtas", "tidewarp_rtas", "grainmill_rtas", "swirl_rtas"})
        EXPECT_TRUE(pictured.count(rtas)) << rtas;
}

// Opening an editor needs one, and an X display; the window itself is tested
// under Xvfb (tests/editors).
TEST_F(Fxhost, EditRefusesWithoutAnEditorOrADisplay) {
    const std::string tool = FXHOST_TOOL;
    struct Case { const std::string& bundle; const char* says; };
    const Case cases[] = {
        {kSpectpass, "fxhost: the effect has no editor\n"},
        {kPassthru, "fxhost: cannot open the X display (is DISPLAY set?)\n"},
    };
    for (const Case& c : cases) {
        const std::string command = "env -u DISPLAY " + tool + " edit " + c.bundle + " 2> " + file("err.txt");
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.bundle;
        EXPECT_EQ(readText(file("err.txt")), c.says);
    }
    EXPECT_NE(std::system((tool + " edit " + kPassthru + " --seconds 2>/dev/null").c_str()), 0);
}

}  // namespace
