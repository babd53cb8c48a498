// Editors and the threads around them, through the bundles as hosts load
// them, in both host faces. A change that reaches an open editor on another
// thread than its own (automation and MIDI controllers during processing, a
// host's automation thread) touches no widget there: the editor shows it at
// its next idle, and then looks exactly as an editor told on its own thread
// does. With the editor open, processing stays real-time safe; and closing and
// reopening the editor while automation and MIDI play is safe (the thread
// sanitizer watches this binary).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin.h"
#include "host/rtashost.h"
#include "platform/vst/editorimage.h"
#include "tests/support/bundles.h"
#include "tests/support/rtcheck.h"

namespace {

using fxhost::Plugin;

constexpr int kBlock = 256;
// The racing tests: the editor opens and closes this often while at least
// this many blocks play.
constexpr int kCycles = 20;
constexpr int kRounds = 100;

// Longer than every editor's timed refresh (20, 60 and 120 ms): the idle
// after it refreshes in every editor alike.
constexpr auto kPastEveryRefresh = std::chrono::milliseconds(150);

std::vector<std::string> deliverables(const std::string& suffix) {
    std::vector<std::string> out;
    for (const std::string& path : testbundles::paths())
        if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(path);
    return out;
}

std::string nameOf(const ::testing::TestParamInfo<std::string>& info) { return testbundles::testName(info.param); }

// Stereo blocks of a quiet ramp.
struct Audio {
    Audio() : in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock)) {
        for (int i = 0; i < kBlock; ++i) in[0][size_t(i)] = in[1][size_t(i)] = float(i % 64 - 32) / 256.0f;
        ins[0] = in[0].data();
        ins[1] = in[1].data();
        outs[0] = out[0].data();
        outs[1] = out[1].data();
    }
    std::vector<std::vector<float>> in, out;
    float* ins[2];
    float* outs[2];
};

// A parameter position for round r, different for neighbouring indices and
// from round to round.
float position(int index, int round) { return float((index * 7 + round * 3) % 10) / 10.0f + 0.05f; }

// ---- the plug-in face ------------------------------------------------------------------------

std::unique_ptr<Plugin> loadRunning(const std::string& path) {
    std::string error;
    auto p = Plugin::load(path, &error);
    EXPECT_TRUE(p) << error;
    if (!p) return p;
    p->setSampleRate(44100.0f);
    p->setBlockSize(kBlock);
    p->open();
    p->resume();
    return p;
}

// Every controller, a note struck and one released, in the block's first
// frames; refilled in place for each round, so playing allocates nothing.
struct Midi {
    std::vector<VstMidiEvent> events = std::vector<VstMidiEvent>(130);
    const std::vector<VstMidiEvent>& at(int round) {
        auto set = [&](size_t i, int status, int data1, int data2) {
            VstMidiEvent& ev = events[i];
            ev = VstMidiEvent{};
            ev.type = kVstMidiType;
            ev.byteSize = sizeof(VstMidiEvent);
            ev.deltaFrames = VstInt32(i);
            ev.midiData[0] = char(status);
            ev.midiData[1] = char(data1);
            ev.midiData[2] = char(data2);
        };
        for (int cc = 0; cc < 128; ++cc) set(size_t(cc), 0xB0, cc, (cc * 37 + round * 11) & 0x7F);
        set(128, 0x90, 48 + round % 24, 100);
        set(129, 0x80, 48 + (round + 12) % 24, 0);
        return events;
    }
};

// What a host does in a block: MIDI controllers and notes, every parameter
// automated, the block processed. The automation comes last, so each
// widget's final value is the one it was last told of (a controller may
// switch rondo's layer, and its per-layer knobs show the layer current when
// they are told).
void play(Plugin& p, Audio& audio, Midi& midi, int round) {
    p.sendEvents(midi.at(round));
    for (int i = 0; i < p.numParams(); ++i) p.setParameter(i, position(i, round));
    p.processBlock(audio.ins, audio.outs, kBlock);
}

std::vector<uint32_t> picture(Plugin& p) {
    ERect* rect = nullptr;
    EXPECT_EQ(p.dispatch(effEditGetRect, 0, 0, &rect), 1);
    if (!rect) return {};
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    EditorImage image{width, height, pixels.data(), 0, 0};
    EXPECT_EQ(p.dispatch(effVendorSpecific, kEditorImageIndex, kEditorImageValue, &image), 1);
    return pixels;
}

class PluginEditorThreads : public ::testing::TestWithParam<std::string> {};

TEST_P(PluginEditorThreads, AChangeOffTheEditorsThreadShowsAtItsNextIdleAsOneOnItShowsAtOnce) {
    auto here = loadRunning(GetParam());
    auto there = loadRunning(GetParam());
    ASSERT_TRUE(here && there);
    ASSERT_TRUE(here->effect()->flags & effFlagsHasEditor);
    for (Plugin* p : {here.get(), there.get()}) {
        ASSERT_EQ(p->dispatch(effEditOpen), 1);
        p->dispatch(effEditIdle);
    }
    const std::vector<uint32_t> before = picture(*there);
    Audio a, b;
    Midi ma, mb;
    // A program change pushes every value to the editor and idles it.
    here->setProgram(1);
    play(*here, a, ma, 1);
    std::thread([&] {
        there->setProgram(1);
        play(*there, b, mb, 1);
    }).join();
    // Told on another thread, the editor has not moved yet.
    EXPECT_NE(picture(*here), picture(*there));
    EXPECT_NE(picture(*here), before);

    std::this_thread::sleep_for(kPastEveryRefresh);
    here->dispatch(effEditIdle);
    there->dispatch(effEditIdle);
    EXPECT_EQ(picture(*here), picture(*there));
    for (Plugin* p : {here.get(), there.get()}) p->dispatch(effEditClose);
}

// The host closes and reopens the editor over and over on its interface
// thread while the audio thread automates every parameter and plays MIDI:
// the audio thread's part allocates nothing and locks nothing.
TEST_P(PluginEditorThreads, ClosingAndReopeningRacesAutomationAndMidiSafely) {
    auto p = loadRunning(GetParam());
    ASSERT_TRUE(p);
    std::atomic<bool> stop{false};
    rtcheck::Counts counts;
    std::thread audioThread([&] {
        Audio audio;
        Midi midi;
        play(*p, audio, midi, 0);  // sizes settle outside the check
        rtcheck::RealtimeScope scope;
        for (int round = 1; !stop || round < kRounds; ++round) play(*p, audio, midi, round);
        counts = scope.counts();
    });
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        EXPECT_EQ(p->dispatch(effEditOpen), 1);
        for (int i = 0; i < 3; ++i) p->dispatch(effEditIdle);
        EXPECT_FALSE(picture(*p).empty());
        p->dispatch(effEditClose);
        p->dispatch(effEditIdle);
    }
    stop = true;
    audioThread.join();
    if (rtcheck::available()) {
        EXPECT_EQ(counts.allocations, 0) << "allocation on the audio thread";
        EXPECT_EQ(counts.locks, 0) << "lock on the audio thread";
        EXPECT_EQ(counts.fileOpens, 0) << "file access on the audio thread";
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, PluginEditorThreads, ::testing::ValuesIn(deliverables("-au.so")), nameOf);

// ---- the RTAS face ----------------------------------------------------------------------------

struct Rtas {
    std::unique_ptr<rtashost::Bundle> bundle;

    explicit Rtas(const std::string& path) {
        std::string error;
        bundle = rtashost::Bundle::load(path, &error);
        EXPECT_TRUE(bundle) << error;
    }
    std::unique_ptr<rtashost::Instance> instance() {
        int32_t result = 0;
        auto in = bundle->instantiate(bundle->findType("stereo"), rtashost::HostOptions{}, &result);
        EXPECT_EQ(result, 0);
        return in;
    }
};

// The controls an automation thread moves: all but the master bypass, and
// none that sets the FFT size: the delay that follows is told to the
// simulated host from whichever of its threads calls next, and the simulated
// host keeps its log of them for one thread only.
std::vector<int32_t> automatable(rtashost::Instance& in) {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= in.numControls(); ++i) {
        const std::string name = in.control(i).names;
        if (i != in.masterBypass() && name.find("bands") == std::string::npos) out.push_back(i);
    }
    return out;
}

int32_t longAt(float position) {
    return int32_t(double(position) * 4294967295.0 - 2147483648.0);
}

void automate(rtashost::Instance& in, const std::vector<int32_t>& controls, int round) {
    for (int32_t i : controls) in.set(i, longAt(position(i, round)));
}

// Notes (the effects that take MIDI play them), then one block. The list is
// refilled in place.
void renderBlock(rtashost::Instance& in, Audio& audio, std::vector<RTASMidiEvent>& notes, int round) {
    notes.resize(2);
    notes[0] = {0, 0x90, uint8_t(48 + round % 24), 100};
    notes[1] = {7, 0x80, uint8_t(48 + (round + 12) % 24), 0};
    in.postMidi(notes);
    in.render(audio.ins, audio.outs, kBlock);
}

std::vector<uint32_t> picture(rtashost::Instance& in) {
    EXPECT_EQ(in.drawWindow(), 0);
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < in.windowHeight(); ++y)
        for (int32_t x = 0; x < in.windowWidth(); ++x) {
            const auto p = in.pixel(x, y);
            pixels.push_back(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        }
    return pixels;
}

class HostedEditorThreads : public ::testing::TestWithParam<std::string> {};

TEST_P(HostedEditorThreads, AChangeOffTheEditorsThreadShowsAtItsNextIdleAsOneOnItShowsAtOnce) {
    Rtas rtas(GetParam());
    ASSERT_TRUE(rtas.bundle);
    auto here = rtas.instance();
    auto there = rtas.instance();
    ASSERT_TRUE(here && there);
    for (auto* in : {here.get(), there.get()}) {
        ASSERT_EQ(in->openWindow(), 0);
        in->idle();
    }
    const std::vector<uint32_t> before = picture(*there);
    const std::vector<int32_t> controls = automatable(*here);
    ASSERT_FALSE(controls.empty());
    Audio a, b;
    std::vector<RTASMidiEvent> na, nb;
    automate(*here, controls, 1);
    renderBlock(*here, a, na, 1);
    std::thread([&] {
        automate(*there, controls, 1);
        renderBlock(*there, b, nb, 1);
    }).join();
    EXPECT_NE(picture(*here), picture(*there));
    EXPECT_NE(picture(*here), before);

    std::this_thread::sleep_for(kPastEveryRefresh);
    here->idle();
    there->idle();
    EXPECT_EQ(picture(*here), picture(*there));
    for (auto* in : {here.get(), there.get()}) in->closeWindow();
}

// The window closes and reopens over and over on the host's interface thread
// while another of its threads automates the controls and the audio thread
// plays notes: rendering allocates nothing and locks nothing.
TEST_P(HostedEditorThreads, ClosingAndReopeningRacesAutomationAndMidiSafely) {
    Rtas rtas(GetParam());
    ASSERT_TRUE(rtas.bundle);
    auto in = rtas.instance();
    ASSERT_TRUE(in);
    const std::vector<int32_t> controls = automatable(*in);
    RTASRect rect{};
    ASSERT_EQ(in->editRect(&rect), 0);  // the bridge exists from here on
    std::atomic<bool> stop{false};
    rtcheck::Counts counts;
    std::thread audioThread([&] {
        Audio audio;
        std::vector<RTASMidiEvent> notes;
        renderBlock(*in, audio, notes, 0);  // sizes settle outside the check
        rtcheck::RealtimeScope scope;
        for (int round = 1; !stop || round < kRounds; ++round) renderBlock(*in, audio, notes, round);
        counts = scope.counts();
    });
    std::thread automation([&] {
        for (int round = 1; !stop || round < kRounds; ++round) automate(*in, controls, round);
    });
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        EXPECT_EQ(in->openWindow(), 0);
        for (int i = 0; i < 3; ++i) in->idle();
        EXPECT_FALSE(picture(*in).empty());
        EXPECT_EQ(in->closeWindow(), 0);
        in->idle();
    }
    stop = true;
    audioThread.join();
    automation.join();
    if (rtcheck::available()) {
        EXPECT_EQ(counts.allocations, 0) << "allocation on the audio thread";
        EXPECT_EQ(counts.locks, 0) << "lock on the audio thread";
        EXPECT_EQ(counts.fileOpens, 0) << "file access on the audio thread";
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostedEditorThreads, ::testing::ValuesIn(deliverables("-rtas.so")), nameOf);

}  // namespace
