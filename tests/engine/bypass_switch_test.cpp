// Switching bypass while a steady sine plays, through the bundles as hosts
// drive them: the VST face (effSetBypass between blocks, every program) and
// the RTAS face (the master bypass control, mono and stereo, in place or not).
// A switch fades between the effect and the input at the delay told, so no
// sample-to-sample step may exceed 3 times the larger of the sine's own
// largest step and the largest step of the output where it has settled (a
// hard cut between a 0.5 sine and the effect steps by up to 1). Bypassed from
// the first block, the output is exactly the input at the delay told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/rtashost.h"
#include "tests/support/bundleprograms.h"
#include "tests/support/switchsteps.h"

using fxhost::Plugin;

namespace {

constexpr int kRate = 44100;
constexpr size_t kFrames = size_t(8 * kRate);
constexpr size_t kCheckFrom = size_t(kRate);        // the effects' own start-up lies before
constexpr size_t kSettle = size_t(kRate / 4);       // a switch's fade and what follows it lie within

using Audio = std::vector<std::vector<float>>;  // by channel

// 440 Hz at 0.5 from the first frame: the sine on the left, the cosine on the right.
Audio sine() {
    Audio a(2, std::vector<float>(kFrames, 0.0f));
    for (size_t i = 0; i < kFrames; ++i) {
        const double w = 2.0 * 3.141592653589793 * 440.0 * double(i) / kRate;
        a[0][i] = float(0.5 * std::sin(w));
        a[1][i] = float(0.5 * std::cos(w));
    }
    return a;
}

// Frames at which bypass switches (the first turns it on): block starts, the
// first at 1 s, then every 0.5 to 2 s from a seeded generator.
std::vector<size_t> switchFrames(int block, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(0.5, 2.0);
    std::vector<size_t> at;
    for (double t = 1.0; t < double(kFrames) / kRate - 0.3; t += gap(rng))
        at.push_back(size_t(t * kRate) / size_t(block) * size_t(block));
    return at;
}

void expectNoClick(const std::vector<float>& out, const std::vector<float>& in, const std::vector<size_t>& switches) {
    switchsteps::expectNoClick(out, in, switches, kCheckFrom, kSettle);
}

using bundleprograms::bundlePath;
using bundleprograms::programCount;

// ---- the VST face ----------------------------------------------------------------------------

struct VstCase {
    const char* bundle;
    int block;
};

std::unique_ptr<Plugin> openVst(const std::string& path, int program, int block) {
    std::string error;
    auto p = Plugin::load(path, &error);
    EXPECT_TRUE(p) << error;
    if (!p) return p;
    p->setSampleRate(float(kRate));
    p->setBlockSize(block);
    p->open();
    p->setProgram(program);
    p->resume();
    return p;
}

// Renders `in` in blocks of `block`, switching bypass at each of `switches`
// (on first), starting bypassed or not.
Audio renderVst(Plugin& p, const Audio& in, int block, const std::vector<size_t>& switches, bool startBypassed) {
    Audio out(2, std::vector<float>(in[0].size(), 0.0f));
    bool bypassed = startBypassed;
    p.dispatch(effSetBypass, 0, bypassed ? 1 : 0);
    size_t next = 0;
    for (size_t pos = 0; pos < in[0].size(); pos += size_t(block)) {
        if (next < switches.size() && switches[next] == pos) {
            bypassed = !bypassed;
            p.dispatch(effSetBypass, 0, bypassed ? 1 : 0);
            ++next;
        }
        const int n = int(std::min<size_t>(size_t(block), in[0].size() - pos));
        float* ins[2] = {const_cast<float*>(in[0].data()) + pos, const_cast<float*>(in[1].data()) + pos};
        float* outs[2] = {out[0].data() + pos, out[1].data() + pos};
        p.processBlock(ins, outs, n);
    }
    return out;
}

class VstBypassSwitch : public ::testing::TestWithParam<VstCase> {};

TEST_P(VstBypassSwitch, SwitchingFadesWithoutAStepAboveTheSignals) {
    const VstCase c = GetParam();
    const Audio in = sine();
    const std::vector<size_t> switches = switchFrames(c.block, unsigned(c.block));
    ASSERT_GE(switches.size(), 4u);
    const int programs = programCount(bundlePath(c.bundle));
    ASSERT_GT(programs, 0);
    for (int program = 0; program < programs; ++program) {
        SCOPED_TRACE("program " + std::to_string(program));
        auto p = openVst(bundlePath(c.bundle), program, c.block);
        ASSERT_TRUE(p);
        const Audio out = renderVst(*p, in, c.block, switches, false);
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            expectNoClick(out[size_t(ch)], in[size_t(ch)], switches);
        }
    }
}

TEST_P(VstBypassSwitch, BypassedFromTheFirstBlockIsExactlyTheInputAtTheToldDelay) {
    const VstCase c = GetParam();
    const Audio in = sine();
    const int programs = programCount(bundlePath(c.bundle));
    ASSERT_GT(programs, 0);
    for (int program = 0; program < programs; ++program) {
        SCOPED_TRACE("program " + std::to_string(program));
        auto p = openVst(bundlePath(c.bundle), program, c.block);
        ASSERT_TRUE(p);
        const size_t delay = size_t(p->heardDelay);
        const Audio out = renderVst(*p, in, c.block, {}, true);
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < kFrames; ++i) {
                const float expected = i >= delay ? in[size_t(ch)][i - delay] : 0.0f;
                ASSERT_EQ(std::memcmp(&out[size_t(ch)][i], &expected, sizeof(float)), 0)
                    << "channel " << ch << ", frame " << i << ", delay " << delay;
            }
        EXPECT_EQ(p->heardDelay, int(delay));
    }
}

std::string vstName(const ::testing::TestParamInfo<VstCase>& info) {
    std::string name = std::string(info.param.bundle) + "_" + std::to_string(info.param.block);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Blocks of 500 and 333 start inside the hops; blocks of 512 start on them.
INSTANTIATE_TEST_SUITE_P(Bundles, VstBypassSwitch,
                         ::testing::Values(VstCase{"rondo-au", 500}, VstCase{"rondo-rtas", 333},
                                           VstCase{"warble-au", 500}, VstCase{"warble-au", 512},
                                           VstCase{"warble-rtas", 333}, VstCase{"tidewarp-au", 500},
                                           VstCase{"tidewarp-rtas", 333}, VstCase{"grainmill-rtas", 500},
                                           VstCase{"grainmill-rtas", 512}),
                         vstName);

// ---- the RTAS face ---------------------------------------------------------------------------

// A control position 0..1 as the host's long.
int32_t toLong(double x) { return int32_t(std::floor(x * 4294967295.0 - 2147483648.0 + 0.5)); }

struct RtasCase {
    const char* bundle;
    // Control positions set before the render (index, 0..1), besides the defaults.
    std::vector<std::pair<int32_t, double>> settings;
    const char* label;
};

struct RtasRig {
    std::unique_ptr<rtashost::Bundle> bundle;
    std::unique_ptr<rtashost::Instance> instance;
};

RtasRig openRtas(const RtasCase& c, const char* type) {
    RtasRig rig;
    std::string error;
    rig.bundle = rtashost::Bundle::load(bundlePath(c.bundle), &error);
    EXPECT_TRUE(rig.bundle) << error;
    if (!rig.bundle) return rig;
    int32_t result = 0;
    rig.instance = rig.bundle->instantiate(rig.bundle->findType(type), rtashost::HostOptions{}, &result);
    EXPECT_TRUE(rig.instance) << result;
    if (rig.instance) {
        for (const auto& [index, x] : c.settings) EXPECT_EQ(rig.instance->set(index, toLong(x)), 0);
    }
    return rig;
}

Audio renderRtas(rtashost::Instance& in, const Audio& input, int block, const std::vector<size_t>& switches,
                 bool startBypassed, bool inPlace) {
    const int32_t channels = in.channels();
    Audio out(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) out[size_t(c)] = inPlace ? input[size_t(c)] : std::vector<float>(kFrames);
    Audio source = input;
    bool bypassed = startBypassed;
    const int32_t bypass = in.masterBypass();
    EXPECT_EQ(in.set(bypass, bypassed ? INT32_MAX : INT32_MIN), 0);
    size_t next = 0;
    for (size_t pos = 0; pos < kFrames; pos += size_t(block)) {
        if (next < switches.size() && switches[next] == pos) {
            bypassed = !bypassed;
            in.set(bypass, bypassed ? INT32_MAX : INT32_MIN);
            ++next;
        }
        const int32_t n = int32_t(std::min<size_t>(size_t(block), kFrames - pos));
        float* ins[2] = {};
        float* outs[2] = {};
        for (int32_t c = 0; c < channels; ++c) {
            outs[c] = out[size_t(c)].data() + pos;
            ins[c] = inPlace ? outs[c] : source[size_t(c)].data() + pos;
        }
        EXPECT_EQ(in.render(ins, outs, n), 0);
    }
    return out;
}

class RtasBypassSwitch : public ::testing::TestWithParam<RtasCase> {};

TEST_P(RtasBypassSwitch, TheMasterBypassFadesWithoutAStepAboveTheSignals) {
    const Audio in = sine();
    const int block = 500;
    const std::vector<size_t> switches = switchFrames(block, 7);
    for (const char* type : {"mono", "stereo"})
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(type) + (inPlace ? " in place" : ""));
            RtasRig rig = openRtas(GetParam(), type);
            ASSERT_TRUE(rig.instance);
            const Audio out = renderRtas(*rig.instance, in, block, switches, false, inPlace);
            for (size_t ch = 0; ch < out.size(); ++ch) {
                SCOPED_TRACE("channel " + std::to_string(ch));
                expectNoClick(out[ch], in[ch], switches);
            }
        }
}

TEST_P(RtasBypassSwitch, BypassedFromTheFirstBlockIsExactlyTheInputAtTheToldDelay) {
    const Audio in = sine();
    for (const char* type : {"mono", "stereo"})
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(type) + (inPlace ? " in place" : ""));
            RtasRig rig = openRtas(GetParam(), type);
            ASSERT_TRUE(rig.instance);
            const size_t delay = size_t(rig.instance->delay());
            const Audio out = renderRtas(*rig.instance, in, 333, {}, true, inPlace);
            for (size_t ch = 0; ch < out.size(); ++ch)
                for (size_t i = 0; i < kFrames; ++i) {
                    const float expected = i >= delay ? in[ch][i - delay] : 0.0f;
                    ASSERT_EQ(std::memcmp(&out[ch][i], &expected, sizeof(float)), 0)
                        << "channel " << ch << ", frame " << i << ", delay " << delay;
                }
            EXPECT_EQ(size_t(rig.instance->delay()), delay);
        }
}

std::string rtasName(const ::testing::TestParamInfo<RtasCase>& info) {
    std::string name = std::string(info.param.bundle) + "_" + info.param.label;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Bundles, RtasBypassSwitch,
    ::testing::Values(RtasCase{"rondo-rtas", {}, "defaults"}, RtasCase{"warble-rtas", {}, "defaults"},
                      // Octave down through a large frame, the sine bank out.
                      RtasCase{"warble-rtas", {{3, 0.1}, {4, 0.9}, {8, 1.0}}, "bank"},
                      RtasCase{"tidewarp-rtas", {}, "defaults"}, RtasCase{"grainmill-rtas", {}, "defaults"},
                      RtasCase{"swirl-rtas", {}, "defaults"},
                      // Fast, deep and high, with feedback, through all four taps.
                      RtasCase{"swirl-rtas",
                               {{2, 0.8}, {3, 0.9}, {4, 1.0}, {5, 0.9}, {7, 0.2}, {12, 1.0}, {13, 1.0}, {14, 1.0}},
                               "deep"}),
    rtasName);

}  // namespace
