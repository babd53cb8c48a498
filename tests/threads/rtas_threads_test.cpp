// Every RTAS bundle through the simulated RTAS host while an instance renders
// on an audio thread: MIDI and a changing tempo before every block there;
// control changes, reads and texts, touches, meters, the delay and saved and
// restored documents on the host's other thread. The thread-sanitizer pass
// fails on any race these calls reach.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/rtashost.h"
#include "host/signals.h"
#include "tests/support/bundles.h"
#include "tests/support/threadrig.h"

namespace {

constexpr int32_t kBlock = 256;

std::vector<std::string> rtasBundles() {
    std::vector<std::string> out;
    for (const std::string& path : testbundles::paths())
        if (testbundles::testName(path).ends_with("_rtas")) out.push_back(path);
    return out;
}

class RtasAcrossThreads : public ::testing::TestWithParam<std::string> {};

TEST_P(RtasAcrossThreads, ControlsDocumentsAndMetersDuringRenders) {
    std::string error;
    auto bundle = rtashost::Bundle::load(GetParam(), &error);
    ASSERT_TRUE(bundle) << error;
    int32_t result = -1;
    auto instance = bundle->instantiate(bundle->findType("stereo"), rtashost::HostOptions{}, &result);
    ASSERT_TRUE(instance) << result;
    rtashost::Instance& in = *instance;
    const int32_t controls = in.numControls();
    std::vector<rtashost::Chunk> document;
    ASSERT_EQ(in.save(&document), 0);

    std::vector<std::vector<float>> input(2), output(2, std::vector<float>(kBlock));
    fxhost::makeSignal("noise", 2, kBlock, 44100.0f, input);
    bool finite = true;
    auto audio = [&](int b) {
        // The host's tempo and MIDI for this block: a note, a controller, a bend.
        in.host().bpm = 60.0 + (b * 13) % 180;
        const uint8_t channel = uint8_t(b % 4);
        in.postMidi({{0, uint8_t(0x90 | channel), uint8_t(36 + (b * 7) % 48), 100},
                     {kBlock / 2, uint8_t(0xB0 | channel), uint8_t(1 + b % 21), uint8_t((b * 37) % 128)},
                     {kBlock - 1, 0xE0, uint8_t((b * 11) % 128), uint8_t((b * 5) % 128)}});
        float* ins[2] = {input[0].data(), input[1].data()};
        float* outs[2] = {output[0].data(), output[1].data()};
        in.render(ins, outs, kBlock);
        for (const std::vector<float>& c : output)
            for (float v : c) finite = finite && std::isfinite(v);
    };
    auto host = [&](int c) {
        // Controls from 1 (the master bypass) up, values across the whole long range.
        const int32_t index = 1 + c % controls;
        const int32_t value = int32_t(int64_t(c % 9) * 536870911 - 2147483647);
        in.touch(index);
        in.set(index, value);
        (void)in.text(index, in.value(index));
        in.release(index);
        (void)in.delay();
        std::vector<int32_t> levels;
        std::vector<char> clips;
        in.meters(&levels, &clips);
        std::vector<rtashost::Chunk> saved;
        if (c % 31 == 30) in.save(&saved);
        if (c % 89 == 88) in.restore(document);
    };
    const int calls = threadrig::runAlongside(160, audio, host, 3 * controls);
    EXPECT_GE(calls, 3 * controls);
    EXPECT_TRUE(finite);
    EXPECT_EQ(in.host().noticesDuringRender, 0) << "a delay change was told from inside a render";
}

rtashost::Instance* stereoOf(const std::string& name, std::unique_ptr<rtashost::Bundle>* bundle,
                             std::unique_ptr<rtashost::Instance>* instance) {
    for (const std::string& path : testbundles::paths()) {
        if (testbundles::testName(path) != name) continue;
        std::string error;
        *bundle = rtashost::Bundle::load(path, &error);
        EXPECT_TRUE(*bundle) << error;
        if (!*bundle) return nullptr;
        int32_t result = -1;
        *instance = (*bundle)->instantiate((*bundle)->findType("stereo"), rtashost::HostOptions{}, &result);
        EXPECT_TRUE(*instance) << result;
        return instance->get();
    }
    ADD_FAILURE() << "no bundle " << name;
    return nullptr;
}

// Two host threads set the size control of an effect whose delay follows it,
// at once; each call tells the delay it finds changed. Once both calls have
// returned, the delay the host heard last is the process's: 8000 checks.
TEST(RtasDelayThreads, TwoHostThreadsNeverLeaveAnOlderDelayTold) {
    std::unique_ptr<rtashost::Bundle> bundle;
    std::unique_ptr<rtashost::Instance> instance;
    rtashost::Instance* in = stereoOf("warble_rtas", &bundle, &instance);
    ASSERT_TRUE(in);
    const int32_t bands = 4;  // pvocbands: 11 sizes
    ASSERT_NE(std::string(in->control(bands).names).find("bands"), std::string::npos);
    const int32_t initial = in->delay();
    constexpr int kChecks = 8000;
    std::barrier round(2);
    int stale = 0;
    auto host = [&](int w) {
        for (int r = 0; r < kChecks; ++r) {
            round.arrive_and_wait();
            // The two threads choose different sizes.
            const int64_t step = (2 * r + w) % 11;
            in->set(bands, int32_t(step * 429496729 - 2147483647));
            round.arrive_and_wait();
            if (w != 0) continue;
            const std::vector<int32_t>& told = in->host().delayNotices;
            if ((told.empty() ? initial : told.back()) != in->delay()) ++stale;
        }
    };
    std::thread other(host, 1);
    host(0);
    other.join();
    EXPECT_EQ(stale, 0) << "of " << kChecks << " checks";
    EXPECT_GT(in->host().delayNotices.size(), 1u);
}

// A size change made on another host thread while the host is being told a
// delay (inside its delay callback), with the interleaving forced: that
// thread's call finds the delay being told and leaves; once the first call
// returns, the host has heard the newest delay last.
TEST(RtasDelayThreads, ChangeMadeWhileTheHostIsBeingToldIsToldBeforeTheCallReturns) {
    std::unique_ptr<rtashost::Bundle> bundle;
    std::unique_ptr<rtashost::Instance> instance;
    rtashost::Instance* in = stereoOf("warble_rtas", &bundle, &instance);
    ASSERT_TRUE(in);
    const int32_t bands = 4;  // pvocbands: 11 sizes
    ASSERT_NE(std::string(in->control(bands).names).find("bands"), std::string::npos);
    auto sizeStep = [](int64_t step) { return int32_t(step * 429496729 - 2147483647); };
    const int32_t initial = in->delay();
    int32_t second = -1;
    bool changed = false;
    in->host().onDelayChanged = [&](int32_t) {
        if (changed) return;
        changed = true;
        std::thread([&] {
            in->set(bands, sizeStep(9));
            second = in->delay();
        }).join();
    };
    in->set(bands, sizeStep(2));
    // What the host heard by then (every later instance call tells too).
    const std::vector<int32_t> heard = in->host().delayNotices;
    in->host().onDelayChanged = nullptr;
    ASSERT_TRUE(changed);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NE(heard[0], initial);
    EXPECT_NE(heard[0], second);
    EXPECT_EQ(heard[1], second);
    EXPECT_EQ(in->delay(), second);
}

// The meters' peaks while an instance renders on the audio thread and the
// host reads its meters on another, as fast as it can. The master bypass
// copies the input, so the peaks are the input's: quiet blocks, and now and
// then one block that clips (1.2, held at 0.84 after, so it clips once).
// Every clipping block is reported exactly once: a clip is never lost
// between the meters' read and their clear, and a cleared clip never comes
// back.
TEST(RtasMeterThreads, EveryClipIsReportedOnce) {
    std::unique_ptr<rtashost::Bundle> bundle;
    std::unique_ptr<rtashost::Instance> instance;
    rtashost::Instance* in = stereoOf("swirl_rtas", &bundle, &instance);
    ASSERT_TRUE(in);
    ASSERT_EQ(in->set(in->masterBypass(), INT32_MAX), 0);
    constexpr int kClips = 2000;
    std::vector<float> quiet(kBlock, 0.1f), loud(kBlock, 0.1f);
    loud[kBlock / 2] = -1.2f;
    std::atomic<bool> done{false};
    std::atomic<int> polls{0};
    int reported[2] = {0, 0};
    auto read = [&] {
        std::vector<int32_t> levels;
        std::vector<char> clips;
        in->meters(&levels, &clips);
        for (size_t c = 0; c < 2 && c < clips.size(); ++c) reported[c] += clips[c];
        polls.fetch_add(1);
    };
    std::thread meters([&] {
        while (!done.load()) read();
    });
    std::vector<float> outL(kBlock), outR(kBlock);
    float* outs[2] = {outL.data(), outR.data()};
    for (int e = 0; e < kClips; ++e) {
        float* ins[2] = {loud.data(), loud.data()};
        in->render(ins, outs, kBlock);
        // Quiet blocks until two reads have begun since: the clip was taken.
        const int after = polls.load() + 2;
        ins[0] = ins[1] = quiet.data();
        while (polls.load() < after) in->render(ins, outs, kBlock);
    }
    done = true;
    meters.join();
    read();
    EXPECT_EQ(reported[0], kClips);
    EXPECT_EQ(reported[1], kClips);
}

INSTANTIATE_TEST_SUITE_P(Bundles, RtasAcrossThreads, ::testing::ValuesIn(rtasBundles()),
                         [](const auto& info) { return testbundles::testName(info.param); });

}  // namespace
