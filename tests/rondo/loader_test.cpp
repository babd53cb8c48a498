// rondo's loads against its audio thread: a host moves a layer's file
// position while the layer plays, and while it records, with blocks running
// on an audio thread meanwhile; the effect's loader thread reads the file.
// Loads fill samples of their own, which the audio thread takes over at the
// start of a block; the thread-sanitizer pass fails on any race, and every
// build checks what the layer holds afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "effects/rondo/rondo.h"
#include "tests/rondo/soundfiles.h"
#include "tests/support/noise.h"
#include "tests/support/threadrig.h"

using namespace rondofx;

namespace {

using Build = rondo::Build;
constexpr int kBlock = 512;
constexpr int64_t kFileFrames = 1000000;

// Without a host: every pin reads as connected, so the layer runs stereo, and
// no time information comes, so the effect keeps its own tempo.
struct Loop : rondo {
    explicit Loop(Build b, audioMasterCallback host = nullptr) : rondo(host, b) { setSampleRate(44100.0f); }
    void set(int p, float v) { setParameter(p + indexBase(), v); }
    // A control change on a MIDI channel (0..15).
    void cc(int channel, int controller, int value) {
        VstMidiEvent ev{};
        ev.type = kVstMidiType;
        ev.byteSize = sizeof(ev);
        ev.midiData[0] = char(0xB0 | channel);
        ev.midiData[1] = char(controller);
        ev.midiData[2] = char(value);
        VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&ev);
        processEvents(&list);
    }
    void block(const float* left, const float* right) {
        float* ins[2] = {const_cast<float*>(left), const_cast<float*>(right)};
        float* outs[2] = {outL.data(), outR.data()};
        processReplacing(ins, outs, kBlock);
        for (int i = 0; i < kBlock; ++i) finite = finite && std::isfinite(outL[size_t(i)]) && std::isfinite(outR[size_t(i)]);
    }
    // A block of no frames: loads handed over take their layers here.
    void land() { processReplacing(nullptr, nullptr, 0); }
    // Until the loader thread has read every file position asked for.
    void awaitMoves() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (movesPending() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(movesPending());
    }
    std::vector<float> outL = std::vector<float>(kBlock), outR = std::vector<float>(kBlock);
    bool finite = true;
};

// A stereo file whose channels differ, and its channels.
struct StereoFile {
    StereoFile() : left(testsignals::noise(size_t(kFileFrames), 61)), right(testsignals::noise(size_t(kFileFrames), 62)) {
        std::vector<float> frames(2 * size_t(kFileFrames));
        for (size_t i = 0; i < size_t(kFileFrames); ++i) {
            frames[2 * i] = left[i];
            frames[2 * i + 1] = right[i];
        }
        writeFile(path, 2, frames);
    }
    TempDir dir;
    std::string path = dir.path("layer.aifc");
    std::vector<float> left, right;
};

// The first index in [from, to) where the layer's channel differs from what
// `expected` holds from its start on (expected[0] for channel[from]), or -1.
int64_t firstDifference(const float* channel, int64_t from, int64_t to, const float* expected) {
    for (int64_t i = from; i < to; ++i)
        if (channel[i] != expected[i - from]) return i;
    return -1;
}

// Where moveFile starts reading for a position: that fraction of the file.
int64_t startFor(float position) { return int64_t(float(kFileFrames) * position); }

const float kPositions[] = {0.1f, 0.4f, 0.05f, 0.3f, 0.45f, 0.2f};

class Loader : public ::testing::TestWithParam<Build> {};

// The host thread moves the position, and the audio thread too, every tenth
// block; the effect's loader thread reads for both. Once the last move has
// landed, the layer holds the file from there.
TEST_P(Loader, HostMovesTheFilePositionWhileTheLayerPlays) {
    StereoFile file;
    Loop fx(GetParam());
    fx.set(rondo::kStart, 0.0f);
    fx.set(rondo::kEnd, 0.2f);
    fx.set(rondo::kTransport1, 0.25f);  // play
    ASSERT_EQ(fx.loadFile(file.path.c_str()), 0);
    fx.land();
    const std::vector<float> inL = testsignals::noise(kBlock, 63), inR = testsignals::noise(kBlock, 64);
    threadrig::runAlongside(
        120,
        [&](int b) {
            if (b % 10 == 9) fx.set(rondo::kFilePos, kPositions[size_t(b / 10) % std::size(kPositions)]);
            fx.block(inL.data(), inR.data());
        },
        [&](int c) {
            fx.set(rondo::kFilePos, kPositions[size_t(c) % std::size(kPositions)]);
            (void)fx.getParameter(rondo::kFilePos + fx.indexBase());
            if (fx.isCaptureDone()) (void)fx.getWaveShape();
        },
        int(std::size(kPositions)));
    EXPECT_TRUE(fx.finite);

    // A last move from this thread, read by the loader, taken by the next block.
    const float last = 0.25f;
    fx.set(rondo::kFilePos, last);
    const int64_t start = startFor(last);
    fx.awaitMoves();
    fx.block(inL.data(), inR.data());
    const looplayer& l = fx.layers[0];
    EXPECT_EQ(firstDifference(l.bufferL, 0, looplayer::kLength, file.left.data() + start), -1);
    EXPECT_EQ(firstDifference(l.bufferR, 0, looplayer::kLength, file.right.data() + start), -1);
}

// The host thread moves the position while the layer records from a bar
// line. The recording's write index is the audio thread's alone: loads never
// move it. After the last move lands, the recording writes on into the
// loaded samples from where it stood.
TEST_P(Loader, HostMovesTheFilePositionWhileTheLayerRecords) {
    StereoFile file;
    Loop fx(GetParam());
    ASSERT_EQ(fx.loadFile(file.path.c_str()), 0);
    fx.land();
    fx.set(rondo::kBpmLock, 0.0f);
    fx.set(rondo::kBpm, 1.0f);          // 480 beats per minute: a bar every 22050 samples
    fx.set(rondo::kTransport1, 0.75f);  // play/rec: records from the next bar line
    const std::vector<float> inL = testsignals::noise(kBlock, 65), inR = testsignals::noise(kBlock, 66);
    constexpr int kBlocks = 80;
    threadrig::runAlongside(
        kBlocks, [&](int) { fx.block(inL.data(), inR.data()); },
        [&](int c) { fx.set(rondo::kFilePos, kPositions[size_t(c) % std::size(kPositions)]); },
        int(std::size(kPositions)));
    EXPECT_TRUE(fx.finite);
    const looplayer& l = fx.layers[0];
    ASSERT_GT(fx.lastRecording[0], 0.5f) << "the layer records";
    // Frames since the bar line, within the tempo's rounding.
    const int32_t before = l.writeIndex;
    EXPECT_NEAR(before, kBlocks * kBlock - 22050, 2);

    // The last move: read by the loader, taken over by the next block, which
    // then records its input from where the recording stood.
    const float last = 0.25f;
    fx.set(rondo::kFilePos, last);
    fx.awaitMoves();
    const int64_t start = startFor(last);
    constexpr int kMoreBlocks = 20;
    const std::vector<float> moreL = testsignals::noise(kMoreBlocks * kBlock, 67);
    const std::vector<float> moreR = testsignals::noise(kMoreBlocks * kBlock, 68);
    for (int b = 0; b < kMoreBlocks; ++b) fx.block(moreL.data() + b * kBlock, moreR.data() + b * kBlock);
    const int32_t after = l.writeIndex;
    ASSERT_EQ(after, before + kMoreBlocks * kBlock);
    // Loaded before and after the recorded stretch, the recording inside it.
    EXPECT_EQ(firstDifference(l.bufferL, 0, before, file.left.data() + start), -1);
    EXPECT_EQ(firstDifference(l.bufferR, 0, before, file.right.data() + start), -1);
    EXPECT_EQ(firstDifference(l.bufferL, before, after, moreL.data()), -1);
    EXPECT_EQ(firstDifference(l.bufferR, before, after, moreR.data()), -1);
    EXPECT_EQ(firstDifference(l.bufferL, after, looplayer::kLength, file.left.data() + start + after), -1);
    EXPECT_EQ(firstDifference(l.bufferR, after, looplayer::kLength, file.right.data() + start + after), -1);
}

// Loads that no block has taken yet are overtaken: the next block takes only
// the newest, and until then the layer keeps what it plays.
TEST_P(Loader, ANewerLoadOvertakesOneNotYetTaken) {
    StereoFile file;
    Loop fx(GetParam());
    ASSERT_EQ(fx.loadFile(file.path.c_str()), 0);
    fx.set(rondo::kFilePos, 0.1f);
    fx.set(rondo::kFilePos, 0.3f);
    fx.awaitMoves();
    const looplayer& l = fx.layers[0];
    EXPECT_EQ(l.bufferL[0], 0.0f) << "nothing taken before a block";
    fx.land();
    EXPECT_EQ(firstDifference(l.bufferL, 0, looplayer::kLength, file.left.data() + startFor(0.3f)), -1);
    EXPECT_EQ(firstDifference(l.bufferR, 0, looplayer::kLength, file.right.data() + startFor(0.3f)), -1);
    // Emptying the layer overtakes a move as well.
    fx.set(rondo::kFilePos, 0.2f);
    fx.closeFile();
    fx.land();
    EXPECT_EQ(l.bufferL[0], 0.0f);
    EXPECT_EQ(l.bufferR[looplayer::kLength - 1], 0.0f);
}

// ---- program changes against the audio thread ----------------------------------------------

// Per-layer values of program p, layer k: each differs from every other and
// from every value a MIDI controller gives (d / 128).
struct LayerValues {
    float shift, start, end, gain, filepos;
};
LayerValues valuesOf(int p, int k) {
    const float d = 0.01f * float(p) + 0.001f;
    return {0.3f + 0.1f * float(k) + d, 0.1f * float(k) + d, 0.5f + 0.1f * float(k) + d, 0.9f - 0.1f * float(k) + d,
            0.05f * float(k) + d};
}

// A host changes programs, and now and then restores a bank chunk, while the
// audio thread takes MIDI volume on channel 4, which selects layer 4 and sets
// its gain. Each change loads every layer (milliseconds) between the layer's
// first and last values. Every layer keeps the program's values, in the live
// state and in the records the chunk saves; the volume reaches layer 4 alone,
// during the changes and after.
TEST_P(Loader, ProgramChangesAgainstMidiVolumeKeepEachLayersValues) {
    Loop fx(GetParam());
    for (int p = 0; p < rondo::kNumPrograms; ++p) {
        rondoprogram& r = fx.programs[p];
        r.bpmlock = 0.0f;
        for (int k = 0; k < rondo::kLayers; ++k) {
            const LayerValues v = valuesOf(p, k);
            r.shift[k] = v.shift;
            r.start[k] = v.start;
            r.end[k] = v.end;
            r.gain[k] = v.gain;
            r.filepos[k] = v.filepos;
            r.usefile[k] = 0.0f;  // every layer is cleared and its overview rebuilt
            r.transport[k] = 0.25f;
        }
    }
    void* data = nullptr;
    const VstInt32 bankSize = fx.getChunk(&data, false);
    std::vector<char> bank(static_cast<char*>(data), static_cast<char*>(data) + bankSize);
    constexpr int kChanges = 100;
    std::atomic<bool> changing{true};
    std::atomic<int> volumeSeen{0};  // blocks after which layer 4 had the volume just sent
    std::thread host([&] {
        for (int c = 0; c < kChanges; ++c) {
            if (c % 10 == 9) {
                std::vector<char> copy = bank;
                fx.setChunk(copy.data(), VstInt32(copy.size()), false);  // selects program 0
            } else {
                fx.setProgram(c % 2);
            }
        }
        changing = false;
    });
    const std::vector<float> in = testsignals::noise(kBlock, 69);
    for (int b = 0; changing; ++b) {
        const int value = 1 + b % 100;
        fx.cc(3, 7, value);
        if (fx.gain[3] == float(value) / 128.0f) volumeSeen.fetch_add(1);
        fx.block(in.data(), in.data());
    }
    host.join();
    EXPECT_TRUE(fx.finite);
    EXPECT_GT(volumeSeen.load(), 0);

    const int last = fx.getProgram();
    auto isVolume = [](float g) { return g * 128.0f == float(int(g * 128.0f)) && g > 0.0f && g < 1.0f; };
    for (int p = 0; p < rondo::kNumPrograms; ++p) {
        const rondoprogram& r = fx.programs[p];
        for (int k = 0; k < rondo::kLayers; ++k) {
            const LayerValues v = valuesOf(p, k);
            EXPECT_EQ(r.shift[k], v.shift) << p << " " << k;
            EXPECT_EQ(r.start[k], v.start) << p << " " << k;
            EXPECT_EQ(r.end[k], v.end) << p << " " << k;
            EXPECT_EQ(r.filepos[k], v.filepos) << p << " " << k;
            if (k < 3) {
                EXPECT_EQ(r.gain[k], v.gain) << p << " " << k;
            } else {
                EXPECT_TRUE(r.gain[k] == v.gain || isVolume(r.gain[k])) << p << " " << r.gain[k];
            }
            if (p != last) continue;
            EXPECT_EQ(fx.start[k], v.start) << k;
            EXPECT_EQ(fx.end[k], v.end) << k;
            EXPECT_EQ(fx.filepos[k], v.filepos) << k;
            if (k < 3) {
                EXPECT_EQ(fx.gain[k], v.gain) << k;
            }
        }
    }
    // Volume on channel 2 after the changes: layer 2's gain, stored in the program.
    fx.cc(1, 7, 64);
    EXPECT_EQ(fx.gain[1], 0.5f);
    EXPECT_EQ(fx.programs[last].gain[1], 0.5f);
    EXPECT_EQ(fx.currentLayer(), 1);
    EXPECT_EQ(fx.gain[0], valuesOf(last, 0).gain);
}

// The host's transport for the tempo lock of the VST build.
std::atomic<double> gTempo{120.0};
VstIntPtr tempoHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    static VstTimeInfo time{};
    if (opcode != audioMasterGetTime) return 0;
    time.tempo = gTempo.load();
    time.flags = kVstTempoValid;
    return reinterpret_cast<VstIntPtr>(&time);
}

// An effect whose program change stops before one of its parameters until
// the test lets it go on.
struct PausingLoop : Loop {
    explicit PausingLoop(Build b) : Loop(b, tempoHost) {}
    void setParameter(VstInt32 index, float v) override {
        if (index == pauseAt.load()) {
            pauseAt = -1;
            paused.release();
            resume.acquire();
        }
        Loop::setParameter(index, v);
    }
    std::atomic<int> pauseAt{-1};
    std::binary_semaphore paused{0}, resume{0};
};

// A tempo change the tempo lock takes while a program change runs on another
// thread still keeps the loops' length in beats: the stretch factor follows
// the tempo once the program change is done, and the bpm and stretch stored
// stay a pair.
TEST_P(Loader, TempoChangeDuringAProgramChangeKeepsTheLoopLength) {
    gTempo = 120.0;
    PausingLoop fx(GetParam());
    fx.hostTempo = 120.0f;
    fx.set(rondo::kBpmLock, 1.0f);
    fx.set(rondo::kStretch, 0.5f);  // factor 10
    const std::vector<float> in = testsignals::noise(kBlock, 70);
    for (int b = 0; b < 4; ++b) fx.block(in.data(), in.data());
    const float lengthBefore = fx.stretchFactor * fx.beatsPerSecond;  // constant while the loops keep their length
    EXPECT_NEAR(fx.stretchFactor, 10.0f, 1e-3f);

    fx.pauseAt = rondo::kRelease + fx.indexBase();
    std::thread change([&] { fx.setProgram(0); });
    fx.paused.acquire();
    EXPECT_TRUE(fx.inSetProgram());
    gTempo = 240.0;
    fx.hostTempo = 240.0f;
    for (int b = 0; b < 3; ++b) fx.block(in.data(), in.data());
    fx.resume.release();
    change.join();
    EXPECT_FALSE(fx.inSetProgram());
    for (int b = 0; b < 3; ++b) fx.block(in.data(), in.data());

    EXPECT_NEAR(fx.beatsPerSecond, 4.0f, 1e-3f);
    EXPECT_NEAR(fx.stretchFactor, 5.0f, 1e-3f);
    EXPECT_NEAR(fx.stretchFactor * fx.beatsPerSecond, lengthBefore, 1e-3f * lengthBefore);
    EXPECT_EQ(fx.programs[0].stretch, fx.stretch);
    EXPECT_EQ(fx.programs[0].bpm, fx.bpm);
}

INSTANTIATE_TEST_SUITE_P(Builds, Loader, ::testing::Values(Build::Vst, Build::Rtas),
                         [](const auto& info) { return info.param == Build::Vst ? "vst" : "rtas"; });

}  // namespace
