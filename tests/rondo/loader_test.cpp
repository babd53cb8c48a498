// rondo's loads against its audio thread: a host moves a layer's file
// position while the layer plays, and while it records, with blocks running
// on an audio thread meanwhile. Loads fill samples of their own, which the
// audio thread takes over at the start of a block; the thread-sanitizer pass
// fails on any race, and every build checks what the layer holds afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "effects/rondo/rondo.h"
#include "tests/rondo/soundfiles.h"
#include "tests/support/noise.h"
#include "tests/support/threadrig.h"

namespace {

using Build = rondo::Build;
constexpr int kBlock = 512;
constexpr int64_t kFileFrames = 1000000;

// Without a host: every pin reads as connected, so the layer runs stereo, and
// no time information comes, so the effect keeps its own tempo.
struct Loop : rondo {
    explicit Loop(Build b) : rondo(nullptr, b) { setSampleRate(44100.0f); }
    void set(int p, float v) { setParameter(p + indexBase(), v); }
    void block(const float* left, const float* right) {
        float* ins[2] = {const_cast<float*>(left), const_cast<float*>(right)};
        float* outs[2] = {outL.data(), outR.data()};
        processReplacing(ins, outs, kBlock);
        for (int i = 0; i < kBlock; ++i) finite = finite && std::isfinite(outL[size_t(i)]) && std::isfinite(outR[size_t(i)]);
    }
    // A block of no frames: loads handed over take their layers here.
    void land() { processReplacing(nullptr, nullptr, 0); }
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

// The host thread moves the position (the read happens on its own thread);
// the audio thread moves it too, every tenth block (its loader thread reads).
// Once the last move has landed, the layer holds the file from there.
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

    // A last move from this thread; the loader may still finish one the audio
    // thread asked for, which reads the same position.
    const float last = 0.25f;
    fx.set(rondo::kFilePos, last);
    const int64_t start = startFor(last);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fx.block(inL.data(), inR.data());
    } while (fx.layers[0].bufferL[0] != file.left[size_t(start)] && std::chrono::steady_clock::now() < deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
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

    // The last move: read on this thread, taken over by the next block, which
    // then records its input from where the recording stood.
    const float last = 0.25f;
    fx.set(rondo::kFilePos, last);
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

INSTANTIATE_TEST_SUITE_P(Builds, Loader, ::testing::Values(Build::Vst, Build::Rtas),
                         [](const auto& info) { return info.param == Build::Vst ? "vst" : "rtas"; });

}  // namespace
