// The spectral effects whose delay follows their settings (grainmill and
// warble), through their bundles in both shapes hosts have: everything on one
// thread (offline hosts, plug-in checkers) and processing on a thread of its
// own. Whatever the shape, the host hears the delay the settings select, and
// an impulse comes out exactly there: from a fresh instance, after a change,
// and with bypass switched on before the first block (a session restored
// bypassed), then off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "effects/grainmill/robot.h"
#include "effects/warble/pvocpitch.h"
#include "host/plugin.h"

using namespace grainmill;
using namespace warble;

using fxhost::Plugin;

namespace {

struct EffectRow {
    const char* name;
    const char* bundle;
    int bands;  // the parameter that selects N = 2 * 2^int(10v + 3)
    // Every other sound parameter at a value that passes an impulse whole.
    std::vector<std::pair<int, float>> neutral;
    int programs;
    // With the neutral sound, the frames pass any impulse whole. warble's
    // frames smear one that does not sit where they start; its own suite
    // checks that case where the frames' place is known.
    bool passesImpulses;
};

const EffectRow kGrainmill{"grainmill",
                           FX_GRAINMILL_BUNDLE,
                           robot::kBands,
                           {{robot::kBandShift, 0.5f},
                            {robot::kPhaseShift, 0.5f},
                            {robot::kPhaseNull, 0.0f},
                            {robot::kScramble, 0.0f},
                            {robot::kPhaseNoise, 0.0f},
                            {robot::kGain, 0.5f}},
                           robot::kNumPrograms,
                           true};
const EffectRow kWarble{"warble",
                        FX_WARBLE_BUNDLE,
                        pvocpitch::kBands,
                        {{pvocpitch::kPitchShift, 0.5f},
                         {pvocpitch::kOctave, 0.5f},
                         {pvocpitch::kPartialGate, 0.0f},
                         {pvocpitch::kCents, 0.5f},
                         {pvocpitch::kMidiHarmonics, 1.0f},
                         {pvocpitch::kSineFft, 0.0f},
                         {pvocpitch::kMidiVocoder, 0.0f},
                         {pvocpitch::kTuning, 0.0f}},
                        pvocpitch::kNumPrograms,
                        false};

enum class Shape { OneThread, OwnThread };
const char* shapeName(Shape s) { return s == Shape::OneThread ? "OneThread" : "OwnThread"; }

int sizeFor(float bands) { return 2 * (1 << int(10.0f * std::clamp(bands, 0.0f, 1.0f) + 3.0f)); }

constexpr int kBlock = 512;

// A host of either shape around one loaded bundle.
class Host {
public:
    Host(const EffectRow& row, Shape shape) : row_(row), shape_(shape) {
        std::string error;
        plugin = Plugin::load(row.bundle, &error);
        EXPECT_TRUE(plugin) << error;
        if (!plugin) return;
        plugin->setSampleRate(44100.0f);
        plugin->setBlockSize(kBlock);
        plugin->open();
        plugin->resume();
    }

    void neutral() {
        for (const auto& [index, value] : row_.neutral) plugin->setParameter(index, value);
    }
    int selected() { return sizeFor(plugin->getParameter(row_.bands)); }

    // Stereo blocks of `block` samples where the host runs processing, each
    // followed by a host call from the host's own thread (the test's).
    std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& in, int block = kBlock) {
        std::vector<std::vector<float>> out(2, std::vector<float>(in[0].size(), 0.0f));
        for (size_t pos = 0; pos < in[0].size(); pos += size_t(block)) {
            const int n = int(std::min<size_t>(size_t(block), in[0].size() - pos));
            float* ins[2] = {const_cast<float*>(in[0].data()) + pos, const_cast<float*>(in[1].data()) + pos};
            float* outs[2] = {out[0].data() + pos, out[1].data() + pos};
            onAudioThread([&] { plugin->processBlock(ins, outs, n); });
            plugin->dispatch(effEditIdle);
        }
        return out;
    }

    template <class F>
    void onAudioThread(F&& f) {
        if (shape_ == Shape::OneThread) {
            f();
        } else {
            std::thread audio(std::forward<F>(f));
            audio.join();
        }
    }

    std::unique_ptr<Plugin> plugin;

private:
    const EffectRow& row_;
    Shape shape_;
};

size_t loudest(const std::vector<float>& v, size_t from, size_t to) {
    return size_t(std::max_element(v.begin() + long(from), v.begin() + long(to),
                                   [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                  v.begin());
}

// ---- every factory program, bypassed from the first block, then not ----------------------------

struct ProgramCase {
    const EffectRow* row;
    int program;
    Shape shape;
};

class BypassFromTheStart : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(BypassFromTheStart, ImpulsesComeOutAtTheToldDelayBypassedAndAfter) {
    const ProgramCase& c = GetParam();
    Host host(*c.row, c.shape);
    ASSERT_TRUE(host.plugin);
    Plugin& p = *host.plugin;
    p.setProgram(c.program);
    host.neutral();
    p.dispatch(effSetBypass, 0, 1);  // before any block
    const int n = host.selected();
    EXPECT_EQ(p.heardDelay, n) << "told at the program change";
    const int ioChanges = p.ioChangedCalls;

    // The frames run at the program's size from the first hop. Left and right
    // get their impulses at different places; the second pair comes once bypass is off
    // and the frames hold a whole frame of input from after the switch.
    const size_t left1 = 256 + 37, right1 = left1 + 50;
    const size_t bypassed = right1 + size_t(n) + size_t(n / 8) + 512;
    const size_t left2 = bypassed + size_t(2 * n) + 11, right2 = left2 + 70;
    const size_t total = right2 + size_t(n) + 1024;
    std::vector<std::vector<float>> in(2, std::vector<float>(total, 0.0f));
    in[0][left1] = 1.0f;
    in[1][right1] = -0.5f;
    in[0][left2] = 1.0f;
    in[1][right2] = -0.5f;

    auto out = host.render({std::vector<float>(in[0].begin(), in[0].begin() + long(bypassed)),
                            std::vector<float>(in[1].begin(), in[1].begin() + long(bypassed))});
    p.dispatch(effSetBypass, 0, 0);
    const auto after = host.render({std::vector<float>(in[0].begin() + long(bypassed), in[0].end()),
                                    std::vector<float>(in[1].begin() + long(bypassed), in[1].end())});
    for (size_t ch = 0; ch < 2; ++ch) out[ch].insert(out[ch].end(), after[ch].begin(), after[ch].end());

    // Bypassed: an exact copy N samples later, each channel from its own input.
    EXPECT_EQ(loudest(out[0], 0, bypassed), left1 + size_t(n));
    EXPECT_EQ(out[0][left1 + size_t(n)], 1.0f);
    EXPECT_EQ(loudest(out[1], 0, bypassed), right1 + size_t(n));
    EXPECT_EQ(out[1][right1 + size_t(n)], -0.5f);
    if (c.row->passesImpulses) {
        // Through the frames after bypass: still N samples later.
        EXPECT_EQ(loudest(out[0], bypassed, total), left2 + size_t(n));
        EXPECT_NEAR(out[0][left2 + size_t(n)], 1.0f, 0.08f);
        EXPECT_EQ(loudest(out[1], bypassed, total), right2 + size_t(n));
        EXPECT_NEAR(out[1][right2 + size_t(n)], -0.5f, 0.04f);
    }

    EXPECT_EQ(p.heardDelay, n);
    EXPECT_EQ(p.ioChangedCalls, ioChanges) << "the delay never moved";
}

std::vector<ProgramCase> everyProgram() {
    std::vector<ProgramCase> cases;
    for (const EffectRow* row : {&kGrainmill, &kWarble})
        for (int program = 0; program < row->programs; ++program)
            for (Shape shape : {Shape::OneThread, Shape::OwnThread}) cases.push_back({row, program, shape});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FactoryPrograms, BypassFromTheStart, ::testing::ValuesIn(everyProgram()),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                             return std::string(info.param.row->name) + "_" + std::to_string(info.param.program) +
                                    "_" + shapeName(info.param.shape);
                         });

// ---- a fresh instance, and a change of size -----------------------------------------------------

struct ShapeCase {
    const EffectRow* row;
    Shape shape;
};

class DelayInEitherShape : public ::testing::TestWithParam<ShapeCase> {};

// From load through its first hops (at the program's size from the start),
// with host calls between short blocks: the host hears program 0's size at
// load and nothing else.
TEST_P(DelayInEitherShape, FreshInstanceTellsOnlyItsProgramsSize) {
    Host host(*GetParam().row, GetParam().shape);
    ASSERT_TRUE(host.plugin);
    const int n = host.selected();
    EXPECT_EQ(host.plugin->heardDelay, n);
    host.render({std::vector<float>(4096, 0.0f), std::vector<float>(4096, 0.0f)}, 64);
    EXPECT_EQ(host.plugin->heardDelay, n);
    EXPECT_EQ(host.plugin->ioChangedCalls, 0);
}

// A size change set after processing ran is heard at the host's next call,
// before any block applies it; an impulse then comes out at that delay.
TEST_P(DelayInEitherShape, SizeChangeIsHeardAtTheNextCallAndIsTheRealDelay) {
    Host host(*GetParam().row, GetParam().shape);
    ASSERT_TRUE(host.plugin);
    Plugin& p = *host.plugin;
    host.neutral();
    host.render({std::vector<float>(kBlock, 0.0f), std::vector<float>(kBlock, 0.0f)});
    const int before = p.ioChangedCalls;
    p.setParameter(GetParam().row->bands, 1.0f);  // 8192 bands: N 16384
    host.onAudioThread([&] { p.dispatch(effGetProgram); });  // a call where processing runs, between blocks
    EXPECT_EQ(p.heardDelay, 16384);
    EXPECT_EQ(p.ioChangedCalls, before + 1);

    const size_t at = 1000;
    std::vector<std::vector<float>> in(2, std::vector<float>(at + 3 * 16384, 0.0f));
    in[0][at] = 1.0f;
    const auto out = host.render(in);
    if (GetParam().row->passesImpulses) {
        EXPECT_EQ(loudest(out[0], 0, out[0].size()), at + 16384);
    }
    EXPECT_EQ(p.heardDelay, 16384);
    EXPECT_EQ(p.ioChangedCalls, before + 1) << "told once";
}

INSTANTIATE_TEST_SUITE_P(Effects, DelayInEitherShape,
                         ::testing::Values(ShapeCase{&kGrainmill, Shape::OneThread},
                                           ShapeCase{&kGrainmill, Shape::OwnThread},
                                           ShapeCase{&kWarble, Shape::OneThread},
                                           ShapeCase{&kWarble, Shape::OwnThread}),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                             return std::string(info.param.row->name) + "_" + shapeName(info.param.shape);
                         });

}  // namespace
