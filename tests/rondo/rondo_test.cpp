// rondo: parameters, programs, chunk, loop engine, phase vocoder and file
// loading, over both builds where the behaviour is shared.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "effects/rondo/rondo.h"
#include "effects/rondo/rondo_math.h"
#include "engine/processor.h"
#include "host/plugin.h"
#include "host/render.h"
#include "soundfile/soundfile.h"
#include "tests/rondo/testaccess.h"
#include "tests/rondo/soundfiles.h"
#include "tests/support/eithermode.h"
#include "tests/support/lockstep.h"
#include "tests/support/noise.h"
#include "tests/support/rtcheck.h"
#include "tests/support/widefiles.h"

using namespace rondofx;

namespace {

using Build = rondo::Build;
constexpr float kRate = 44100.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The host's transport for the tempo lock, answered through audioMasterGetTime.
struct FakeHost {
    VstTimeInfo time{};
    bool giveTime = true;
    int inputs = 2, outputs = 2;  // pins reported connected
    VstIntPtr timeRequest = -1;   // the mask of the last time request
};
FakeHost gHost;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float) {
    if (opcode == audioMasterGetTime) {
        gHost.timeRequest = value;
        return gHost.giveTime ? reinterpret_cast<VstIntPtr>(&gHost.time) : 0;
    }
    if (opcode == audioMasterPinConnected) return index < (value == 0 ? gHost.inputs : gHost.outputs) ? 0 : 1;
    return 0;
}

// An effect of one build with every layer silent and parameters at hand.
struct Fx : rondo {
    explicit Fx(Build b) : rondo(hostCallback, b) { setSampleRate(kRate); }
    int idx(int p) const { return p + indexBase(); }
    void set(int p, float v) { setParameter(idx(p), v); }
    float get(int p) { return getParameter(idx(p)); }
    std::string display(int p) {
        char text[kTextScratch] = {};
        getParameterDisplay(idx(p), text);
        return text;
    }
    std::string name(int p) {
        char text[kTextScratch] = "keep";
        getParameterName(idx(p), text);
        return text;
    }
    std::string programName(int index) {
        char text[kTextScratch] = {};
        EXPECT_TRUE(getProgramNameIndexed(0, index, text));
        return text;
    }
    void selectLayer(int k) { set(kLayer, float(k) * 0.25f); }
    // A block of no frames: the audio thread's block boundary, where loads
    // handed over take their layers.
    void land() { processReplacing(nullptr, nullptr, 0); }
    // Waits for the loader thread to read every file position asked for, then
    // lands what it read.
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (movesPending() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(movesPending());
        land();
    }
    // Runs stereo blocks; returns the two outputs.
    void run(const std::vector<float>& left, const std::vector<float>& right, std::vector<float>* outL,
             std::vector<float>* outR, int block = 512) {
        outL->assign(left.size(), 0.0f);
        outR->assign(left.size(), 0.0f);
        for (size_t pos = 0; pos < left.size(); pos += size_t(block)) {
            const int n = int(std::min(left.size() - pos, size_t(block)));
            float* ins[2] = {const_cast<float*>(left.data()) + pos, const_cast<float*>(right.data()) + pos};
            float* outs[2] = {outL->data() + pos, outR->data() + pos};
            processReplacing(ins, outs, n);
        }
    }
    void runSilence(size_t frames, int block = 512) {
        std::vector<float> in(frames, 0.0f), a, b;
        run(in, in, &a, &b, block);
    }
    void midi(unsigned char s, unsigned char d1, unsigned char d2) {
        VstMidiEvent ev{};
        ev.type = kVstMidiType;
        ev.byteSize = sizeof(ev);
        ev.midiData[0] = char(s);
        ev.midiData[1] = char(d1);
        ev.midiData[2] = char(d2);
        VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&ev);
        processEvents(&list);
    }
};

class Both : public ::testing::TestWithParam<Build> {
protected:
    void SetUp() override {
        gHost = FakeHost{};
        gHost.time.tempo = 120.0;
        gHost.time.timeSigNumerator = 4;
        gHost.time.flags = kVstTempoValid;
    }
};

std::string buildName(const ::testing::TestParamInfo<Build>& info) { return info.param == Build::Vst ? "vst" : "rtas"; }

// Magnitude of the DFT of v[from, from + n) at a frequency, Hann-windowed.
double magnitudeAt(const std::vector<float>& v, size_t from, int n, double freq) {
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
        const double a = 2 * M_PI * freq * i / kRate;
        re += w * v[from + size_t(i)] * std::cos(a);
        im -= w * v[from + size_t(i)] * std::sin(a);
    }
    return std::hypot(re, im);
}

// ---- parameters ------------------------------------------------------------------------

TEST_P(Both, DisplayTable) {
    struct Case { int p; float v; const char* text; };
    const Case cases[] = {
        {rondo::kStretch, 0.25f, "3.20"},  {rondo::kStretch, 0.0f, "1.00"},   {rondo::kStretch, 1.0f, "128.00"},
        {rondo::kBands, 0.0f, "8"},        {rondo::kBands, 0.75f, "1024"},    {rondo::kBands, 1.0f, "8192"},
        {rondo::kAttack, 0.0f, "0.01"},    {rondo::kRelease, 1.0f, "5.00"},   {rondo::kBpm, 0.5f, "120.0"},
        {rondo::kBpm, 0.0f, "30.0"},       {rondo::kBpm, 1.0f, "480.0"},      {rondo::kLayer, 0.5f, "2.0"},
        {rondo::kBpmLock, 0.5f, "on"},     {rondo::kBpmLock, 0.49f, "off"},   {rondo::kTransport1, 0.2f, "stop"},
        {rondo::kTransport1 + 1, 0.25f, "play"}, {rondo::kTransport1 + 2, 0.5f, "record"},
        {rondo::kTransport1 + 3, 0.75f, "play/rec"}, {rondo::kShift, 0.5f, "0"},  {rondo::kShift, 1.0f, "36"},
        {rondo::kShift, 0.0f, "-36"},      {rondo::kShift, 0.55f, "3"},        {rondo::kStart, 0.123f, "12.3"},
        {rondo::kEnd, 1.0f, "100.0"},      {rondo::kGain, 0.0f, "-60.0"},      {rondo::kGain, 1.0f, "0.0"},
        {rondo::kFilePos, 0.5f, "50.0"},   {rondo::kUseFile, 0.5f, "on"},      {rondo::kUseFile, kNaN, "off"},
        {rondo::kBands, 1e30f, "8192"},    {rondo::kGain, -3.0f, "-60.0"},
    };
    for (const Case& c : cases) {
        Fx fx(GetParam());
        fx.set(rondo::kBands, 0.75f);
        fx.set(c.p, c.v);
        EXPECT_EQ(fx.display(c.p), c.text) << "parameter " << c.p << " value " << c.v;
    }
}

TEST_P(Both, NamesLabelsLayerAddressingAndIndexBase) {
    Fx fx(GetParam());
    const int base = fx.indexBase();
    EXPECT_EQ(fx.getAeffect()->numParams, base == 2 ? 20 : 18);
    EXPECT_EQ(fx.getAeffect()->uniqueID, base == 2 ? fourCC('+', 'r', 'n', 'd') : fourCC('+', 'r', 'n', 'x'));
    EXPECT_EQ(fx.name(rondo::kStretch), "stretch");
    EXPECT_EQ(fx.name(rondo::kTransport1 + 2), "transport 3");
    struct Case { float layer; const char* name; };
    for (const Case& c : {Case{0.24f, "shift 1"}, Case{0.25f, "shift 2"}, Case{0.99f, "shift 4"}, Case{1.0f, "shift 4"},
                          Case{3.75f, "shift 4"}, Case{-1.0f, "shift 1"}, Case{kNaN, "shift 1"}}) {
        fx.set(rondo::kLayer, c.layer);
        EXPECT_EQ(fx.name(rondo::kShift), c.name) << c.layer;
    }
    // Per-layer values address the selected layer only.
    fx.selectLayer(2);
    fx.set(rondo::kGain, 0.3f);
    fx.selectLayer(1);
    EXPECT_EQ(fx.get(rondo::kGain), 1.0f);
    fx.selectLayer(2);
    EXPECT_EQ(fx.get(rondo::kGain), 0.3f);
    EXPECT_EQ(fx.programs[0].gain[2], 0.3f);
    // The indices outside the table: no name, no display, value 0, nothing stored.
    for (int bad : {base - 1, base + 17, base + 18, 1000}) {
        char text[kTextScratch] = "keep";
        fx.getParameterName(bad, text);
        fx.getParameterDisplay(bad, text);
        EXPECT_STREQ(text, "keep") << bad;
        fx.setParameter(bad, 0.7f);
        EXPECT_EQ(fx.getParameter(bad), 0.0f) << bad;
    }
    char label[kTextScratch] = "keep";
    fx.getParameterLabel(fx.idx(rondo::kShift), label);
    EXPECT_STREQ(label, "st");
    fx.getParameterLabel(fx.idx(rondo::kAttack), label);
    EXPECT_STREQ(label, "s");
    fx.getParameterLabel(fx.idx(rondo::kTag), label);
    EXPECT_STREQ(label, "");
    // Values outside 0..1 are stored but read back limited.
    fx.set(rondo::kStretch, 5.0f);
    EXPECT_EQ(fx.get(rondo::kStretch), 1.0f);
    fx.set(rondo::kStretch, kNaN);
    EXPECT_EQ(fx.get(rondo::kStretch), 0.0f);
}

TEST_P(Both, TransportAndUsefileInteract) {
    Fx fx(GetParam());
    fx.selectLayer(1);
    fx.set(rondo::kUseFile, 1.0f);
    fx.set(rondo::kTransport1 + 1, 0.6f);  // record: turns the live usefile off
    EXPECT_EQ(fx.usefile[1], 0.0f);
    EXPECT_EQ(fx.programs[0].usefile[1], 1.0f);
    EXPECT_EQ(fx.recording[1], 1.0f);
    EXPECT_EQ(fx.playing[1], 0.0f);
    fx.set(rondo::kTransport1 + 1, 0.8f);  // play/rec
    fx.set(rondo::kUseFile, 0.9f);          // switching usefile on stops the recording, keeps play
    EXPECT_EQ(fx.recording[1], 0.0f);
    EXPECT_EQ(fx.transport[1], 0.25f);
    fx.set(rondo::kTransport1 + 1, 0.5f);
    fx.set(rondo::kUseFile, 1.0f);
    EXPECT_EQ(fx.transport[1], 0.0f);
    EXPECT_EQ(fx.programs[0].transport[1], 0.5f);
}

// ---- programs and chunk --------------------------------------------------------------------

TEST_P(Both, ProgramsNamesAndSelection) {
    Fx fx(GetParam());
    EXPECT_EQ(fx.programName(0), "Garageband Loops Demo 1");
    EXPECT_EQ(fx.programName(1), "Garageband Loops Demo 2");
    char init[] = "Init";
    fx.setProgram(1);
    fx.setProgramName(init);
    EXPECT_EQ(fx.programName(1), "Init 2");
    char name[kTextScratch];
    fx.getProgramName(name);
    EXPECT_STREQ(name, "Init 2");
    char other[] = "Init ";
    fx.setProgramName(other);
    EXPECT_EQ(fx.programName(1), "Init ");
    char text[kTextScratch] = "keep";
    EXPECT_FALSE(fx.getProgramNameIndexed(0, 2, text));
    EXPECT_FALSE(fx.getProgramNameIndexed(0, -1, text));
    fx.setProgram(5);
    fx.setProgram(-1);
    EXPECT_EQ(fx.getProgram(), 1);
    // Program 1: every transport at play, stretch 0.15, layer 1 selected, tempo lock on.
    EXPECT_EQ(fx.transport[3], 0.25f);
    EXPECT_EQ(fx.playing[3], 1.0f);
    EXPECT_EQ(fx.stretch, 0.15f);
    EXPECT_EQ(fx.currentLayer(), 0);
    EXPECT_EQ(fx.bpmlock, 1.0f);
    EXPECT_EQ(fx.shift[3], 0.7f);
    EXPECT_EQ(fx.layers[3].note, 60 + 14);
    // Factory string fields are zero-filled past their text.
    const rondoprogram& r = fx.programs[0];
    const size_t used = std::strlen(r.filePath[2]);
    for (size_t i = used; i < sizeof(r.filePath[2]); ++i) ASSERT_EQ(r.filePath[2][i], 0) << i;
    for (size_t i = std::strlen(r.name); i < sizeof(r.name); ++i) ASSERT_EQ(r.name[i], 0) << i;
    // A program's tempo is the one its loops count from: selecting it makes no
    // stretch correction.
    fx.programs[0].bpm = 0.75f;
    fx.programs[0].bpmlock = 0.0f;
    fx.setProgram(0);
    fx.runSilence(512);
    EXPECT_EQ(fx.lastBpm, 0.75f);
    EXPECT_EQ(fx.stretch, 0.25f);
}

TEST_P(Both, ChunksRoundTrip) {
    Fx a(GetParam());
    a.setProgram(1);
    a.set(rondo::kStretch, 0.4f);
    a.selectLayer(3);
    a.set(rondo::kEnd, 0.9f);
    char name[] = "my take";
    a.setProgramName(name);
    void* data = nullptr;
    const VstInt32 presetSize = a.getChunk(&data, true);
    ASSERT_EQ(presetSize, 4260);
    const std::vector<char> preset(static_cast<char*>(data), static_cast<char*>(data) + presetSize);
    const VstInt32 bankSize = a.getChunk(&data, false);
    ASSERT_EQ(bankSize, 8520);
    const std::vector<char> bank(static_cast<char*>(data), static_cast<char*>(data) + bankSize);

    Fx b(GetParam());
    std::vector<char> copy = bank;
    b.setProgram(1);
    EXPECT_EQ(b.setChunk(copy.data(), VstInt32(copy.size()), false), 8520);
    EXPECT_EQ(b.getProgram(), 0);  // a bank selects program 0
    ASSERT_EQ(b.getChunk(&data, false), 8520);
    EXPECT_EQ(std::memcmp(data, bank.data(), bank.size()), 0);
    EXPECT_EQ(b.programName(1), "my take");

    Fx c(GetParam());
    c.setProgram(1);
    copy = preset;
    EXPECT_EQ(c.setChunk(copy.data(), VstInt32(copy.size()), true), 4260);
    EXPECT_EQ(c.getProgram(), 1);  // a preset keeps the current program
    ASSERT_EQ(c.getChunk(&data, true), 4260);
    EXPECT_EQ(std::memcmp(data, preset.data(), preset.size()), 0);
    EXPECT_EQ(c.stretch, 0.4f);
    c.selectLayer(3);
    EXPECT_EQ(c.get(rondo::kEnd), 0.9f);
}

TEST_P(Both, HostileChunks) {
    const std::vector<char> reference = [&] {
        Fx fx(GetParam());
        void* data = nullptr;
        const VstInt32 n = fx.getChunk(&data, false);
        return std::vector<char>(static_cast<char*>(data), static_cast<char*>(data) + n);
    }();
    // Too short: refused, nothing changed.
    for (bool preset : {true, false})
        for (size_t size : {size_t(0), size_t(23), size_t(4259), size_t(8519)}) {
            if (preset && size > 4259) continue;
            Fx fx(GetParam());
            std::vector<char> junk(size + 1, 'j');
            EXPECT_EQ(fx.setChunk(junk.data(), VstInt32(size), preset), 0) << size;
            void* data = nullptr;
            ASSERT_EQ(fx.getChunk(&data, false), 8520);
            EXPECT_EQ(std::memcmp(data, reference.data(), reference.size()), 0) << "changed by " << size;
        }
    // Full string fields, NaN and values far outside 0..1: taken, strings
    // terminated, processing stays finite.
    for (bool preset : {true, false}) {
        Fx fx(GetParam());
        std::vector<char> chunk(preset ? 4260 : 8520, 'x');
        const float values[] = {kNaN, 1e30f, -1e30f, INFINITY, -INFINITY, 2.0f, -1.0f};
        for (size_t r = 0; r < chunk.size() / 4260; ++r)
            for (int f = 0; f < 35; ++f)
                std::memcpy(chunk.data() + r * 4260 + 4 * size_t(f), &values[f % std::size(values)], 4);
        EXPECT_EQ(fx.setChunk(chunk.data(), VstInt32(chunk.size()), preset), preset ? 4260 : 8520);
        for (int p = 0; p < rondo::kNumPrograms; ++p) {
            const rondoprogram& r = fx.programs[p];
            for (const auto& path : r.filePath) EXPECT_EQ(path[1023], 0);
            EXPECT_EQ(r.name[23], 0);
            EXPECT_EQ(std::strlen(r.name), 23u);
        }
        char name[kTextScratch];
        fx.getProgramName(name);
        EXPECT_EQ(std::strlen(name), 23u);
        for (int p = 0; p < rondo::kTag; ++p) {
            const float v = fx.get(p);
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << p;
            (void)fx.display(p);
        }
        const std::vector<float> in = testsignals::noise(30000, 4);
        std::vector<float> l, r;
        fx.set(rondo::kBands, 0.6f);
        fx.run(in, in, &l, &r, 1000);
        for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
    }
    // A larger preset takes its name from its last 24 bytes.
    Fx fx(GetParam());
    std::vector<char> big(reference.begin(), reference.begin() + 4260);
    big.resize(5000, 0);
    std::strcpy(big.data() + 5000 - 24, "tail name");
    EXPECT_EQ(fx.setChunk(big.data(), VstInt32(big.size()), true), 4260);
    EXPECT_EQ(fx.programName(0), "tail name");
}

// ---- engine --------------------------------------------------------------------------------

// The input as the dry path of the bypass gives it: delayed by the delay the host is told.
std::vector<float> delayedBy(const std::vector<float>& v, size_t delay) {
    std::vector<float> out(v.size(), 0.0f);
    for (size_t i = delay; i < v.size(); ++i) out[i] = v[i - delay];
    return out;
}

// Bypassed, each output is its own channel's input at the delay told (in every
// channel mode); the engine's clock runs on underneath.
TEST_P(Both, ChannelModesAndBypass) {
    const std::vector<float> left = testsignals::noise(4096, 1), right = testsignals::noise(4096, 2);
    const size_t d = rondo::kToldDelay;
    float* ins[2] = {const_cast<float*>(left.data()), const_cast<float*>(right.data())};
    // Blocks of 500 of the input through the given outputs (null: not connected).
    auto runInto = [&](Fx& fx, float* out0, float* out1) {
        for (size_t pos = 0; pos < left.size(); pos += 500) {
            const int n = int(std::min<size_t>(500, left.size() - pos));
            float* in[2] = {ins[0] + pos, ins[1] + pos};
            float* outs[2] = {out0 + pos, out1 ? out1 + pos : nullptr};
            fx.processReplacing(in, outs, n);
        }
    };
    {
        Fx fx(GetParam());
        fx.setBypass(true);
        std::vector<float> l, r;
        fx.run(left, right, &l, &r, 500);
        EXPECT_EQ(l, delayedBy(left, d));
        EXPECT_EQ(r, delayedBy(right, d));
        EXPECT_EQ(fx.totalSamples, int64_t(left.size()));  // the clock runs underneath
    }
    {
        // One output: the block runs mono.
        Fx fx(GetParam());
        fx.setBypass(true);
        std::vector<float> out(left.size(), 7.0f);
        runInto(fx, out.data(), nullptr);
        EXPECT_EQ(out, delayedBy(left, d));
    }
    {
        // Mono source to both outputs: the host reports one input and two
        // outputs (VST/AU build), or the RTAS process set mode 2.
        Fx fx(GetParam());
        gHost.inputs = 1;
        if (GetParam() == Build::Rtas) {
            fx.arrangementSet = true;
            fx.channelMode = 2;
        }
        fx.setBypass(true);
        std::vector<float> l, r;
        fx.run(left, right, &l, &r, 500);
        EXPECT_EQ(l, delayedBy(left, d));
        EXPECT_EQ(r, delayedBy(left, d));
        fx.setBypass(false);
        std::copy(left.begin(), left.end(), fx.layers[0].bufferL);
        std::copy(right.begin(), right.end(), fx.layers[0].bufferR);
        fx.set(rondo::kStart, 0.0f);
        fx.set(rondo::kEnd, 0.005f);
        fx.set(rondo::kTransport1, 0.25f);
        const std::vector<float> longer = testsignals::noise(20000, 3);
        fx.run(longer, longer, &l, &r);
        EXPECT_EQ(l, r);
        EXPECT_GT(*std::max_element(l.begin(), l.end()), 0.01f);
    }
    // Neither a second input nor a second output connected: mono, output 2 untouched.
    if (GetParam() == Build::Vst) {
        Fx fx(GetParam());
        gHost.inputs = 1;
        gHost.outputs = 1;
        fx.setBypass(true);
        std::vector<float> l(left.size()), r(left.size(), 3.0f);
        runInto(fx, l.data(), r.data());
        EXPECT_EQ(fx.channelMode, 0);
        EXPECT_EQ(l, delayedBy(left, d));
        EXPECT_EQ(r, std::vector<float>(left.size(), 3.0f));
    }
}

// The values the first block once took as already applied (attack and
// release 0.01, stretch 0.1, bands 0, shift 0.51, start 0.01, end 0.11, gain
// 0.751) are applied like any other, at construction as after a resume: the
// stretch factor is 10^0.2 and the stretch parameter keeps its value.
TEST_P(Both, OldMarkerValuesAreApplied) {
    for (bool resumed : {false, true}) {
        SCOPED_TRACE(resumed);
        Fx fx(GetParam());
        fx.set(rondo::kBpmLock, 0.0f);  // the effect's own tempo: no rescaling
        if (resumed) {
            fx.runSilence(3000);
            fx.suspend();
            fx.resume();
        }
        fx.set(rondo::kAttack, 0.01f);
        fx.set(rondo::kRelease, 0.01f);
        fx.set(rondo::kStretch, 0.1f);
        fx.set(rondo::kBands, 0.0f);
        fx.selectLayer(1);
        fx.set(rondo::kShift, 0.51f);
        fx.set(rondo::kStart, 0.01f);
        fx.set(rondo::kEnd, 0.11f);
        fx.set(rondo::kGain, 0.751f);
        fx.runSilence(64);
        EXPECT_EQ(fx.attackTime, (0.999f * 0.01f + 0.001f) * 5.0f);  // 55 ms, not the constructed 1 ms
        EXPECT_EQ(fx.releaseTime, (0.999f * 0.01f + 0.001f) * 5.0f);
        EXPECT_EQ(fx.stretchFactor, float(std::pow(10.0, 0.2)));
        EXPECT_EQ(fx.get(rondo::kStretch), 0.1f);
        EXPECT_EQ(fx.fftSize, 16);
        EXPECT_EQ(fx.hopSize, 2);
        const looplayer& l = fx.layers[1];
        EXPECT_EQ(l.note, rondo::semitonesFor(0.51f) + 60);
        EXPECT_EQ(l.startSample, int32_t(0.01f * float(looplayer::kLength - 1)));
        EXPECT_EQ(l.endSample, int32_t(0.11f * float(looplayer::kLength - 1)));
        EXPECT_EQ(l.gainFactor, float(std::pow(10.0, double(1.0f - 0.751f) * -4.8)));
    }
}

// A size reached two ways, opened at it or moved there from another: the
// engine's hop is the layers' synthesis hop (N/8) and the windows are the
// same, bit for bit.
TEST_P(Both, SizeReachedTwoWaysHasOneHopAndOneWindow) {
    Fx opened(GetParam()), moved(GetParam());
    opened.set(rondo::kBands, 0.65f);  // 1024 points, the size the engine is built with
    opened.runSilence(3000);
    moved.runSilence(3000);
    moved.set(rondo::kBands, 0.65f);
    moved.runSilence(3000);
    for (const Fx* fx : {&opened, &moved}) {
        EXPECT_EQ(fx->fftSize, 1024);
        EXPECT_EQ(fx->hopSize, 128);
        EXPECT_EQ(fx->synthesisHop, 128);
    }
    EXPECT_EQ(std::memcmp(opened.synthesisWindow, moved.synthesisWindow, sizeof(float) * 1024), 0);
}

// A host suspends and resumes the effect when it stops, relocates or changes
// the rate. The layers keep their samples (recorded or loaded: the user's) and
// the settings stay; everything the processing built up goes. After the
// resume the effect renders exactly as a new instance given the same samples
// and settings: the loops start from their beginning with their attack, the
// bar clock from 0, the armed recording at its next bar line, no bend held,
// nothing of the dry path. The RTAS build, whose adapter never resumes, starts
// clean at a block with a new rate. The same instance run on without the
// restart sounds different, so what the restart drops was audible.
TEST_P(Both, AfterAResumeItRendersAsANewInstanceWithTheSameSamples) {
    struct Case {
        const char* name;
        float rate;   // after the restart
        bool resume;  // false: the rate changes between blocks, no suspend or resume
        bool bypassed;
    };
    const Case cases[] = {{"resume", kRate, true, false},
                          {"resume at a new rate", 48000.0f, true, false},
                          {"bypassed across a resume", kRate, true, true},
                          {"a new rate between blocks", 48000.0f, false, false}};
    // Layers 1 and 2 play loops of noise, stretched and shifted; layer 3
    // records from the bar line at 2 s (120 bpm, 4/4), still at it 1 s later.
    const std::vector<float> material = testsignals::noise(120000, 81);
    auto setUp = [&](Fx& fx) {
        fx.set(rondo::kBpmLock, 0.0f);  // the effect's own clock
        fx.set(rondo::kBands, 0.7f);    // 2048 points
        fx.set(rondo::kStretch, 0.3f);
        fx.set(rondo::kAttack, 0.02f);
        fx.set(rondo::kRelease, 0.05f);
        for (int k = 0; k < 2; ++k) {
            fx.selectLayer(k);
            fx.set(rondo::kStart, 0.0f);
            fx.set(rondo::kEnd, k == 0 ? 0.1f : 0.2f);
            fx.set(rondo::kShift, k == 0 ? 0.5f : 0.5f + 5.0f / 72.0f);
            fx.set(rondo::kGain, 1.0f);
            fx.set(rondo::kTransport1 + k, 0.25f);  // play
        }
        fx.set(rondo::kTransport1 + 2, 0.5f);  // record
    };
    const std::vector<float> beforeL = testsignals::noise(3 * 44100, 82), beforeR = testsignals::noise(3 * 44100, 83);
    const std::vector<float> afterL = testsignals::noise(44100, 84), afterR = testsignals::noise(44100, 85);
    for (const Case& c : cases) {
        if (!c.resume && GetParam() == Build::Vst) continue;  // a VST host resumes after a rate change
        SCOPED_TRACE(c.name);
        Fx used(GetParam());
        for (int k = 0; k < 2; ++k) {
            for (size_t i = 0; i < material.size(); ++i) {
                used.layers[k].bufferL[i] = 0.25f * material[i];
                used.layers[k].bufferR[i] = 0.25f * material[(i + 999 * size_t(k + 1)) % material.size()];
            }
        }
        setUp(used);
        used.resume();
        used.setBypass(c.bypassed);
        std::vector<float> l, r;
        used.run(beforeL, beforeR, &l, &r, 500);
        used.midi(0x91, 67, 100);  // layer 2 to G4: its live shift follows the note
        used.midi(0xE0, 0, 0x60);  // a bend up
        used.run(std::vector<float>(4000, 0.1f), std::vector<float>(4000, -0.1f), &l, &r, 500);
        ASSERT_EQ(used.layers[2].capturing, 1) << "the recording is under way";
        if (c.resume) used.suspend();
        used.setSampleRate(c.rate);
        if (c.resume) used.resume();

        // A new instance with the same samples and the settings the used one holds now.
        Fx fresh(GetParam());
        fresh.setSampleRate(c.rate);
        setUp(fresh);
        for (int k = 0; k < rondo::kLayers; ++k) {
            std::copy(used.layers[k].bufferL, used.layers[k].bufferL + looplayer::kLength, fresh.layers[k].bufferL);
            std::copy(used.layers[k].bufferR, used.layers[k].bufferR + looplayer::kLength, fresh.layers[k].bufferR);
            fresh.selectLayer(k);
            fresh.set(rondo::kShift, used.shift[k]);
            fresh.set(rondo::kTransport1 + k, used.transport[k]);
        }
        if (c.resume) fresh.resume();
        fresh.setBypass(c.bypassed);

        std::vector<float> outL, outR, expectL, expectR;
        used.run(afterL, afterR, &outL, &outR, 500);
        fresh.run(afterL, afterR, &expectL, &expectR, 500);
        EXPECT_EQ(outL, expectL);
        EXPECT_EQ(outR, expectR);
        EXPECT_EQ(used.layers[2].capturing, fresh.layers[2].capturing);
        double energy = 0;
        for (float x : outL) energy += double(x) * x;
        EXPECT_GT(energy, 1.0);
        if (c.rate == kRate && c.resume) {
            // The used instance before the resume, run on without it.
            Fx goneOn(GetParam());
            for (int k = 0; k < rondo::kLayers; ++k) {
                std::copy(used.layers[k].bufferL, used.layers[k].bufferL + looplayer::kLength, goneOn.layers[k].bufferL);
                std::copy(used.layers[k].bufferR, used.layers[k].bufferR + looplayer::kLength, goneOn.layers[k].bufferR);
            }
            setUp(goneOn);
            goneOn.setBypass(c.bypassed);
            goneOn.run(beforeL, beforeR, &l, &r, 500);
            goneOn.midi(0x91, 67, 100);
            goneOn.midi(0xE0, 0, 0x60);
            goneOn.run(std::vector<float>(4000, 0.1f), std::vector<float>(4000, -0.1f), &l, &r, 500);
            std::vector<float> onL, onR;
            goneOn.run(afterL, afterR, &onL, &onR, 500);
            EXPECT_NE(onL, outL);
            EXPECT_NE(onR, outR);
        }
    }
}

TEST_P(Both, BarLineCaptureAt120IsFiveBarsBitExact) {
    Fx fx(GetParam());
    fx.set(rondo::kBpmLock, 0.0f);  // the effect's own clock at 120 bpm, 4/4
    fx.set(rondo::kTransport1 + 2, 0.5f);  // layer 3 records
    const size_t total = 600000;
    const std::vector<float> left = testsignals::noise(total, 11), right = testsignals::noise(total, 12);
    std::vector<float> l, r;
    fx.run(left, right, &l, &r, 500);
    const looplayer& layer = fx.layers[2];
    // A bar is 88200 samples; int(524288 / 88200) = 5 bars fit.
    EXPECT_EQ(layer.captureBars, 5);
    EXPECT_NEAR(layer.captureLength, 441000, 1);
    EXPECT_EQ(fx.lastRecording[2], 0.0f);
    EXPECT_EQ(fx.transport[2], 0.0f);  // "record" ends as "stop"
    EXPECT_EQ(fx.overviewChanged, 1);
    // The capture starts on the first bar line: find where, within a sample.
    size_t startAt = 0;
    for (size_t s = 88199; s <= 88201; ++s)
        if (layer.bufferL[0] == left[s]) startAt = s;
    ASSERT_NE(startAt, 0u);
    const size_t captured = size_t(layer.captureLength) + 1;
    for (size_t i = 0; i < captured; ++i) {
        ASSERT_EQ(layer.bufferL[i], left[startAt + i]) << i;
        ASSERT_EQ(layer.bufferR[i], right[startAt + i]) << i;
    }
    EXPECT_EQ(layer.bufferL[captured], 0.0f);
    // The overview holds the peak of each fortieth.
    float peak = 0.0f;
    for (size_t i = 0; i < 13107; ++i) peak = std::max(peak, std::fabs((layer.bufferL[i] + layer.bufferR[i]) * 0.5f));
    EXPECT_EQ(layer.overview[0], peak);
    EXPECT_EQ(layer.overview[39], 0.0f);
}

TEST_P(Both, NonFiniteInputIsRecordedAsSilence) {
    Fx fx(GetParam());
    fx.set(rondo::kBpmLock, 0.0f);
    fx.set(rondo::kTransport1, 0.75f);  // play/rec
    std::vector<float> in = testsignals::noise(200000, 5);
    for (size_t i = 0; i < in.size(); i += 7) in[i] = i % 2 ? kNaN : INFINITY;
    std::vector<float> l, r;
    fx.run(in, in, &l, &r);
    int zeros = 0;
    for (int i = 0; i < 100000; ++i) {
        ASSERT_TRUE(std::isfinite(fx.layers[0].bufferL[i])) << i;
        zeros += fx.layers[0].bufferL[i] == 0.0f;
    }
    EXPECT_GT(zeros, 10000);
    for (float v : l) ASSERT_TRUE(std::isfinite(v));
}

TEST_P(Both, TempoLockFollowsTheHostAndKeepsTheLastValidTempo) {
    Fx fx(GetParam());
    fx.set(rondo::kBpmLock, 1.0f);
    gHost.time.flags = kVstTempoValid | kVstTimeSigValid;
    auto runWithTempo = [&](double bpm, int numerator) {
        gHost.time.tempo = bpm;
        gHost.time.timeSigNumerator = numerator;
        fx.hostTempo = float(bpm);
        fx.runSilence(512);
    };
    runWithTempo(240.0, 3);
    EXPECT_NEAR(fx.get(rondo::kBpm), 0.75f, 1e-6);  // 240 bpm is three quarters of the range
    EXPECT_NEAR(fx.beatsPerSecond, 4.0f, 1e-5);
    if (GetParam() == Build::Vst) {
        EXPECT_EQ(fx.beatsPerBar, 3.0f);
    }
    for (double bad : {0.0, -120.0, double(kNaN), double(INFINITY)}) {
        runWithTempo(bad, 0);
        EXPECT_NEAR(fx.beatsPerSecond, 4.0f, 1e-5) << bad;
        EXPECT_EQ(fx.beatsPerBar, GetParam() == Build::Vst ? 3.0f : 4.0f);
    }
    fx.set(rondo::kBpmLock, 0.99f);  // shows "on" but does not lock
    runWithTempo(60.0, 4);
    EXPECT_NEAR(fx.beatsPerSecond, 4.0f, 1e-5);
}

// The VST/AU build asks for the tempo, the position in quarters and the time
// signature, and takes each only where the answer marks it valid: hosts that
// fill only what a request asks for leave the rest zero. Without a position
// it works one out from the sample position at the host's tempo; without a
// time signature it keeps 4/4. The unmarked fields here hold values that
// would show if they were read.
TEST(RondoTimeInfo, EachFieldCountsOnlyWhereTheAnswerMarksIt) {
    struct Case {
        const char* what;
        VstInt32 flags;
        double tempo, ppq, samplePos;
        int numerator;
        float beatsPerSecond, position, beatsPerBar;
    };
    constexpr VstInt32 kTempo = kVstTempoValid, kPpq = kVstPpqPosValid, kSig = kVstTimeSigValid;
    const Case cases[] = {
        {"everything", kTempo | kPpq | kSig, 90.0, 10.25, 1000.0, 3, 1.5f, 10.25f, 3.0f},
        {"tempo only: position from the sample position", kTempo, 90.0, 77.0, 176400.0, 7, 1.5f, 6.0f, 4.0f},
        {"position and signature, no tempo", kPpq | kSig, 300.0, 5.5, 176400.0, 5, 2.0f, 5.5f, 5.0f},
        {"nothing marked: the effect's own clock", 0, 90.0, 3.0, 176400.0, 7, 2.0f, 0.0f, 4.0f},
    };
    for (const Case& c : cases) {
        gHost = FakeHost{};
        gHost.time.flags = c.flags;
        gHost.time.tempo = c.tempo;
        gHost.time.ppqPos = c.ppq;
        gHost.time.samplePos = c.samplePos;
        gHost.time.sampleRate = kRate;
        gHost.time.timeSigNumerator = c.numerator;
        Fx fx(Build::Vst);
        fx.set(rondo::kBpmLock, 1.0f);
        fx.runSilence(512);
        EXPECT_EQ(gHost.timeRequest, kTempo | kPpq | kSig) << c.what;
        EXPECT_NEAR(fx.beatsPerSecond, c.beatsPerSecond, 1e-6) << c.what;
        // The position taken at the block's start; the block then moved it on.
        EXPECT_NEAR(fx.beatPosition - 512.0f * fx.beatsPerSample, c.position, 1e-5) << c.what;
        EXPECT_EQ(fx.beatsPerBar, c.beatsPerBar) << c.what;
    }
}

TEST_P(Both, TempoChangeKeepsLoopLengthInBeats) {
    Fx fx(GetParam());
    fx.set(rondo::kBpmLock, 0.0f);
    fx.set(rondo::kStretch, 0.5f);  // factor 10
    fx.runSilence(512);
    fx.set(rondo::kBpm, 0.75f);  // twice the tempo: half the stretch
    fx.runSilence(512);
    EXPECT_NEAR(fx.stretchFactor, 5.0f, 1e-4);
    EXPECT_NEAR(fx.stretch, 0.5 * std::log10(5.0), 1e-6);
    EXPECT_EQ(fx.programs[0].stretch, fx.stretch);
    fx.set(rondo::kStretch, 0.0f);
    fx.runSilence(512);
    fx.set(rondo::kBpm, 1.0f);  // twice again, from factor 1: not below 1
    fx.runSilence(512);
    EXPECT_EQ(fx.stretchFactor, 1.0f);
    EXPECT_EQ(fx.stretch, 0.0f);
    EXPECT_EQ(fx.analysisHop, fx.synthesisHop);
}

// Fills layer k's whole buffer with a sine and plays the region 0..0.5.
void playSine(Fx& fx, int k, double freq, float shiftValue) {
    for (int i = 0; i < looplayer::kLength; ++i) {
        fx.layers[k].bufferL[i] = float(0.5 * std::sin(2 * M_PI * freq * i / kRate));
        fx.layers[k].bufferR[i] = fx.layers[k].bufferL[i];
    }
    fx.set(rondo::kBpmLock, 0.0f);
    fx.set(rondo::kStretch, 0.0f);
    fx.set(rondo::kAttack, 0.0f);
    fx.selectLayer(k);
    fx.set(rondo::kStart, 0.0f);
    fx.set(rondo::kEnd, 0.5f);
    fx.set(rondo::kGain, 1.0f);
    fx.set(rondo::kShift, shiftValue);
    fx.set(rondo::kTransport1 + k, 0.25f);
}

TEST_P(Both, SineKeepsItsFrequencyAtShiftZeroAndDoublesAtTwelve) {
    const double freq = 689.0625;  // bin 32 of 2048 points at 44.1 kHz
    struct Case { float shift; double expect; };
    for (const Case& c : {Case{0.5f, freq}, Case{0.5f + 12.0f / 72.0f, 2 * freq}, Case{0.5f - 12.0f / 72.0f, freq / 2}}) {
        Fx fx(GetParam());
        playSine(fx, 1, freq, c.shift);
        std::vector<float> l, r;
        const std::vector<float> silence(44100, 0.0f);
        fx.run(silence, silence, &l, &r);
        // Magnitudes at the expected frequency and at the others of the table.
        const double at = magnitudeAt(l, 30000, 8192, c.expect);
        for (double other : {freq / 2, freq, 2 * freq}) {
            if (other != c.expect) {
                EXPECT_LT(magnitudeAt(l, 30000, 8192, other), 0.05 * at) << c.shift << " " << other;
            }
        }
        EXPECT_GT(at, 100.0) << c.shift;
        EXPECT_EQ(l, r);
    }
}

TEST_P(Both, EveryMidiNotePlaysItsSemitoneAndItsNoteOffStopsIt) {
    Fx fx(GetParam());
    fx.runSilence(512);
    for (int ch = 0; ch < 4; ++ch)
        for (int note = 0; note < 128; ++note) {
            fx.midi(static_cast<unsigned char>(0x90 | ch), static_cast<unsigned char>(note), 100);
            fx.runSilence(64);
            ASSERT_EQ(fx.layers[ch].note, note) << ch;
            ASSERT_EQ(fx.layers[ch].pitchRatio, float(std::pow(2.0, double(float(note - 60) * 0.0833333358f)))) << note;
            ASSERT_EQ(fx.playing[ch], 1.0f);
            fx.midi(static_cast<unsigned char>(0x80 | ch), static_cast<unsigned char>(note), 0);
            ASSERT_EQ(fx.playing[ch], 0.0f) << "note-off of " << note << " ignored";
            ASSERT_EQ(fx.layers[ch].releaseStart, fx.totalSamples);
        }
    // Host values keep their truncation away from whole semitones.
    EXPECT_EQ(rondo::semitonesFor(0.5f + 2.5f / 72.0f), 2);
    EXPECT_EQ(rondo::semitonesFor(0.5f - 2.5f / 72.0f), -2);
    EXPECT_EQ(rondo::semitonesFor(float(67 - 24) / 72.0f), 7);
}

TEST_P(Both, MidiMap) {
    Fx fx(GetParam());
    fx.runSilence(512);
    // Notes: channels 1 to 4 only; a note-off must match the layer's note.
    fx.set(rondo::kTransport1 + 1, 0.5f);  // record
    fx.midi(0x91, 72, 90);
    EXPECT_EQ(fx.transport[1], 0.75f);  // record -> play/rec
    EXPECT_EQ(fx.shift[1], float(72 - 24) / 72.0f);
    fx.midi(0x81, 70, 0);
    EXPECT_EQ(fx.playing[1], 1.0f);
    fx.midi(0x91, 72, 0);  // note on with velocity 0 is a note-off
    EXPECT_EQ(fx.playing[1], 0.0f);
    EXPECT_EQ(fx.transport[1], 0.5f);
    const float before = fx.shift[0];
    fx.midi(0x94, 50, 100);  // channel 5: no layer
    EXPECT_EQ(fx.shift[0], before);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(fx.playing[k] * float(k != 1), 0.0f);
    // Controllers, on any channel.
    struct Case { unsigned char status, cc, value; int param; int layer; float expect; };
    const Case cases[] = {
        {0xB0, 1, 64, rondo::kStretch, -1, 0.5f},     {0xB2, 7, 127, rondo::kGain, 2, 0.9921875f},
        {0xBF, 7, 32, rondo::kGain, 3, 0.25f},        {0xB0, 70, 96, rondo::kBands, -1, 0.75f},
        {0xB0, 72, 16, rondo::kRelease, -1, 0.125f},  {0xB0, 73, 8, rondo::kAttack, -1, 0.0625f},
    };
    for (const Case& c : cases) {
        fx.midi(c.status, c.cc, c.value);
        if (c.layer >= 0) {
            EXPECT_EQ(fx.currentLayer(), c.layer);
            EXPECT_EQ(fx.gain[c.layer], c.expect);
        } else {
            EXPECT_EQ(fx.get(c.param), c.expect) << int(c.cc);
        }
    }
    fx.midi(0x90, 60, 100);
    fx.midi(0xB5, 123, 0);  // all notes off: every layer releases, transports untouched
    EXPECT_EQ(fx.layers[0].releaseStart, fx.totalSamples);
    EXPECT_EQ(fx.transport[0], 0.25f);
    // Pitch bend: both extremes are exactly one semitone.
    fx.midi(0xE3, 0x7F, 0x7F);
    EXPECT_EQ(fx.bendFactor, float(std::pow(2.0, 1.0 / 12.0)));
    fx.midi(0xE0, 0, 0);
    EXPECT_EQ(fx.bendFactor, float(std::pow(2.0, -1.0 / 12.0)));
    fx.midi(0xE0, 0, 64);
    EXPECT_EQ(fx.bendFactor, 1.0f);
    // The direct entries check the layer index.
    fx.noteOn(60, 100, 7);
    fx.noteOff(60, -1);
    fx.noteOn(67, 100, 2);
    fx.runSilence(64);
    EXPECT_EQ(fx.layers[2].note, 67);
}

// MIDI volume (controller 7) on channel c reaches layer c's gain, also when
// another thread changes the layer selection between the volume's two steps
// (the channel's layer selected, then its gain set): the interleaving is
// forced through the test seam, on every channel, the other thread
// selecting another layer each time, whose gain stays as it was.
int volumeOtherLayer = 0;  // the layer the other thread selects

TEST_P(Both, MidiVolumeReachesItsChannelsLayerWhileAnotherThreadSelectsAnother) {
    Fx fx(GetParam());
    for (int k = 0; k < 4; ++k) fx.setLayerParameter(fx.idx(rondo::kGain), k, 0.1f * float(k + 1));
    TestAccess::betweenVolumeSteps(fx) = [](rondo& r) {
        std::thread([&r] { r.setParameter(r.indexBase() + rondo::kLayer, float(volumeOtherLayer) * 0.25f); }).join();
    };
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(testing::Message() << "channel " << channel + 1);
        volumeOtherLayer = (channel + 2) % 4;
        const unsigned char value = static_cast<unsigned char>(40 + 20 * channel);
        fx.midi(static_cast<unsigned char>(0xB0 | channel), 7, value);
        EXPECT_EQ(fx.currentLayer(), volumeOtherLayer) << "the other thread's selection came last";
        EXPECT_EQ(fx.gain[channel], float(value) / 128.0f);
        EXPECT_EQ(fx.programs[0].gain[channel], float(value) / 128.0f);
        const int other = volumeOtherLayer;
        const float otherGain = other < channel ? float(40 + 20 * other) / 128.0f : 0.1f * float(other + 1);
        EXPECT_EQ(fx.gain[other], otherGain);
    }
    TestAccess::betweenVolumeSteps(fx) = nullptr;
}

// A layer's left buffer plays on the left output and its right buffer on the
// right, for a recording and for a file whose channels carry different tones,
// at stretch 1 and shift 0.
TEST_P(Both, EachOutputPlaysItsOwnChannelOfALayer) {
    const double toneL = 689.0625, toneR = 1033.59375;  // bins 32 and 48 of 2048 points
    auto tone = [](size_t n, double freq) {
        std::vector<float> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = float(0.5 * std::sin(2 * M_PI * freq * double(i) / kRate));
        return v;
    };
    TempDir dir;
    const std::string path = dir.path("two tones.aifc");
    {
        const size_t frames = 100000;
        const std::vector<float> l = tone(frames, toneL), r = tone(frames, toneR);
        std::vector<float> interleaved(2 * frames);
        for (size_t i = 0; i < frames; ++i) {
            interleaved[2 * i] = l[i];
            interleaved[2 * i + 1] = r[i];
        }
        writeFile(path, 2, interleaved);
    }
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "recording");
        Fx fx(GetParam());
        fx.set(rondo::kBpmLock, 0.0f);  // the effect's own 120 bpm: the first bar line at 88200
        fx.set(rondo::kBands, 0.75f);
        fx.set(rondo::kStretch, 0.0f);
        fx.set(rondo::kAttack, 0.0f);
        const int k = fromFile ? 1 : 2;
        fx.selectLayer(k);
        fx.set(rondo::kStart, 0.0f);
        fx.set(rondo::kEnd, 0.05f);
        fx.set(rondo::kGain, 1.0f);
        fx.set(rondo::kShift, 0.5f);
        size_t length = 44100;
        std::vector<float> inL(length, 0.0f), inR(length, 0.0f);
        if (fromFile) {
            ASSERT_EQ(fx.loadFile(path.c_str()), 0);
            fx.set(rondo::kTransport1 + k, 0.25f);  // play
        } else {
            // Play while recording: from the bar line on, the loop fills with the input.
            length = 160000;
            inL = tone(length, toneL);
            inR = tone(length, toneR);
            fx.set(rondo::kTransport1 + k, 0.75f);
        }
        std::vector<float> l, r;
        fx.run(inL, inR, &l, &r);
        const size_t from = length - 10000;
        const double leftL = magnitudeAt(l, from, 8192, toneL), leftR = magnitudeAt(l, from, 8192, toneR);
        const double rightL = magnitudeAt(r, from, 8192, toneL), rightR = magnitudeAt(r, from, 8192, toneR);
        EXPECT_GT(leftL, 100.0);
        EXPECT_GT(rightR, 100.0);
        EXPECT_LT(leftR, 0.02 * leftL) << "the right channel's tone on the left output";
        EXPECT_LT(rightL, 0.02 * rightR) << "the left channel's tone on the right output";
    }
}

// A loop longer than a whole beat is cut to whole beats (1.5 beats to one, 2.6
// to two). At a fixed tempo it restarts once every cut length, one analysis
// frame (2048 samples here) before the whole beat it is timed for: each
// restart takes the following whole beat as its own.
TEST_P(Both, CutLoopRestartsOnTheFollowingWholeBeat) {
    struct Case {
        float beats;
        int whole;
    };
    constexpr int kBeat = 22050;  // samples a beat at 120 bpm
    constexpr int kBlock = 512;   // two hops of 2048 points at stretch 1
    for (const Case c : {Case{1.5f, 1}, Case{2.6f, 2}}) {
        SCOPED_TRACE(c.beats);
        Fx fx(GetParam());
        fx.set(rondo::kBpmLock, 0.0f);
        fx.set(rondo::kBands, 0.75f);
        fx.set(rondo::kStretch, 0.0f);
        fx.selectLayer(0);
        fx.set(rondo::kStart, 0.0f);
        fx.set(rondo::kEnd, c.beats * float(kBeat) / float(looplayer::kLength - 1));
        const looplayer& layer = fx.layers[0];
        // A block reads 512 samples of the loop; a read position anywhere else
        // means the loop restarted in that block, so many samples before its end.
        std::vector<int64_t> restartAt;
        std::vector<float> restartBeat;
        int32_t position = 0;
        while (fx.totalSamples < 8 * kBeat) {
            fx.runSilence(kBlock, kBlock);
            if (layer.readPosition != position + kBlock) {
                restartAt.push_back(fx.totalSamples - (layer.readPosition - layer.startSample));
                restartBeat.push_back(layer.lastRestartBeat);
            }
            position = layer.readPosition;
        }
        ASSERT_EQ(restartAt.size(), size_t(8 / c.whole));
        for (size_t j = 0; j < restartAt.size(); ++j) {
            const int beat = int(j + 1) * c.whole;
            EXPECT_EQ(restartBeat[j], float(beat)) << "restart " << j;
            EXPECT_NEAR(double(restartAt[j]), double(beat * kBeat - fx.fftSize), 16.0) << "restart " << j;
        }
    }
}

TEST_P(Both, LayersKeepPlayingPastTwoToTheThirtyOneSamples) {
    Fx fx(GetParam());
    playSine(fx, 0, 1000.0, 0.5f);
    fx.runSilence(4096);
    fx.totalSamples = int64_t(INT32_MAX) - 20000;
    fx.set(rondo::kTransport1, 0.0f);
    fx.runSilence(512);
    fx.set(rondo::kTransport1, 0.25f);
    std::vector<float> l, r;
    const std::vector<float> silence(60000, 0.0f);
    fx.run(silence, silence, &l, &r);
    EXPECT_GT(fx.totalSamples, int64_t(INT32_MAX));
    EXPECT_GT(magnitudeAt(l, 40000, 8192, 1000.0), 100.0);
}

// The input frame slides along its history: over many hops of several sizes,
// through the moves to the front and a size change with clearMemory, it holds
// what shifting a plain frame by each hop would hold.
TEST(RondoSpectrum, InputFrameHoldsTheLastSamplesOverEveryHop) {
    pvocinfo pv;
    std::vector<float> plain(size_t(pvocinfo::kFrameSize), 0.0f);
    float next = 1.0f;
    for (int n : {16384, 512, 16384}) {
        pv.clearMemory();
        std::fill(plain.begin(), plain.end(), 0.0f);
        for (int step = 0; step < 300; ++step) {
            const int hop = std::max(1, (n / 8) >> (step % 5)) + (step % 3);
            std::memmove(plain.data(), plain.data() + hop, sizeof(float) * size_t(n - hop));
            float* fresh = pv.advanceFrame(hop, n);
            ASSERT_EQ(fresh, pv.inputFrame + n - hop);
            for (int i = 0; i < hop; ++i) fresh[i] = plain[size_t(n - hop + i)] = next++;
            ASSERT_GE(pv.inputFrame, pv.inputHistory);
            ASSERT_LE(pv.inputFrame + n, pv.inputHistory + pvocinfo::kHistorySize);
            ASSERT_TRUE(std::equal(plain.begin(), plain.begin() + n, pv.inputFrame)) << n << " " << step;
        }
    }
}

// The re-mapping as the tiers read, pass by pass from the loudest: the
// effect sorts bins into tiers once; the result must be the same bits.
void referenceStretchShift(rondo& fx, float* out, const float* in, float* lastPhase, float* sumPhase, float pitch) {
    const int N = fx.fftSize, half = N / 2, S = fx.synthesisHop, A = fx.analysisHop;
    const float Nf = float(N), p = pitch * fx.bendFactor;
    const int count = p > 1.0f ? int(float(half) / p) : half;
    std::vector<float> polarIn(size_t(N + 2)), polarOut(size_t(N + 2), 0.0f);
    fx.cartToPolar(in, polarIn.data());
    auto wrap = [&](float d) {
        while (d > fx.pi) d -= fx.twoPi;
        while (d < -fx.pi) d += fx.twoPi;
        return d;
    };
    for (int i = 0; i < half; ++i) {
        const float phase = polarIn[size_t(2 * i + 1)];
        const float d = wrap(lastPhase[i] - phase);
        lastPhase[i] = phase;
        polarIn[size_t(2 * i + 1)] =
            (d * (float(S) / float(A)) * (1.0f / (float(S) * fx.twoPi)) + float(i) * (1.0f / Nf)) * p;
    }
    for (float l = 1.0f; double(l) > 0.0001;) {
        float h = l * 0.707106f;
        if (h < 0.0001f) h = 0.0001f;
        for (int i = 0; i < count; ++i) {
            const float mag = polarIn[size_t(2 * i)], f = polarIn[size_t(2 * i + 1)];
            if (!(h < mag && mag <= l)) continue;
            const float x = Nf * f;
            const int t = x - float(int(x)) > 0.5f ? int(x) + 1 : int(x);
            if (t < 0 || t >= count) continue;
            if (polarOut[size_t(2 * t)] != 0.0f) {
                polarOut[size_t(2 * t)] += mag;
                continue;
            }
            const float ph = wrap(wrap((float(t) * (1.0f / Nf) - f) * (float(S) * fx.twoPi)) + sumPhase[t]);
            polarOut[size_t(2 * t)] = mag;
            polarOut[size_t(2 * t + 1)] = ph;
            sumPhase[t] = ph;
        }
        l = h;
    }
    fx.polarToCart(polarOut.data(), out);
}

TEST(RondoSpectrum, StretchShiftMatchesTheTierByTierReading) {
    Fx fx(Build::Vst);
    fx.set(rondo::kBands, 0.5f);  // N = 512
    fx.set(rondo::kStretch, 0.3f);
    fx.runSilence(512);
    ASSERT_EQ(fx.fftSize, 512);
    const int n = fx.fftSize;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> phase(-3.1f, 3.1f);
    std::uniform_real_distribution<float> decades(-5.0f, 0.3f);  // magnitudes 1e-5 to 2
    for (float pitch : {0.5f, 1.0f, 1.3348f, 2.0f}) {
        for (float bend : {1.0f, 1.0594631f}) {
            fx.bendFactor = bend;
            std::vector<float> lastA(16384), sumA(16384), in(static_cast<size_t>(n));
            for (size_t i = 0; i < in.size(); ++i) in[i] = std::pow(10.0f, decades(rng)) * (rng() % 2 ? 1.0f : -1.0f);
            for (size_t i = 0; i < lastA.size(); ++i) {
                lastA[i] = phase(rng);
                sumA[i] = phase(rng);
            }
            std::vector<float> lastB = lastA, sumB = sumA, outA(static_cast<size_t>(n)), outB(static_cast<size_t>(n));
            fx.stretchShift(outA.data(), in.data(), lastA.data(), sumA.data(), pitch);
            referenceStretchShift(fx, outB.data(), in.data(), lastB.data(), sumB.data(), pitch);
            ASSERT_EQ(outA, outB) << pitch << " " << bend;
            ASSERT_EQ(lastA, lastB);
            ASSERT_EQ(sumA, sumB);
        }
    }
}

// The AVX2 forms against the plain loops, in the default floating-point mode
// and in the processing mode (denormals read and flushed as zero).
class RondoVectorForms : public eithermode::EitherMode {};
INSTANTIATE_TEST_SUITE_P(Modes, RondoVectorForms, ::testing::Bool(), eithermode::name);

// The AVX2 loops of the re-mapping against the plain ones, bit for bit, over
// three frames: magnitudes above, inside and below the tiers, denormal, NaN
// and infinite spectra, non-finite and huge phase state (the wrap's
// fallback), pitches that move bins beyond every target, and target counts
// with leftover bins.
TEST_P(RondoVectorForms, Avx2RemappingGivesThePlainLoopsBits) {
    if (!processor::features().avx2) GTEST_SKIP() << "no AVX2 on this processor";
    Fx fx(Build::Vst);
    const float inf = std::numeric_limits<float>::infinity();
    auto bits = [](const std::vector<float>& v) {
        std::vector<uint32_t> b(v.size());
        std::memcpy(b.data(), v.data(), sizeof(float) * v.size());
        return b;
    };
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float bands : {0.1f, 0.5f}) {  // N = 32, 512
        fx.set(rondo::kBands, bands);
        fx.set(rondo::kStretch, 0.3f);
        fx.runSilence(1024);
        const size_t n = size_t(fx.fftSize);
        for (float pitch : {0.5f, 1.0f, 1.3348f, 2.0f, -1.0f, kNaN}) {
            for (float bend : {1.0f, 1.0594631f}) {
                fx.bendFactor = bend;
                std::vector<float> lastA(16384), sumA(16384), in(n), outA(n), outB(n);
                for (size_t i = 0; i < lastA.size(); ++i) {
                    const float special[] = {kNaN, inf, -inf, 1000.0f * unit(rng)};
                    lastA[i] = i % 5 == 0 ? special[i / 5 % 4] : 3.2f * unit(rng);
                    sumA[i] = i % 7 == 0 ? special[i / 7 % 4] : 3.2f * unit(rng);
                }
                std::vector<float> lastB = lastA, sumB = sumA;
                for (int frame = 0; frame < 3; ++frame) {
                    for (size_t i = 0; i < n; ++i) {
                        in[i] = std::pow(10.0f, 3.0f * unit(rng) - 3.5f) * (unit(rng) < 0.0f ? -1.0f : 1.0f);
                        if (i % 23 == 3) in[i] = i % 2 ? kNaN : inf;
                        if (i % 29 == 7) in[i] = i % 2 ? 2e-39f : -1e-20f;  // denormal; squared denormal
                    }
                    // Also from the same memories into other arrays holding stale
                    // values (as for a frame computed ahead), with either form:
                    // the bins' memories (N/2 of them) come out the same.
                    const std::vector<float> lastBefore = lastB, sumBefore = sumB;
                    std::vector<float> lastC(16384, 9.0f), sumC(16384, -9.0f), outC(n);
                    TestAccess::useAvx2(fx) = true;
                    fx.stretchShift(outA.data(), in.data(), lastA.data(), sumA.data(), pitch);
                    TestAccess::useAvx2(fx) = false;
                    fx.stretchShift(outB.data(), in.data(), lastB.data(), sumB.data(), pitch);
                    TestAccess::useAvx2(fx) = frame % 2 == 0;
                    fx.stretchShift(outC.data(), in.data(), lastC.data(), sumC.data(), pitch, lastBefore.data(),
                                    sumBefore.data());
                    ASSERT_EQ(bits(outA), bits(outB)) << n << " " << pitch << " " << bend << " " << frame;
                    ASSERT_EQ(bits(lastA), bits(lastB));
                    ASSERT_EQ(bits(sumA), bits(sumB));
                    ASSERT_EQ(bits(outC), bits(outB)) << n << " " << pitch << " " << bend << " " << frame;
                    ASSERT_EQ(std::memcmp(lastC.data(), lastB.data(), sizeof(float) * n / 2), 0);
                    ASSERT_EQ(std::memcmp(sumC.data(), sumB.data(), sizeof(float) * n / 2), 0);
                }
            }
        }
    }
    // Tier edges: at half pitch with steady phases, bins 2k and 2k + 1 share
    // target k, so the louder tier's bin gives the target its phase. Bin 2k
    // holds a tier's top (or the lowest bottom, outside every tier) and bin
    // 2k + 1 the next float above it, one tier louder.
    ASSERT_EQ(fx.fftSize, 512);
    fx.bendFactor = 1.0f;
    std::vector<float> edges;
    for (float l = 1.0f; double(l) > 0.0001;) {
        edges.push_back(l);
        l = std::max(l * 0.707106f, 0.0001f);
        if (!(double(l) > 0.0001)) edges.push_back(l);
    }
    std::vector<float> in(512, 0.0f), lastA(16384, 0.0f), sumA(16384, 0.0f), outA(512), outB(512);
    for (size_t k = 0; k < edges.size(); ++k) {
        in[2 * k + 2] = edges[k];
        in[2 * k + 3] = std::nextafter(edges[k], 2.0f);
    }
    std::vector<float> lastB = lastA, sumB = sumA;
    TestAccess::useAvx2(fx) = true;
    fx.stretchShift(outA.data(), in.data(), lastA.data(), sumA.data(), 0.5f);
    TestAccess::useAvx2(fx) = false;
    fx.stretchShift(outB.data(), in.data(), lastB.data(), sumB.data(), 0.5f);
    EXPECT_EQ(bits(outA), bits(outB));
    EXPECT_EQ(bits(sumA), bits(sumB));
}

// Whole playback with and without the AVX2 loops (windowing, overlap-add,
// re-mapping and the layers' mix), bit for bit: four stretched and shifted
// layers of noise with negative zeros and denormal stretches, at sizes whose
// rotated frame segments leave leftover samples, through attack, held
// envelope, release and silence.
TEST_P(RondoVectorForms, Avx2PlaybackGivesThePlainLoopsBits) {
    if (!processor::features().avx2) GTEST_SKIP() << "no AVX2 on this processor";
    auto bits = [](const std::vector<float>& v) {
        std::vector<uint32_t> b(v.size());
        std::memcpy(b.data(), v.data(), sizeof(float) * v.size());
        return b;
    };
    for (float bands : {0.0f, 0.35f, 0.75f}) {  // N = 16, 128, 2048
        Fx plain(Build::Vst), wide(Build::Vst);
        TestAccess::useAvx2(plain) = false;
        for (Fx* fx : {&plain, &wide}) {
            fx->set(rondo::kBpmLock, 0.0f);
            fx->set(rondo::kBands, bands);
            fx->set(rondo::kStretch, 0.3f);
            fx->set(rondo::kAttack, 0.01f);  // ramps of a few thousand samples, then the held envelope
            fx->set(rondo::kRelease, 0.01f);
            const float shifts[4] = {0.55f, 0.45f, 0.6f, 0.5f};
            for (int k = 0; k < 4; ++k) {
                const std::vector<float> noise = testsignals::noise(size_t(looplayer::kLength), unsigned(k + 3));
                for (int i = 0; i < looplayer::kLength; ++i) {
                    const float x = i % 97 < 10 ? -0.0f : (i % 1009 < 40 ? noise[size_t(i)] * 1e-39f : noise[size_t(i)]);
                    fx->layers[k].bufferL[i] = x;
                    fx->layers[k].bufferR[i] = -x;
                }
                fx->selectLayer(k);
                fx->set(rondo::kShift, shifts[k]);
                fx->set(rondo::kStart, 0.1f * float(k));
                fx->set(rondo::kEnd, 0.5f);
                fx->set(rondo::kTransport1 + k, 0.25f);
            }
        }
        const std::vector<float> silence(12000, 0.0f);
        for (int part = 0; part < 2; ++part) {
            std::vector<float> l1, r1, l2, r2;
            plain.run(silence, silence, &l1, &r1, 300);
            wide.run(silence, silence, &l2, &r2, 300);
            ASSERT_EQ(plain.fftSize, wide.fftSize);
            EXPECT_GT(magnitudeAt(l1, 4000, 4096, 1000.0), 0.0) << bands;
            EXPECT_EQ(bits(l1), bits(l2)) << bands << " " << part;
            EXPECT_EQ(bits(r1), bits(r2)) << bands << " " << part;
            for (Fx* fx : {&plain, &wide}) fx->set(rondo::kTransport1 + 2, 0.0f);  // layer 3 releases
        }
        EXPECT_EQ(plain.layers[2].envelope, 0.0f);
        EXPECT_EQ(plain.layers[0].envelope, 1.0f);
    }
}

// The overview from a whole buffer, with and without AVX2: each fortieth's
// peak of |(R + L) / 2| as a sample-by-sample reading gives it, NaN ignored,
// infinities and negative zeros kept, peaks on the first and last sample of
// a fortieth and NaN after the peak, a fortieth of denormals.
TEST_P(RondoVectorForms, WaveShapeIsEachFortiethsPeak) {
    Fx fx(Build::Vst);
    looplayer& l = fx.layers[2];
    const std::vector<float> noise = testsignals::noise(size_t(looplayer::kLength), 5);
    for (int w = 0; w < looplayer::kLength; ++w) {
        l.bufferL[w] = noise[size_t(w)] * 0.25f;
        l.bufferR[w] = w % 3 == 0 ? -0.0f : noise[size_t(looplayer::kLength - 1 - w)] * 0.25f;
    }
    int previous = 0;
    for (int w = 1; w < looplayer::kLength; ++w) {
        const int b = rondomath::overviewBin(w);
        if (b == previous) continue;
        l.bufferL[w] = l.bufferR[w] = 0.7f + 0.01f * float(b);           // first sample of fortieth b
        l.bufferL[w + 8] = kNaN;                                          // after it, eight lanes on
        l.bufferL[w - 1] = l.bufferR[w - 1] = -0.6f - 0.01f * float(b);  // last of the one before
        previous = b;
    }
    for (int w = 7; w < looplayer::kLength; w += 9973) l.bufferL[w] = kNaN;
    l.bufferL[300001] = -std::numeric_limits<float>::infinity();
    for (int b = 30; b < 40; ++b)  // silent fortieths of negative zeros
        for (int w = 0; w < looplayer::kLength; ++w)
            if (rondomath::overviewBin(w) == b) l.bufferL[w] = l.bufferR[w] = -0.0f;
    for (int w = 0; w < looplayer::kLength; ++w)  // a fortieth of denormals
        if (rondomath::overviewBin(w) == 27) l.bufferL[w] = l.bufferR[w] = noise[size_t(w)] * 1e-39f;
    float expect[looplayer::kOverviewSize] = {};
    for (int w = 0; w < looplayer::kLength; ++w) {
        const float x = std::fabs((l.bufferR[w] + l.bufferL[w]) * 0.5f);
        float& bin = expect[rondomath::overviewBin(w)];
        if (x > bin) bin = x;
    }
    for (bool avx2 : {false, true}) {
        if (avx2 && !processor::features().avx2) continue;
        TestAccess::useAvx2(fx) = avx2;
        std::fill(l.overview, l.overview + looplayer::kOverviewSize, 9.0f);
        fx.updateWaveShape(2);
        for (int b = 0; b < looplayer::kOverviewSize; ++b) {
            uint32_t got, want;
            std::memcpy(&got, &l.overview[b], sizeof(got));
            std::memcpy(&want, &expect[b], sizeof(want));
            EXPECT_EQ(got, want) << avx2 << " " << b;
        }
        EXPECT_EQ(l.writeIndex, looplayer::kLength);
    }
    EXPECT_EQ(expect[22], std::numeric_limits<float>::infinity());
    EXPECT_EQ(expect[5], 0.7f + 0.01f * 5.0f);
}

// ---- files --------------------------------------------------------------------------------

TEST_P(Both, FileLoadsBuildsTheOverviewAndMovesMidFile) {
    TempDir dir;
    const std::vector<float> mono = testsignals::noise(100000, 21);
    const std::string path = dir.path("take.aifc");
    writeFile(path, 1, mono);
    Fx fx(GetParam());
    fx.selectLayer(1);
    fx.set(rondo::kFilePos, 0.3f);  // no effect on a file shorter than the buffer
    ASSERT_EQ(fx.loadFile(path.c_str()), 0);
    const looplayer& layer = fx.layers[1];
    // The layer plays what it had until the next block takes the load over.
    EXPECT_EQ(layer.bufferL[0], 0.0f);
    fx.land();
    for (int i = 0; i < 100000; ++i) {
        ASSERT_EQ(layer.bufferL[i], mono[size_t(i)]) << i;
        ASSERT_EQ(layer.bufferR[i], mono[size_t(i)]) << i;
    }
    for (int i = 100000; i < looplayer::kLength; ++i) ASSERT_EQ(layer.bufferL[i], 0.0f) << i;
    EXPECT_STREQ(fx.currentFilePath[1], path.c_str());
    EXPECT_STREQ(fx.programs[0].filePath[1], path.c_str());
    EXPECT_EQ(fx.isCaptureDone(), 1);
    const float* shape = fx.getWaveShape();
    EXPECT_EQ(fx.isCaptureDone(), 0);
    EXPECT_GT(shape[0], 0.9f);
    EXPECT_GT(shape[7], 0.0f);  // 100000 samples reach into the eighth fortieth
    EXPECT_EQ(shape[8], 0.0f);
    // A move to 0.5 starts at frame 50000.
    fx.set(rondo::kFilePos, 0.5f);
    fx.settle();
    EXPECT_EQ(layer.bufferL[0], mono[50000]);
    EXPECT_EQ(layer.bufferL[49999], mono[99999]);
    EXPECT_EQ(layer.bufferL[50000], 0.0f);
    // A refused file leaves the layer as it was, its open file too.
    const std::vector<float> kept(layer.bufferL, layer.bufferL + 1000);
    {
        FILE* f = std::fopen(dir.path("junk.wav").c_str(), "wb");
        std::fputs("RIFF not really a sound file", f);
        std::fclose(f);
    }
    for (const std::string& bad : {dir.path("missing.wav"), dir.path("junk.wav"), dir.dir, std::string("")})
        EXPECT_EQ(fx.loadFile(bad.c_str()), -1) << bad;
    fx.land();
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), layer.bufferL));
    EXPECT_STREQ(fx.currentFilePath[1], path.c_str());
    fx.set(rondo::kFilePos, 0.0f);
    fx.settle();
    EXPECT_EQ(layer.bufferL[0], mono[0]);
    // Closing empties the layer and keeps its paths.
    fx.closeFile();
    fx.land();
    EXPECT_EQ(layer.bufferL[0], 0.0f);
    EXPECT_STREQ(fx.currentFilePath[1], path.c_str());
    fx.set(rondo::kFilePos, 0.5f);  // no open file: nothing read
    fx.settle();
    EXPECT_EQ(layer.bufferL[0], 0.0f);
}

TEST_P(Both, StereoAndWideFilesAndProgramLoads) {
    TempDir dir;
    const size_t frames = 600000;
    std::vector<float> quad(frames * 4);
    for (size_t i = 0; i < quad.size(); ++i) quad[i] = float(i % 4 + 1) * 0.1f + float(i / 4) * 1e-7f;
    const std::string path = dir.path("quad.aifc");
    writeFile(path, 4, quad);
    Fx fx(GetParam());
    fx.set(rondo::kFilePos, 1.0f);  // the last buffer's worth of a long file
    ASSERT_EQ(fx.loadFile(path.c_str()), 0);
    fx.land();
    const size_t first = frames - size_t(looplayer::kLength);
    EXPECT_EQ(fx.layers[0].bufferL[0], quad[first * 4]);
    EXPECT_EQ(fx.layers[0].bufferR[0], quad[first * 4 + 1]);
    EXPECT_EQ(fx.layers[0].bufferL[looplayer::kLength - 1], quad[(frames - 1) * 4]);
    // A program with usefile on loads its paths; one that names no file stays silent.
    std::strcpy(fx.programs[1].filePath[2], path.c_str());
    fx.programs[1].filepos[2] = 0.0f;
    fx.setProgram(1);
    fx.land();
    EXPECT_EQ(fx.layers[2].bufferL[0], quad[0]);
    EXPECT_EQ(fx.layers[0].bufferL[0], 0.0f);
    EXPECT_EQ(fx.overviewChanged, 1);
}

// A program, a preset chunk and a bank chunk whose file position for a layer
// differs from the layer's live one play the layer's file from the program's
// position (read as a move reads it, from frames times the position), each
// layer its own, whatever the live positions and the layer selection were.
TEST_P(Both, ProgramsAndChunksPlayTheFileFromTheProgramsPosition) {
    TempDir dir;
    constexpr int64_t kFrames = 1000000;
    const std::vector<float> first = testsignals::noise(size_t(kFrames), 51);
    const std::vector<float> second = testsignals::noise(size_t(kFrames), 52);
    const std::string pathA = dir.path("a.aifc"), pathB = dir.path("b.aifc");
    writeFile(pathA, 1, first);
    writeFile(pathB, 1, second);
    rondoprogram record;
    std::strcpy(record.name, "positions");
    record.usefile[0] = record.usefile[2] = 1.0f;
    std::strcpy(record.filePath[0], pathA.c_str());
    std::strcpy(record.filePath[2], pathB.c_str());
    record.filepos[0] = 0.25f;  // frame 250000
    record.filepos[2] = 0.5f;   // frame 500000: the file ends 500000 frames into the layer
    record.layer = 0.25f;
    enum class Way { Program, Preset, Bank };
    for (Way way : {Way::Program, Way::Preset, Way::Bank}) {
        SCOPED_TRACE(way == Way::Program ? "program" : way == Way::Preset ? "preset chunk" : "bank chunk");
        Fx fx(GetParam());
        // Live positions elsewhere (a load there would start at frame 47571), layer 4 selected.
        for (int k = 0; k < 4; ++k) fx.setLayerParameter(fx.idx(rondo::kFilePos), k, 0.1f);
        fx.selectLayer(3);
        fx.settle();
        std::vector<char> chunk(2 * sizeof(rondoprogram));
        std::memcpy(chunk.data(), &record, sizeof(record));
        rondoprogram init;
        std::memcpy(chunk.data() + sizeof(record), &init, sizeof(init));
        switch (way) {
        case Way::Program:
            fx.programs[1] = record;
            fx.setProgram(1);
            break;
        case Way::Preset: ASSERT_EQ(fx.setChunk(chunk.data(), VstInt32(sizeof(record)), true), 4260); break;
        case Way::Bank: ASSERT_EQ(fx.setChunk(chunk.data(), VstInt32(chunk.size()), false), 8520); break;
        }
        fx.land();
        EXPECT_EQ(fx.filepos[0], 0.25f);
        EXPECT_EQ(fx.filepos[2], 0.5f);
        const looplayer& a = fx.layers[0];
        const looplayer& b = fx.layers[2];
        for (int i = 0; i < looplayer::kLength; ++i) {
            ASSERT_EQ(a.bufferL[i], first[size_t(250000 + i)]) << i;
            ASSERT_EQ(b.bufferL[i], i < 500000 ? second[size_t(500000 + i)] : 0.0f) << i;
        }
        EXPECT_EQ(fx.layers[1].bufferL[0], 0.0f);
    }
}

// Hosts run a plug-in on whichever of their worker threads is free and apply
// automation on the thread that runs the next block. A file-position move on
// either of two threads that take turns at processing, also before the first
// block, reads no file, allocates nothing and locks nothing there: the loader
// thread reads, and a later block takes its samples over.
TEST_P(Both, FilePositionMovesOnAlternatingProcessingThreadsNeverReadThere) {
    TempDir dir;
    const std::vector<float> mono = testsignals::noise(200000, 31);
    const std::string path = dir.path("bg.aifc");
    writeFile(path, 1, mono);
    Fx fx(GetParam());
    ASSERT_EQ(fx.loadFile(path.c_str()), 0);
    const float positions[] = {0.25f, 0.5f, 0.1f, 0.75f, 0.4f};
    constexpr int kTurns = 40;
    const std::vector<float> in = testsignals::noise(128, 32);
    std::vector<float> outL(128), outR(128);
    std::binary_semaphore turn[2] = {std::binary_semaphore(1), std::binary_semaphore(0)};
    rtcheck::Counts counted[2];
    auto worker = [&](int w) {
        for (int t = w; t < kTurns; t += 2) {
            turn[w].acquire();
            float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
            float* outs[2] = {outL.data(), outR.data()};
            rtcheck::RealtimeScope scope;
            fx.set(rondo::kFilePos, positions[t % 5]);  // the first one before any block
            fx.processReplacing(ins, outs, 128);
            const rtcheck::Counts c = scope.counts();
            counted[w].allocations += c.allocations;
            counted[w].locks += c.locks;
            counted[w].fileOpens += c.fileOpens;
            turn[1 - w].release();
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    if (rtcheck::available()) {
        for (const rtcheck::Counts& c : counted) {
            EXPECT_EQ(c.allocations, 0);
            EXPECT_EQ(c.locks, 0);
            EXPECT_EQ(c.fileOpens, 0);
        }
    }
    // The last position (0.4 from turn 39), read from 40 % of the file's length.
    fx.settle();
    const looplayer& l = fx.layers[0];
    EXPECT_EQ(l.bufferL[0], mono[80000]);
    EXPECT_EQ(l.bufferL[119999], mono[199999]);
    EXPECT_EQ(l.bufferL[120000], 0.0f);
}

// Loads, moves and program changes on two threads while the audio thread plays:
// the reader is never used after it was replaced (the sanitizers watch).
TEST_P(Both, ConcurrentLoadsMovesAndProcessing) {
    TempDir dir;
    const std::string a = dir.path("a.aifc"), b = dir.path("b.aifc");
    writeFile(a, 2, testsignals::noise(2 * 300000, 41));
    writeFile(b, 1, testsignals::noise(700000, 42));
    Fx fx(GetParam());
    fx.set(rondo::kTransport1, 0.25f);
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; !stop && i < 20; ++i) fx.loadFile(i % 2 ? a.c_str() : b.c_str());
    });
    std::thread host([&] {
        for (int i = 0; !stop && i < 20; ++i) fx.set(rondo::kFilePos, float(i % 5) * 0.2f);
    });
    std::vector<float> l, r;
    const std::vector<float> in = testsignals::noise(44100, 43);
    for (int round = 0; round < 6; ++round) {
        fx.run(in, in, &l, &r);
        fx.set(rondo::kFilePos, float(round) * 0.1f);
    }
    stop = true;
    editor.join();
    host.join();
    for (float v : l) ASSERT_TRUE(std::isfinite(v));
}

// A preset chunk naming files whose headers declare huge channel counts, as a
// host restores it: each file loads what it holds (the WAVE and the Sun file
// hold no whole frame, so their layers are silent; the AIFF's two frames play
// with its first two channels as left and right), and the reads stay bounded by
// what the files hold, not by a layer's 524288 frames read one or two at a
// time (which took seconds). A move of the AIFF (read by the loader thread)
// starts from its declared length and finds nothing there, just as quickly.
TEST_P(Both, WideFilesInAChunkLoadWhatTheyHoldWithBoundedReads) {
    TempDir dir;
    const std::vector<widefiles::WideFile> files = widefiles::make(dir.dir);
    ASSERT_EQ(files.size(), 3u);
    const std::string noise = dir.path("noise.aifc");
    writeFile(noise, 2, testsignals::noise(2 * 600000, 81));
    Fx fx(GetParam());
    // Layers full of noise first, so a load that left any of it would show.
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 3; ++k) {
            fx.selectLayer(k);
            ASSERT_EQ(fx.loadFile(noise.c_str()), 0);
            fx.land();
        }
    rondoprogram record;
    for (int k = 0; k < 3; ++k) {
        record.usefile[k] = 1.0f;
        record.filepos[k] = 0.0f;
        std::strcpy(record.filePath[k], files[size_t(k)].path.c_str());
    }
    record.layer = 0.5f;  // layer 2, the AIFF, for the move below
    std::vector<char> chunk(sizeof(record));
    std::memcpy(chunk.data(), &record, sizeof(record));
    // Layer k holds `left` and `right` from frame 0 on and zeros after them.
    auto expectLayer = [&](int k, std::vector<float> left, std::vector<float> right) {
        SCOPED_TRACE(files[size_t(k)].name);
        EXPECT_STREQ(fx.currentFilePath[k], files[size_t(k)].path.c_str());  // loaded, not refused
        EXPECT_TRUE(fx.soundFile[k]->isOpen);
        const looplayer& layer = fx.layers[k];
        left.resize(looplayer::kLength, 0.0f);
        right.resize(looplayer::kLength, 0.0f);
        for (int i = 0; i < looplayer::kLength; ++i) {
            ASSERT_EQ(layer.bufferL[i], left[size_t(i)]) << i;
            ASSERT_EQ(layer.bufferR[i], right[size_t(i)]) << i;
        }
        // The first fortieth's peak of |(L + R) / 2|; nothing in the others.
        float peak = 0.0f;
        for (size_t i = 0; i < 2 && i < left.size(); ++i) peak = std::max(peak, std::fabs((left[i] + right[i]) * 0.5f));
        EXPECT_EQ(layer.overview[0], peak);
        for (int b = 1; b < looplayer::kOverviewSize; ++b) EXPECT_EQ(layer.overview[b], 0.0f) << b;
    };
    // Opening a file and reading its header take a few dozen reads and seeks;
    // its frames a block or two more, each block at most 65536 samples. Read
    // a frame or two at a time over a whole layer, each file asked for 2^34
    // samples and the AIFF took 2^19 reads and seeks: seconds in all.
    constexpr long kFewAccesses = 40;
    constexpr int64_t kTwoBlocks = 2 * 65536;
    {
        rtcheck::RealtimeScope scope;
        const int64_t asked = TestAccess::samplesAskedOfFiles(fx);
        ASSERT_EQ(fx.setChunk(chunk.data(), VstInt32(chunk.size()), true), 4260);
        EXPECT_LE(TestAccess::samplesAskedOfFiles(fx) - asked, 3 * kTwoBlocks);
        if (rtcheck::available()) {
            EXPECT_LT(scope.counts().fileOpens, 3 * kFewAccesses);
        }
    }
    fx.land();
    expectLayer(0, {}, {});
    expectLayer(1, {}, {});
    expectLayer(2, {0.5f, -0.75f}, {-0.25f, 0.125f});  // channels 0 and 1; 100 (0.78) elsewhere
    // Moves are read on the loader thread.
    const int64_t asked = TestAccess::samplesAskedOfFiles(fx);
    fx.set(rondo::kFilePos, 0.5f);  // frame 2^31 of the AIFF's declared 2^32 - 1
    fx.settle();
    EXPECT_LE(TestAccess::samplesAskedOfFiles(fx) - asked, kTwoBlocks);
    expectLayer(2, {}, {});
    fx.set(rondo::kFilePos, 0.0f);
    fx.settle();
    expectLayer(2, {0.5f, -0.75f}, {-0.25f, 0.125f});
}

// Through the bundle as a host loads it: a preset chunk naming a file makes
// the layer play it (the way fxhost --chunk and the demo use it).
TEST(RondoBundle, PresetChunkNamingAFilePlaysIt) {
    TempDir dir;
    const std::string path = dir.path("loop.aifc");
    writeFile(path, 1, testsignals::noise(60000, 71));
    rondoprogram record;
    record.transport[0] = 0.25f;
    record.usefile[0] = 1.0f;
    record.end[0] = 0.1f;
    record.gain[0] = 1.0f;
    std::strcpy(record.filePath[0], path.c_str());
    std::vector<char> chunk(sizeof(record));
    std::memcpy(chunk.data(), &record, sizeof(record));
    for (const char* bundle : {"rondo-au.so", "rondo-rtas.so"}) {
        std::string error;
        auto plugin = fxhost::Plugin::load(std::string(FX_BUNDLE_DIR) + "/" + bundle, &error);
        ASSERT_TRUE(plugin) << error;
        plugin->open();
        fxhost::RenderOptions options;
        options.presetChunk = chunk;
        std::vector<std::vector<float>> in(2, std::vector<float>(44100, 0.0f)), out;
        const fxhost::RenderStats stats = fxhost::render(*plugin, options, in, out);
        EXPECT_TRUE(stats.finite);
        EXPECT_GT(stats.rms, 0.05) << bundle;
        EXPECT_EQ(plugin->getChunk(true), chunk) << bundle;
    }
}

// With tempo lock on, a layer set to play and record starts recording on the
// first bar line it can take whatever the host's shape: one that fills every
// time field whatever it is asked, one that fills only the fields a request
// asks for and leaves the others zero (as Ardour does), and one that knows
// only the tempo, from which the position comes with the sample position (and
// 4/4, no time signature given). At 96 bpm that line is bar 1: sample 110250
// in 4/4, 82687.5 in 3/4. Until it nothing is recorded, so the output is silent.
TEST(RondoBundle, TempoLockRecordsFromTheSameBarLineInEveryHostShape) {
    constexpr VstInt32 kAll = kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
    struct Shape {
        const char* name;
        bool onlyAsked;
        VstInt32 known;
    };
    const Shape everything{"fills every field", false, kAll}, asked{"fills what is asked", true, kAll},
        tempoOnly{"knows only the tempo", true, kVstTempoValid};
    struct Case {
        int numerator;
        size_t barLine;  // first sample of the bar's block that may record
        std::vector<Shape> shapes;
    };
    const Case cases[] = {{4, 110250, {everything, asked, tempoOnly}}, {3, 82687, {everything, asked}}};
    const size_t frames = 110250 + 2 * 44100;
    std::vector<std::vector<float>> in{testsignals::noise(frames, 81), testsignals::noise(frames, 82)};
    for (const Case& c : cases) {
        std::vector<std::vector<float>> reference;
        for (const Shape& shape : c.shapes) {
            SCOPED_TRACE(std::to_string(c.numerator) + "/4, a host that " + shape.name);
            std::string error;
            auto plugin = fxhost::Plugin::load(std::string(FX_BUNDLE_DIR) + "/rondo-au.so", &error);
            ASSERT_TRUE(plugin) << error;
            plugin->transport.tempo = 96.0;
            plugin->transport.timeSigNumerator = c.numerator;
            plugin->transport.onlyAsked = shape.onlyAsked;
            plugin->transport.known = shape.known;
            plugin->open();
            fxhost::RenderOptions options;
            options.params = {{rondo::kBpmLock, 1.0f},     {rondo::kLayer, 0.0f},    {rondo::kStart, 0.0f},
                              {rondo::kEnd, 0.1f},         {rondo::kGain, 1.0f},     {rondo::kStretch, 0.0f},
                              {rondo::kTransport1, 0.75f}};
            std::vector<std::vector<float>> out;
            fxhost::render(*plugin, options, in, out);
            EXPECT_NEAR(plugin->getParameter(rondo::kBpm), (std::log2(96.0) - std::log2(30.0)) * 0.25, 1e-6)
                << "the bpm parameter follows the host";
            for (size_t i = 0; i < c.barLine - 1; ++i) ASSERT_EQ(out[0][i], 0.0f) << "recorded before the bar line: " << i;
            const float peak = *std::max_element(out[0].begin() + long(c.barLine), out[0].end());
            EXPECT_GT(peak, 0.05f) << "nothing recorded";
            if (reference.empty())
                reference = out;
            else
                EXPECT_TRUE(out == reference) << "the recording differs from a host that fills every field";
        }
    }
}

// ---- frames computed ahead ----------------------------------------------------------------

// What happens before one block of a scripted session, and the block.
struct Step {
    int frames = 512;
    bool monoSource = false, accumulate = false;
    std::vector<std::pair<int, float>> parameters;  // VST index (the RTAS build adds 2), value
    std::vector<std::array<unsigned char, 3>> midi;
    double tempo = 0.0;     // host tempo, when above 0
    double position = -1;   // host position in quarter notes, when 0 or above
    int beatsPerBar = 0;    // host time signature, when above 0
    int bypass = -1;        // 0 off, 1 on
};

// A session: its set-up and, for each block (the block-th, from sample `at`
// on), what comes before it.
struct AheadSession {
    const char* name;
    float bands;
    double seconds;
    void (*setUp)(Fx& fx);
    void (*plan)(Step& step, int block, int64_t at, std::mt19937& random);
};

// Loops of noise in every layer: forward, backward, one held on a point, one
// long; each shifted its own way and playing.
void fourLoops(Fx& fx) {
    const std::vector<float> left = testsignals::noise(size_t(looplayer::kLength), 71),
                             right = testsignals::noise(size_t(looplayer::kLength), 72);
    const float starts[4] = {0.1f, 0.3f, 0.2f, 0.0f}, ends[4] = {0.12f, 0.29f, 0.2f, 0.5f};
    const float shifts[4] = {0.55f, 0.45f, 0.5f, 0.7f};
    fx.set(rondo::kBpmLock, 0.0f);
    fx.set(rondo::kStretch, 0.3f);
    for (int k = 0; k < 4; ++k) {
        std::copy(left.begin(), left.end(), fx.layers[k].bufferL);
        std::copy(right.begin(), right.end(), fx.layers[k].bufferR);
        fx.selectLayer(k);
        fx.set(rondo::kStart, starts[k]);
        fx.set(rondo::kEnd, ends[k]);
        fx.set(rondo::kShift, shifts[k]);
        fx.set(rondo::kTransport1 + k, 0.25f);
    }
}

const AheadSession kAheadSessions[] = {
    {"random blocks", 0.85f, 4.0, fourLoops,
     [](Step& step, int, int64_t, std::mt19937& random) { step.frames = 1 + int(random() % 700); }},
    // Two layers record over what they play, twice; two play on.
    {"recording and overdubbing", 0.75f, 7.0,
     [](Fx& fx) {
         fourLoops(fx);
         fx.set(rondo::kBpm, 0.9f);  // short bars
         fx.set(rondo::kTransport1, 0.75f);
         fx.set(rondo::kTransport1 + 1, 0.5f);
     },
     [](Step& step, int, int64_t at, std::mt19937& random) {
         step.frames = 32 + int(random() % 200);
         if (at > 3 * 44100 && at < 3 * 44100 + 232)
             step.parameters = {{rondo::kTransport1, 0.75f}, {rondo::kTransport1 + 1, 0.75f}};
     }},
    // Stretch, size, loop points, shifts, tempo and gains automated at random moments.
    {"parameter changes", 0.75f, 5.0, fourLoops,
     [](Step& step, int, int64_t, std::mt19937& random) {
         step.frames = 16 + int(random() % 300);
         if (random() % 10 != 0) return;
         const float v = float(random() % 1001) / 1000.0f;
         switch (random() % 6) {
         case 0: step.parameters = {{rondo::kStretch, v}}; break;
         case 1: step.parameters = {{rondo::kBands, 0.5f + 0.35f * v}}; break;
         case 2: step.parameters = {{rondo::kLayer, float(random() % 4) * 0.25f}, {rondo::kStart, 0.3f * v}}; break;
         case 3: step.parameters = {{rondo::kLayer, float(random() % 4) * 0.25f}, {rondo::kShift, v}}; break;
         case 4: step.parameters = {{rondo::kBpm, v}}; break;
         default: step.parameters = {{rondo::kLayer, float(random() % 4) * 0.25f}, {rondo::kGain, v}}; break;
         }
     }},
    // Notes on and off per layer, pitch bends and controllers.
    {"midi", 0.75f, 5.0, fourLoops,
     [](Step& step, int, int64_t, std::mt19937& random) {
         step.frames = 16 + int(random() % 300);
         if (random() % 6 != 0) return;
         const unsigned char channel = (unsigned char)(random() % 4), value = (unsigned char)(random() % 128);
         switch (random() % 5) {
         case 0: step.midi = {{(unsigned char)(0x90 | channel), (unsigned char)(36 + random() % 48), 100}}; break;
         case 1: step.midi = {{(unsigned char)(0x80 | channel), (unsigned char)(36 + random() % 48), 0}}; break;
         case 2: step.midi = {{0xE0, value, (unsigned char)(random() % 128)}}; break;
         case 3: step.midi = {{(unsigned char)(0xB0 | channel), (unsigned char)(random() % 2 ? 1 : 70), value}}; break;
         default: step.midi = {{0xB0, random() % 2 ? (unsigned char)7 : (unsigned char)120, value}}; break;
         }
     }},
    // Locked to a host whose tempo, position and bar change.
    {"host tempo", 0.75f, 5.0,
     [](Fx& fx) {
         fourLoops(fx);
         fx.set(rondo::kBpmLock, 1.0f);
     },
     [](Step& step, int, int64_t at, std::mt19937& random) {
         step.frames = 1 + int(random() % 400);
         step.tempo = 90.0 + 15.0 * double((at / 30000) % 6);
         step.position = double(at) / 44100.0 * step.tempo / 60.0 + (random() % 50 == 0 ? 0.37 : 0.0);
         step.beatsPerBar = 3 + int((at / 70000) % 3);
     }},
    // Bypass, a mono source and accumulating blocks.
    {"layouts", 0.75f, 4.0, fourLoops,
     [](Step& step, int, int64_t, std::mt19937& random) {
         step.frames = 16 + int(random() % 500);
         step.monoSource = random() % 7 == 0;
         step.accumulate = random() % 4 == 0;
         if (random() % 25 == 0) step.bypass = int(random() % 2);
     }},
};

void play(Fx& fx, const Step& step, const float* inL, const float* inR, float* outL, float* outR) {
    for (auto [param, value] : step.parameters) fx.set(param, value);
    for (const auto& m : step.midi) fx.midi(m[0], m[1], m[2]);
    if (step.tempo > 0.0) {
        gHost.time.tempo = step.tempo;
        fx.hostTempo = float(step.tempo);
    }
    if (step.position >= 0.0) gHost.time.ppqPos = step.position;
    if (step.beatsPerBar > 0) gHost.time.timeSigNumerator = step.beatsPerBar;
    if (step.bypass >= 0) fx.setBypass(step.bypass == 1);
    gHost.inputs = step.monoSource ? 1 : 2;
    float* ins[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
    float* outs[2] = {outL, outR};
    std::fill(outL, outL + step.frames, 0.25f);
    std::fill(outR, outR + step.frames, 0.25f);
    if (step.accumulate)
        fx.process(ins, outs, step.frames);
    else
        fx.processReplacing(ins, outs, step.frames);
}

TEST_P(Both, FramesComputedAheadGiveTheOnTimeOutput) {
    const auto left = testsignals::noise(1 << 19, 73), right = testsignals::noise(1 << 19, 74);
    for (const AheadSession& session : kAheadSessions) {
        auto ahead = std::make_unique<Fx>(GetParam()), onTime = std::make_unique<Fx>(GetParam());
        TestAccess::computeAhead(*onTime) = false;
        for (Fx* fx : {ahead.get(), onTime.get()}) {
            fx->set(rondo::kBands, session.bands);
            session.setUp(*fx);
        }
        lockstep::expectSameBlocks<Step>(*ahead, *onTime, session.name, session.seconds, kRate, 75, left, right, 1024,
                                         session.plan, [](auto& fx, const Step& step, const float* inL, const float* inR,
                                                          float* outL, float* outR) { play(fx, step, inL, inR, outL, outR); });
        if (HasFatalFailure()) return;
        // Both ways ran: frames came from those computed ahead, and the
        // session's changes (or blocks holding several hops) had others
        // computed at their hop.
        const TestAccess::AheadCounts& counts = TestAccess::aheadCounts(*ahead);
        EXPECT_EQ(counts.taken + counts.analysed + counts.onTime, TestAccess::aheadCounts(*onTime).onTime)
            << session.name;
        EXPECT_EQ(TestAccess::aheadCounts(*onTime).taken, 0) << session.name;
        EXPECT_GT(counts.taken, 0) << session.name;
        EXPECT_GT(counts.onTime, 0) << session.name;
    }
}

// Four layers at 16384 points playing their loops (restarting on beats) in
// blocks of 64: a hop's 8 channel frames are spread over its 32 blocks, and
// none is left to its hop.
TEST_P(Both, AHopsFramesAreSpreadOverTheBlocksBeforeIt) {
    Fx fx(GetParam());
    fx.set(rondo::kBands, 1.0f);
    fourLoops(fx);
    const std::vector<float> in(64, 0.0f);
    std::vector<float> outL(64), outR(64);
    float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
    float* outs[2] = {outL.data(), outR.data()};
    for (int b = 0; b < 44100 / 64; ++b) fx.processReplacing(ins, outs, 64);
    ASSERT_EQ(fx.fftSize, 16384);
    TestAccess::aheadCounts(fx) = {};
    float restarts = fx.layers[0].lastRestartBeat;
    for (int b = 0; b < 4 * 44100 / 64; ++b) fx.processReplacing(ins, outs, 64);
    EXPECT_GT(fx.layers[0].lastRestartBeat, restarts);  // the loops restarted meanwhile
    EXPECT_EQ(TestAccess::aheadCounts(fx).onTime, 0);
    EXPECT_EQ(TestAccess::aheadCounts(fx).mostInOneBlock, 1);
    EXPECT_GE(TestAccess::aheadCounts(fx).taken, 8 * (4 * 44100 / 2048) - 8);
}

// Values that change in every block, and what the frames computed ahead make
// of them: four layers at 16384 points in blocks of 64 frames (a hop is 32
// blocks), 2 s of change, then 1 s at rest, ahead against on time block by
// block. A pitch wheel moving in every block leaves each frame's analysis
// ahead and only its re-mapping to the hop (one layer's shift, that layer's
// only); a stretch or a tempo moving in every block leaves whole frames to
// their hops. Either way next to nothing computed ahead is thrown away, and
// once the value rests, whole frames are computed ahead again.
struct EveryBlock {
    const char* name;
    void (*change)(Fx& fx, int block);
    int remappedAtHop, onTime;  // of a hop's 8 channel frames while it changes
};

const EveryBlock kEveryBlock[] = {
    {"pitch wheel", [](Fx& fx, int b) { fx.bendPitch(8192 + (b % 2 ? 300 : -300) + b % 100); }, 8, 0},
    {"shift of layer 2",
     [](Fx& fx, int b) {
         fx.selectLayer(2);
         fx.set(rondo::kShift, b % 2 ? 0.52f : 0.48f);
     },
     2, 0},
    {"stretch", [](Fx& fx, int b) { fx.set(rondo::kStretch, 0.3f + 0.0005f * float(b % 40)); }, 0, 8},
    {"tempo", [](Fx& fx, int b) { fx.set(rondo::kBpm, 0.4f + 0.001f * float(b % 30)); }, 0, 8},
};

TEST_P(Both, FramesComputedAheadAreNotThrownAwayWhileAValueKeepsChanging) {
    for (const EveryBlock& session : kEveryBlock) {
        auto fx = std::make_unique<Fx>(GetParam()), onTime = std::make_unique<Fx>(GetParam());
        TestAccess::computeAhead(*onTime) = false;
        for (Fx* f : {fx.get(), onTime.get()}) {
            f->set(rondo::kBands, 1.0f);
            fourLoops(*f);
        }
        std::vector<float> in(64, 0.1f), aL(64), aR(64), bL(64), bR(64);
        float* ins[2] = {in.data(), in.data()};
        int block = 0;
        auto play = [&](bool change) {
            for (Fx* f : {fx.get(), onTime.get()}) {
                if (change) session.change(*f, block);
                float* outs[2] = {f == fx.get() ? aL.data() : bL.data(), f == fx.get() ? aR.data() : bR.data()};
                f->processReplacing(ins, outs, 64);
            }
            ++block;
            return aL == bL && aR == bR;
        };
        for (int b = 0; b < 44100 / 64; ++b) ASSERT_TRUE(play(false)) << session.name << ", block " << block;
        TestAccess::aheadCounts(*fx) = {};
        for (int b = 0; b < 2 * 44100 / 64; ++b) ASSERT_TRUE(play(true)) << session.name << ", block " << block;
        const TestAccess::AheadCounts moving = TestAccess::aheadCounts(*fx);
        TestAccess::aheadCounts(*fx) = {};
        for (int b = 0; b < 44100 / 64; ++b) ASSERT_TRUE(play(false)) << session.name << ", block " << block;
        const TestAccess::AheadCounts resting = TestAccess::aheadCounts(*fx);

        const int64_t hops = (moving.taken + moving.analysed + moving.onTime) / 8;
        ASSERT_GE(hops, 2 * 44100 / 2048 - 1) << session.name;
        EXPECT_NEAR(double(moving.analysed), double(hops * session.remappedAtHop), 8.0) << session.name;
        EXPECT_NEAR(double(moving.onTime), double(hops * session.onTime), 8.0) << session.name;
        // Stages computed ahead and not taken: a block's share when the
        // changes begin, and the next hop's stages computed by the end.
        EXPECT_LE(moving.stages - 2 * moving.taken - moving.analysed, 4) << session.name;
        EXPECT_LE(resting.stages - 2 * resting.taken - resting.analysed, 2 * 8) << session.name;
        // At rest again, whole frames come ahead within a few hops.
        const int64_t restingFrames = resting.taken + resting.analysed + resting.onTime;
        EXPECT_GE(resting.taken, restingFrames - 3 * 8) << session.name;
    }
}

// The stretch moved every third hop or so (four stereo layers at 2048 points,
// a hop of 256), each a lone change, so the sizes stay settled and stages are
// computed ahead again at once. A block whose hop finds its stages computed
// ahead thrown away by the change redoes both stages of its 8 channel frames,
// and may compute nothing ahead besides (once 16 redone and 16 of the next hop
// ahead in blocks as long as a hop, 16 and 2 in blocks of an eighth). In no
// block are more stages computed, at the hop and ahead together, than the 16
// of one hop, and the output is the on-time output.
TEST_P(Both, NoBlockComputesMoreThanAHopOfStagesWhileTheSizesChangeNowAndThen) {
    const auto left = testsignals::noise(1 << 18, 76), right = testsignals::noise(1 << 18, 77);
    constexpr int kHop = 256, kHopStages = 16;
    // Block length, and blocks from one change to the next: in the short
    // blocks 3 hops and a block, so that the change falls at every place in
    // the hop in turn, the hop's own block among them.
    const struct {
        int block, between;
    } rows[] = {{kHop, 3}, {kHop / 8, 25}};
    for (const auto [block, between] : rows) {
        auto ahead = std::make_unique<Fx>(GetParam()), onTime = std::make_unique<Fx>(GetParam());
        TestAccess::computeAhead(*onTime) = false;
        for (Fx* fx : {ahead.get(), onTime.get()}) {
            fx->set(rondo::kBands, 0.75f);
            fourLoops(*fx);
        }
        int64_t most = 0, changes = 0;
        auto plan = [&](Step& step, int, int64_t at, std::mt19937&) {
            step.frames = block;
            if (at == 0 || at % (between * block) != 0) return;
            step.parameters = {{rondo::kStretch, at / (between * block) % 2 ? 0.35f : 0.3f}};
            ++changes;
        };
        auto stages = [](const TestAccess::AheadCounts& c) { return 2 * c.onTime + c.analysed + c.stages; };
        lockstep::expectSameBlocks<Step>(
            *ahead, *onTime, "a size change every 3 hops", 4.0, kRate, 78, left, right, size_t(block), plan,
            [&](Fx& fx, const Step& step, const float* inL, const float* inR, float* outL, float* outR) {
                const int64_t before = stages(TestAccess::aheadCounts(fx));
                play(fx, step, inL, inR, outL, outR);
                if (&fx == ahead.get()) most = std::max(most, stages(TestAccess::aheadCounts(fx)) - before);
            });
        if (HasFatalFailure()) return;
        ASSERT_EQ(ahead->fftSize, 2048);
        EXPECT_GE(changes, 4 * 44100 / (between * block) - 1) << block;
        EXPECT_LE(most, kHopStages) << block;
        if (block == kHop) {
            EXPECT_EQ(most, kHopStages);  // a hop's block computes the hop's own
        } else {
            // Frames computed ahead were taken all along.
            EXPECT_GE(TestAccess::aheadCounts(*ahead).taken, TestAccess::aheadCounts(*ahead).onTime) << block;
        }
    }
}

// ---- real time ----------------------------------------------------------------------------

TEST_P(Both, AudioPathNeverAllocatesLocksOrTouchesFiles) {
    if (!rtcheck::available()) GTEST_SKIP() << "the real-time checker needs the plain allocator";
    TempDir dir;
    const std::string path = dir.path("rt.aifc");
    writeFile(path, 2, testsignals::noise(2 * 100000, 51));
    Fx fx(GetParam());
    for (int k = 0; k < 4; ++k) {
        fx.selectLayer(k);
        fx.loadFile(path.c_str());
        fx.set(rondo::kShift, 0.3f + 0.1f * float(k));
        fx.set(rondo::kEnd, 0.2f);
        fx.set(rondo::kTransport1 + k, k == 3 ? 0.75f : 0.25f);
    }
    fx.set(rondo::kBands, 1.0f);  // 16384 points
    fx.set(rondo::kStretch, 1.0f);
    const std::vector<float> in = testsignals::noise(4096, 52);
    std::vector<float> outL(4096), outR(4096);
    fx.runSilence(512);
    rtcheck::Counts total;
    for (int round = 0; round < 200; ++round) {
        gHost.time.tempo = 60.0 + round;
        gHost.time.ppqPos = round * 0.5;
        gHost.time.timeSigNumerator = 1 + round % 7;
        fx.hostTempo = float(90 + round);
        const int n = 1 + (round * 977) % 4096;
        float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
        float* outs[2] = {outL.data(), outR.data()};
        rtcheck::RealtimeScope scope;
        fx.midi(static_cast<unsigned char>(0x90 | (round % 4)), static_cast<unsigned char>(round % 128), 100);
        fx.midi(0xB0, static_cast<unsigned char>(round % 2 ? 7 : 70), static_cast<unsigned char>(round % 128));
        fx.midi(0xE0, static_cast<unsigned char>(round), 0x40);
        fx.set(rondo::kBpmLock, round % 3 ? 1.0f : 0.0f);
        fx.set(rondo::kBpm, float(round % 10) * 0.1f);
        fx.set(rondo::kFilePos, float(round % 4) * 0.25f);
        fx.set(rondo::kTransport1 + round % 4, float(round % 4) * 0.25f);
        fx.set(rondo::kBands, round % 50 ? 1.0f : 0.3f);
        fx.processReplacing(ins, outs, n);
        fx.process(ins, outs, n);
        const rtcheck::Counts c = scope.counts();
        total.allocations += c.allocations;
        total.locks += c.locks;
        total.fileOpens += c.fileOpens;
    }
    EXPECT_EQ(total.allocations, 0);
    EXPECT_EQ(total.locks, 0);
    EXPECT_EQ(total.fileOpens, 0);
}

TEST_P(Both, HostileParameterValuesAndRatesStayFinite) {
    const float hostile[] = {-1.0f, 2.0f, 1e30f, -1e30f, kNaN, INFINITY, -INFINITY, 0.0f, 1.0f};
    Fx fx(GetParam());
    fx.set(rondo::kTransport1, 0.75f);
    const std::vector<float> in = testsignals::noise(3000, 61);
    std::vector<float> l, r;
    for (int round = 0; round < 300; ++round) {
        fx.set(round % rondo::kTag, hostile[size_t(round * 7) % std::size(hostile)]);
        if (round % 37 == 0) fx.setSampleRate(hostile[size_t(round) % std::size(hostile)]);
        fx.run(in, in, &l, &r, 1000);
    }
    fx.setSampleRate(kRate);
    fx.setProgram(0);
    fx.set(rondo::kTransport1, 0.25f);
    const std::vector<float> clean = testsignals::noise(60000, 62);
    fx.run(clean, clean, &l, &r);
    for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
}

INSTANTIATE_TEST_SUITE_P(Builds, Both, ::testing::Values(Build::Vst, Build::Rtas), buildName);

}  // namespace
