// The adapter template with every option on (MIDI notes, host tempo, a chunk
// of its own), over an effect that records what reaches it: the render order,
// the MIDI walk, the tempo rule, bypass, meters and the chunk checks that the
// loop effect's adapter will rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rtas/common/adapter.h"
#include "tests/support/fademix.h"

namespace {

struct Recorder : AudioEffectX {
    Recorder() : AudioEffectX(AdapterHostCallback, 1, 8) { last = this; }
    static inline Recorder* last = nullptr;  // how a test finds the effect its instance made
    int channelMode = -1;
    bool arrangementSet = false;
    float hostTempo = 0.0f;
    float params[8] = {};
    char path[16] = {};
    std::vector<std::string> log;

    void setSampleRate(float rate) override {
        AudioEffectX::setSampleRate(rate);
        log.push_back("rate " + std::to_string(int(rate)));
    }
    void setParameter(VstInt32 index, float value) override {
        if (index >= 0 && index < 8) params[index] = value;
    }
    // Doubles every sample so a render is told apart from a copy.
    void processReplacing(float** in, float** out, VstInt32 n) override {
        log.push_back("process");
        for (int c = 0; c < 2 && in[c]; ++c)
            for (int i = 0; i < n; ++i) out[c][i] = 2.0f * in[c][i];
    }
};

struct RecorderAdapter : rtas::SpectEffect<Recorder> {
    static constexpr rtas::Identity kIdentity{"Test adapter\nTest", FourCC("+te1"), FourCC("+te2"),
                                              FourCC("+tes"), 2048, "TestPageTables", "NoUIView"};
    static constexpr rtas::ControlRow kControls[] = {
        rtas::kBypassRow,
        {kRTASLinear, FourCC("knb1"), "one", 0.0, 3.0, 1.0, 1.0, true},
        {kRTASLog, FourCC("knb2"), "two", 1.0, 100.0, 128, 2.0, true},
        {kRTASLinear, FourCC("knb3"), "three", 0.0, 1.0, 0.0, 0.5, false},
    };
    static constexpr int32_t kLastForwarded = 3;  // control 4 has no parameter
    static constexpr bool kMidiLayer = true, kMidiNotes = true, kHostTempo = true;
    static constexpr int32_t kDelaySamples = rtas::kLibraryDelay;
    static constexpr rtas::ChunkRow kChunks[] = {{FourCC("sfl0"), "sample file zero", 16}};

    static Recorder* create() { return new Recorder; }
    // Control 3 stands for an effect law that needs its own value inside a step.
    static float toParam(int32_t index, int32_t value) { return index == 3 ? 0.75f : LongToParam(value); }
    static void noteOn(Recorder& e, int key, int velocity, int channel) {
        e.log.push_back("on " + std::to_string(key) + " " + std::to_string(velocity) + " " + std::to_string(channel));
    }
    static void noteOff(Recorder& e, int key, int channel) {
        e.log.push_back("off " + std::to_string(key) + " " + std::to_string(channel));
    }
    static void bendPitch(Recorder& e, int value) { e.log.push_back("bend " + std::to_string(value)); }
    static void storeTempo(Recorder& e, float bpm) {
        e.hostTempo = bpm;
        e.log.push_back("tempo " + std::to_string(int(bpm)));
    }
    static bool readChunk(Recorder& e, int, unsigned char* data) {
        std::memcpy(data, e.path, sizeof(e.path));
        return true;
    }
    // Refuses a path without a terminator.
    static bool writeChunk(Recorder& e, int, const unsigned char* data, int32_t size) {
        if (!std::memchr(data, 0, size_t(size))) return false;
        std::memcpy(e.path, data, sizeof(e.path));
        return true;
    }
};

using Process = rtas::AdapterProcess<RecorderAdapter>;

// The same adapter for an effect that keeps its own tempo until the host gives one.
struct LateTempoAdapter : RecorderAdapter {
    static constexpr double kStartTempo = 0.0;
};

CEffectGroup* recorderGroup() { return new rtas::AdapterGroup<RecorderAdapter>; }
CEffectGroup* lateTempoGroup() { return new rtas::AdapterGroup<LateTempoAdapter>; }

struct HostState {
    bool tempo = true;
    double bpm = 90.0;
};

int32_t tempoOf(void* host, double* bpm) {
    auto* h = static_cast<HostState*>(host);
    if (!h->tempo) return kRTASErrNoHostTempo;
    *bpm = h->bpm;
    return 0;
}

struct Instance {
    const RTASDispatch* d = nullptr;
    RTASGroup* g = nullptr;
    RTASInstance* in = nullptr;
    HostState host;
    Recorder* effect = nullptr;

    explicit Instance(int32_t type = 1, bool midi = true, rtaslib::GroupFactory group = &recorderGroup) {
        EXPECT_EQ(rtaslib::newMachOPlugIn(group, &d, &g), 0);
        RTASHostContext context{&host, 48000, midi ? 1 : 0, &tempoOf, nullptr};
        int32_t result = 0;
        in = d->instantiate(g, type, &context, &result);
        EXPECT_EQ(result, 0);
        effect = Recorder::last;
    }
    ~Instance() {
        d->destroy(in);
        rtaslib::closeMachOPlugIn(g);
    }
    std::vector<float> render(std::vector<float> left, std::vector<float> right, bool inPlace = false) {
        const int32_t n = int32_t(left.size());
        std::vector<float> outL(left.size()), outR(right.size());
        float* ins[2] = {left.data(), right.data()};
        float* outs[2] = {inPlace ? left.data() : outL.data(), inPlace ? right.data() : outR.data()};
        EXPECT_EQ(d->render(in, ins, outs, n), 0);
        std::vector<float> both(outs[0], outs[0] + n);
        both.insert(both.end(), outs[1], outs[1] + n);
        return both;
    }
};

TEST(Template, SetUpBeforeAudioAndControlsAppliedFromTheStart) {
    for (int32_t type : {0, 1}) {
        Instance t(type);
        EXPECT_EQ(t.effect->channelMode, type);
        EXPECT_TRUE(t.effect->arrangementSet);
        EXPECT_EQ(t.effect->getSampleRate(), 48000.0f);
        // Controls 2 and 3 reached the effect at their default positions;
        // control 4 is outside the forwarded window.
        EXPECT_EQ(t.effect->params[2], LongToParam(CPluginControl_Linear(1, "", 0, 3, 1, 1, true).GetDefaultValue()));
        EXPECT_EQ(t.effect->params[3], 0.75f);  // through the adapter's own conversion
        EXPECT_EQ(t.effect->params[4], 0.0f);
        EXPECT_EQ(t.effect->params[1], 0.0f);
        int32_t delay = 7;
        t.d->delaySamples(t.in, &delay);
        EXPECT_EQ(delay, 0);  // no delay of its own: the library's default
    }
}

TEST(Template, RenderOrderMidiWalkAndTempo) {
    Instance t;
    const RTASMidiEvent events[] = {
        {0, 0x91, 60, 100},    // note-on, channel 2
        {1, 0x90, 61, 0},      // velocity 0: note-off
        {2, 0x82, 62, 5},      // note-off
        {3, 0xE0, 0x00, 0x40}, // bend 8192
        {3, 0xE0, 0xFF, 0xFF}, // data bytes masked to 7 bits: 16383
        {4, 0xB0, 7, 100},     // control change: no path
        {4, 0xA0, 7, 100},     // polyphonic pressure
        {4, 0xC0, 7, 0},       // program change
        {4, 0xD0, 7, 0},       // channel pressure
        {8, 0x90, 63, 1},      // stamped at the block length: delivered
        {9, 0x90, 64, 1},      // beyond: ends the walk
        {2, 0x90, 65, 1},      // after a later event: not reached
    };
    ASSERT_EQ(t.d->postMidi(t.in, events, int32_t(std::size(events))), 0);
    t.effect->log.clear();
    t.render(std::vector<float>(8, 0.25f), std::vector<float>(8, -0.5f));
    const std::vector<std::string> expected = {"rate 48000", "on 60 100 1", "off 61 0", "off 62 2", "bend 8192",
                                               "bend 16383", "on 63 1 0",  "tempo 90", "process"};
    EXPECT_EQ(t.effect->log, expected);
    // The node is empty after the block.
    t.effect->log.clear();
    t.render(std::vector<float>(8), std::vector<float>(8));
    EXPECT_EQ(t.effect->log, (std::vector<std::string>{"rate 48000", "tempo 90", "process"}));
    // A first event beyond the block: nothing is delivered.
    const RTASMidiEvent late[] = {{20, 0x90, 1, 1}, {0, 0x90, 2, 1}};
    t.d->postMidi(t.in, late, 2);
    t.effect->log.clear();
    t.render(std::vector<float>(8), std::vector<float>(8));
    EXPECT_EQ(t.effect->log, (std::vector<std::string>{"rate 48000", "tempo 90", "process"}));
}

TEST(Template, TempoStartsSoundAndKeepsTheLastGoodOne) {
    {
        Instance t;
        t.host.tempo = false;
        t.render({0}, {0});
        EXPECT_EQ(t.effect->hostTempo, 120.0f);  // none yet
        t.host.tempo = true;
        t.host.bpm = 96.0;
        t.render({0}, {0});
        EXPECT_EQ(t.effect->hostTempo, 96.0f);
        for (double bad : {0.0, -5.0, std::nan("")}) {
            t.host.bpm = bad;
            t.render({0}, {0});
            EXPECT_EQ(t.effect->hostTempo, 96.0f);
        }
        t.host.tempo = false;
        t.render({0}, {0});
        EXPECT_EQ(t.effect->hostTempo, 96.0f);
    }
    {
        Instance t(1, true, &lateTempoGroup);
        t.host.tempo = false;
        t.effect->hostTempo = 33.0f;  // the effect's own value
        t.render({0}, {0});
        EXPECT_EQ(t.effect->hostTempo, 33.0f);
        t.host.tempo = true;
        t.render({0}, {0});
        EXPECT_EQ(t.effect->hostTempo, 90.0f);
    }
    {
        Instance t(1, false);  // no MIDI connection: no tempo source, no MIDI
        const RTASMidiEvent e{0, 0x90, 60, 1};
        EXPECT_EQ(t.d->postMidi(t.in, &e, 1), kRTASErrNoMidi);
        t.render({0}, {0});
        EXPECT_EQ(t.effect->hostTempo, 120.0f);
    }
}

// The master bypass of an effect without its own: bypassed from the first
// block, the input exactly, the effect running on underneath; switched off, a
// fade from the input to the effect's output begins.
TEST(Template, BypassCopiesExactlyRunsTheEffectOnAndStillHandsOverMidiAndTempo) {
    for (bool inPlace : {false, true}) {
        Instance t;
        t.d->setControl(t.in, 1, INT32_MAX);
        const RTASMidiEvent e{0, 0x90, 60, 1};
        t.d->postMidi(t.in, &e, 1);
        t.effect->log.clear();
        const std::vector<float> l = {0.1f, -0.2f, 0.3f}, r = {-0.7f, 0.8f, 1e-30f};
        const std::vector<float> out = t.render(l, r, inPlace);
        EXPECT_EQ(out, (std::vector<float>{0.1f, -0.2f, 0.3f, -0.7f, 0.8f, 1e-30f}));
        EXPECT_EQ(t.effect->log, (std::vector<std::string>{"rate 48000", "on 60 1 0", "tempo 90", "process"}));
        t.d->setControl(t.in, 1, INT32_MIN);
        EXPECT_EQ(t.render(l, r, inPlace)[3], fadeMix(-1.4f, -0.7f, BypassFade::kLength - 1));
    }
}

TEST(Template, MetersHoldDecayAndClip) {
    Instance t;
    int32_t meters[2] = {9, 9};
    char clips[2] = {9, 9};
    EXPECT_EQ(t.d->getMeters(t.in, meters, clips, 2), 2);
    EXPECT_EQ(meters[0], 0);
    EXPECT_EQ(clips[0], 0);
    t.render({0.25f, -0.125f}, {0.6f, 0.0f});  // doubled: peaks 0.5 and 1.2
    EXPECT_EQ(t.d->getMeters(t.in, meters, clips, 2), 2);
    EXPECT_EQ(meters[0], 1073741824);
    EXPECT_EQ(clips[0], 0);
    EXPECT_EQ(meters[1], -1);
    EXPECT_EQ(clips[1], 1);
    EXPECT_EQ(t.d->clipIndicator(t.in), 1);
    t.d->getMeters(t.in, meters, clips, 2);  // held at 0.7 of the level
    EXPECT_EQ(meters[0], int32_t(double(float(0.5 * 0.7)) * 2147483648.0));
    EXPECT_EQ(clips[1], 0);  // 1.2 * 0.7 = 0.84
}

TEST(Template, OwnChunkRoundTripsAndRefusesHostileForms) {
    Instance t;
    std::vector<unsigned char> chunk(56 + 16, 0);
    const char path[16] = "/a/b.aif\0xyz";
    std::memcpy(t.effect->path, path, 16);
    ASSERT_EQ(t.d->getChunk(t.in, FourCC("sfl0"), chunk.data(), int32_t(chunk.size())), 0);
    int32_t size = 0;
    std::memcpy(&size, chunk.data(), 4);
    EXPECT_EQ(size, 72);
    EXPECT_EQ(std::memcmp(chunk.data() + 56, path, 16), 0);  // all 16 bytes, past the terminator too

    std::memset(t.effect->path, 0, 16);
    ASSERT_EQ(t.d->setChunk(t.in, FourCC("sfl0"), chunk.data(), int32_t(chunk.size())), 0);
    EXPECT_EQ(std::memcmp(t.effect->path, path, 16), 0);

    std::vector<unsigned char> unterminated = chunk;
    std::memset(unterminated.data() + 56, 'x', 16);
    std::vector<unsigned char> shorter(chunk.begin(), chunk.end() - 1);
    int32_t shortSize = int32_t(shorter.size());
    std::memcpy(shorter.data(), &shortSize, 4);  // consistent header, wrong size for the chunk
    for (const auto& bad : {unterminated, shorter, std::vector<unsigned char>(chunk.begin(), chunk.begin() + 60)}) {
        EXPECT_EQ(t.d->setChunk(t.in, FourCC("sfl0"), bad.data(), int32_t(bad.size())), kRTASErrBadChunk);
        EXPECT_EQ(std::memcmp(t.effect->path, path, 16), 0);
    }
    EXPECT_EQ(t.d->numChunks(t.in), 2);
}

}  // namespace

namespace {

TEST(Template, ProcessInterfaceAndNoView) {
    Process p;
    rtas::IProcess& ip = p;
    EXPECT_EQ(p.CreateView(), nullptr);  // no window bridge yet
    EXPECT_EQ(ip.GetEffect(), Recorder::last);
    const int32_t idle = p.IdleCount();
    ip.KeepHostAlive();
    EXPECT_GT(p.IdleCount(), idle);
    const int16_t previous = ip.UseResourceFile();
    EXPECT_EQ(p.CurrentResourceFile(), 1);
    ip.RestoreResourceFile(previous);
    EXPECT_EQ(p.CurrentResourceFile(), previous);
    EXPECT_EQ(ip.SetControlValue(1, 0), kRTASErrBadIndex);  // no controls before the library initialises
}

}  // namespace
