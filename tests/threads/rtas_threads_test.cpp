// Every RTAS bundle through the simulated RTAS host while an instance renders
// on an audio thread: MIDI and a changing tempo before every block there;
// control changes, reads and texts, touches, meters, the delay and saved and
// restored documents on the host's other thread. The thread-sanitizer pass
// fails on any race these calls reach.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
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

INSTANTIATE_TEST_SUITE_P(Bundles, RtasAcrossThreads, ::testing::ValuesIn(rtasBundles()),
                         [](const auto& info) { return testbundles::testName(info.param); });

}  // namespace
