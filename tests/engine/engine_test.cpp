// The spectral engine: hop scheduling, windows, overlap-add gain, channel
// modes, bypass and the polar helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "engine/spect.h"
#include "tests/support/fademix.h"
#include "tests/support/noise.h"
#include "tests/support/rtcheck.h"

namespace {

// The engine with the base pass-through hook, ready to process.
class Engine : public spect {
public:
    explicit Engine(int size = 1024, int window = 0, int shift = 3) : spect(nullptr, 1, 1, 2, true) {
        overlapShift = shift;
        windowType = window;
        setFFTSize(size);
        ++constructionStage;
    }
    void processSpect() override {
        ++spectCalls;
        spect::processSpect();
    }
    long spectCalls = 0;
};

// Runs a mono signal through channel 0 in blocks of `block` samples.
std::vector<float> runMono(spect& fx, const std::vector<float>& in, int block) {
    std::vector<float> out(in.size(), 0.0f);
    for (size_t pos = 0; pos < in.size(); pos += size_t(block)) {
        int n = int(std::min<size_t>(size_t(block), in.size() - pos));
        float* ins[2] = {const_cast<float*>(in.data()) + pos, nullptr};
        float* outs[2] = {out.data() + pos, nullptr};
        fx.processReplacing(ins, outs, n);
    }
    return out;
}

// ---- windows ---------------------------------------------------------------------------

struct WindowCase {
    int type;
    const char* name;
};
const WindowCase kWindows[] = {{0, "Hamming"}, {1, "VonHann"}, {2, "Blackman"}, {3, "Kaiser"}};

TEST(EngineWindows, ShapesAsBuilt) {
    Engine fx(1024);
    const int n = fx.fftSize;
    // von Hann of this engine: 0.5 - 0.4 cos, so 0.1 at the ends and about 0.9 in the middle.
    fx.initVonHannWindows();
    EXPECT_FLOAT_EQ(fx.analysisWindow[0], 0.1f);
    EXPECT_NEAR(fx.analysisWindow[n - 1], 0.1f, 1e-6f);
    EXPECT_NEAR(fx.analysisWindow[n / 2], 0.9f, 1e-5f);
    EXPECT_EQ(fx.windowType, 1);
    // Kaiser: zero ends, exactly 1 at N/2, symmetric about N/2.
    fx.initKaiserWindows();
    EXPECT_EQ(fx.analysisWindow[0], 0.0f);
    EXPECT_EQ(fx.analysisWindow[n - 1], 0.0f);
    EXPECT_EQ(fx.analysisWindow[n / 2], 1.0f);
    // Symmetric except at the very end, where w[N - 1] is zeroed but w[1] keeps its value.
    for (int j = 1; j < n / 2 - 1; ++j) ASSERT_EQ(fx.analysisWindow[n / 2 + j], fx.analysisWindow[n / 2 - j]) << j;
    EXPECT_GT(fx.analysisWindow[1], 0.0f);
    // Hamming and Blackman against the formulas in double (float cos: a few ulps).
    fx.initHammingWindows();
    for (int i = 0; i < n; i += 37)
        EXPECT_NEAR(fx.analysisWindow[i], 0.54 - 0.46 * std::cos(2 * M_PI * i / (n - 1)), 2e-6) << i;
    fx.initBlackmanWindows();
    for (int i = 0; i < n; i += 37) {
        const double a = 2 * M_PI * i / (n - 1);
        EXPECT_NEAR(fx.analysisWindow[i], 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a), 2e-6) << i;
    }
    for (int i = 0; i < n; ++i) ASSERT_EQ(fx.analysisWindow[i], fx.synthesisWindow[i]);
}

TEST(EngineWindows, KaiserSeriesMatchesBesselI0) {
    EXPECT_EQ(spect::kaiserIno(0.0f), 1.0f);
    for (float x : {0.5f, 2.0f, 6.8f})  // the series stops at a 1e-8 relative term
        EXPECT_NEAR(spect::kaiserIno(x) / std::cyl_bessel_i(0.0, double(x)), 1.0, 1e-6) << x;
}

TEST(EngineWindows, ScaledAnalysisWindowSumsToOne) {
    for (const WindowCase& w : kWindows) {
        Engine fx(2048, w.type);
        double sum = 0.0;
        for (int i = 0; i < fx.fftSize; ++i) sum += fx.analysisWindow[i];
        EXPECT_NEAR(sum, 1.0, 1e-5) << w.name;  // float accumulation over 2048 terms
    }
}

// ---- size --------------------------------------------------------------------------------

TEST(EngineSize, SetFFTSizeTable) {
    struct Case { long size; int shift; int n; int hop; };
    const Case cases[] = {
        {1500, 3, 1024, 128}, {2048, 3, 2048, 256}, {1024, 2, 1024, 256}, {16384, 3, 16384, 2048},
        {16383, 3, 8192, 1024},  // not a power of two: the power below
        {0, 3, 16, 2}, {-7, 3, 16, 2}, {17, 3, 16, 2}, {1L << 20, 3, 16384, 2048},  // clamped to 16..16384
        {64, 20, 64, 1},  // an oversized shift still leaves a hop of one sample
    };
    for (const Case& c : cases) {
        Engine fx;
        fx.overlapShift = c.shift;
        fx.setFFTSize(c.size);
        EXPECT_EQ(fx.fftSize, c.n) << c.size;
        EXPECT_EQ(fx.halfSize, c.n / 2) << c.size;
        EXPECT_EQ(1 << fx.log2Size, c.n) << c.size;
        EXPECT_EQ(fx.hopSize, c.hop) << c.size;
        EXPECT_EQ(fx.hopRecip, 1.0f / float(c.hop)) << c.size;
    }
}

TEST(EngineSize, ShrinkWithAPartlyFilledHopNeitherHangsNorOverruns) {
    Engine fx(4096);
    std::vector<float> in = testsignals::noise(3000, 1);
    runMono(fx, in, 300);  // leaves the hop partly filled
    ASSERT_GT(fx.hopFill, 16);
    fx.setFFTSize(64);  // hop 8: the old fill no longer fits
    std::vector<float> out = runMono(fx, testsignals::noise(5000, 2), 777);
    EXPECT_LT(fx.hopFill, fx.hopSize);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

// ---- hop scheduling -------------------------------------------------------------------------

TEST(EngineHops, BlockLengthsAndHopCycles) {
    Engine fx(1024);
    const int hop = fx.hopSize;
    std::vector<float> buf(size_t(4 * hop), 0.25f), out(buf.size());
    float* ins[2] = {buf.data(), nullptr};
    float* outs[2] = {out.data(), nullptr};
    fx.processReplacing(ins, outs, 0);
    EXPECT_EQ(fx.spectCalls, 0);
    EXPECT_EQ(fx.hopFill, 0);
    fx.processReplacing(ins, outs, hop);
    EXPECT_EQ(fx.spectCalls, 1);
    EXPECT_EQ(fx.hopFill, 0);
    fx.processReplacing(ins, outs, 3 * hop + 10);
    EXPECT_EQ(fx.spectCalls, 4);
    EXPECT_EQ(fx.hopFill, 10);
}

TEST(EngineHops, ChunkingInvariance) {
    const std::vector<float> in = testsignals::noise(40000, 3);
    Engine whole(2048);
    const std::vector<float> reference = runMono(whole, in, int(in.size()));
    Engine pieces(2048);
    const int hop = pieces.hopSize;
    const int sizes[] = {0, 1, hop - 1, 3 * hop + 10, 1, 0, 4096, 7, hop, hop + 1, 999};
    std::vector<float> out(in.size());
    size_t pos = 0;
    for (int i = 0; pos < in.size(); ++i) {
        int n = int(std::min<size_t>(size_t(sizes[i % std::size(sizes)]), in.size() - pos));
        float* ins[2] = {const_cast<float*>(in.data()) + pos, nullptr};
        float* outs[2] = {out.data() + pos, nullptr};
        pieces.processReplacing(ins, outs, n);
        pos += size_t(n);
    }
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], reference[i]) << i;
}

// ---- unit-gain pass-through ---------------------------------------------------------------------

// Overlap-add gain the windows predict at each position p of a hop:
// G(p) = 2N * sum_j a[p + j hop] s[p + j hop] (the round trip of the transform gives 2N).
std::vector<double> predictedGain(const spect& fx) {
    std::vector<double> g(size_t(fx.hopSize), 0.0);
    for (int p = 0; p < fx.hopSize; ++p)
        for (int m = p; m < fx.fftSize; m += fx.hopSize)
            g[size_t(p)] += 2.0 * fx.fftSize * double(fx.analysisWindow[m]) * double(fx.synthesisWindow[m]);
    return g;
}

struct GainCase {
    int window;
    int shift;
};
class EnginePassThrough : public ::testing::TestWithParam<GainCase> {};

TEST_P(EnginePassThrough, UnitGainDelayedByN) {
    const GainCase c = GetParam();
    for (int n = 256; n <= 16384; n *= 2) {
        Engine fx(n, c.window, c.shift);
        const std::vector<double> gain = predictedGain(fx);
        double ripple = 0.0;
        for (double g : gain) ripple = std::max(ripple, std::fabs(g - 1.0));
        // The windows are periodic in N - 1, not N, so their overlap-add ripples by
        // O(1/N) (Kaiser by about 4e-5 at every size); from N = 256 up that stays
        // within 0.01 %, and the output must follow the predicted gain closely.
        EXPECT_LT(ripple, 1e-4) << "N " << n;
        const std::vector<float> in = testsignals::noise(size_t(3 * n + 5 * fx.hopSize), uint32_t(n));
        const std::vector<float> out = runMono(fx, in, 1000);
        double worst = 0.0;
        for (size_t i = size_t(n); i < in.size(); ++i) {
            const double expect = double(in[i - size_t(n)]) * gain[i % size_t(fx.hopSize)];
            worst = std::max(worst, std::fabs(out[i] - expect));
        }
        // Float rounding of windowing, two transforms of log2 N stages and N/hop overlaps.
        EXPECT_LT(worst, 2e-5 * std::log2(double(n))) << "N " << n;
        // Before the delay only transform rounding of the partly filled frames comes out.
        for (int i = 0; i < n; ++i) ASSERT_NEAR(out[size_t(i)], 0.0f, 1e-6f) << "output before the delay, N " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, EnginePassThrough,
                         ::testing::Values(GainCase{0, 3}, GainCase{0, 2}, GainCase{1, 3}, GainCase{2, 3},
                                           GainCase{3, 3}),
                         [](const ::testing::TestParamInfo<GainCase>& info) {
                             return std::string(kWindows[info.param.window].name) + "Hop" +
                                    std::to_string(1 << info.param.shift);
                         });

// ---- channel modes --------------------------------------------------------------------------------

constexpr float kSentinel = 12345.0f;

struct ModeCase {
    const char* name;
    bool secondInput;     // false: inputs[1] is null
    int outputs;          // 0: outputs[1] null, 1: outputs[1] == outputs[0], 2: distinct
    bool inPlace;         // outputs are the input buffers
    int arrangement;      // -1 none, else channels of both arrangements (1 or 2)
    int forcedMode;       // -1, or a mode set directly (as an RTAS process does)
    // Expected: what each output holds after the delay: 0 = input 0, 1 = input 1, -1 = untouched
    int expect0, expect1;
};

const ModeCase kModes[] = {
    {"StereoDistinct", true, 2, false, -1, -1, 0, 1},
    {"SameOutputs", true, 1, false, -1, -1, 0, 0},
    {"NullSecondOutput", true, 0, false, -1, -1, 0, -1},
    {"OneInputTwoOutputs", false, 2, false, -1, -1, 0, 0},
    {"InPlaceStereo", true, 2, true, -1, -1, 0, 1},
    {"InPlaceOneInput", false, 2, true, -1, -1, 0, 0},
    {"ArrangedMono", true, 2, false, 1, -1, 0, -1},
    {"ArrangedStereo", true, 2, false, 2, -1, 0, 1},
    {"ArrangedStereoNullOutput", true, 0, false, 2, -1, 0, -1},
    {"ArrangedStereoNullInput", false, 2, false, 2, -1, 0, 0},
    {"MonoToBoth", true, 2, false, 2, 2, 0, 0},
};

class EngineChannelModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(EngineChannelModes, OutputsFollowTheMode) {
    const ModeCase c = GetParam();
    Engine fx(256);
    const int n = fx.fftSize, frames = 4 * n;
    const std::vector<float> src0 = testsignals::noise(size_t(frames), 10), src1 = testsignals::noise(size_t(frames), 11);
    std::vector<float> in0 = src0, in1 = src1;
    std::vector<float> out0(size_t(frames), kSentinel), out1(size_t(frames), kSentinel);
    if (c.arrangement > 0) {
        VstSpeakerArrangement a{};
        a.numChannels = c.arrangement;
        fx.setSpeakerArrangement(&a, &a);
    }
    if (c.forcedMode >= 0) fx.channelMode = c.forcedMode;
    float* ins[2] = {in0.data(), c.secondInput ? in1.data() : nullptr};
    float* o0 = c.inPlace ? in0.data() : out0.data();
    float* o1 = c.inPlace ? in1.data() : out1.data();
    float* outs[2] = {o0, c.outputs == 0 ? nullptr : (c.outputs == 1 ? o0 : o1)};
    for (int pos = 0; pos < frames; pos += 100) {
        int k = std::min(100, frames - pos);
        float* bi[2] = {ins[0] + pos, ins[1] ? ins[1] + pos : nullptr};
        float* bo[2] = {outs[0] + pos, outs[1] ? outs[1] + pos : nullptr};
        fx.processReplacing(bi, bo, k);
    }
    const std::vector<float>* sources[2] = {&src0, &src1};
    auto check = [&](const float* out, int expect, const char* which) {
        for (int i = n; i < frames; ++i) {
            if (expect < 0) {
                ASSERT_EQ(out[i], c.inPlace ? (*sources[1])[size_t(i)] : kSentinel) << which << " touched at " << i;
            } else {
                // Unit gain within the ripple of N = 256 (see the pass-through test).
                ASSERT_NEAR(out[i], (*sources[expect])[size_t(i - n)], 2e-3) << which << " at " << i;
            }
        }
    };
    check(o0, c.expect0, "output 0");
    if (c.outputs == 2) check(o1, c.expect1, "output 1");
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineChannelModes, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST(EngineChannelModes, SpeakerArrangementSetsMode) {
    Engine fx;
    VstSpeakerArrangement mono{}, stereo{};
    mono.numChannels = 1;
    stereo.numChannels = 2;
    EXPECT_TRUE(fx.setSpeakerArrangement(&mono, &stereo));
    EXPECT_TRUE(fx.arrangementSet);
    EXPECT_EQ(fx.channelMode, 1);
    fx.setSpeakerArrangement(&mono, &mono);
    EXPECT_EQ(fx.channelMode, 0);
}

// ---- bypass, accumulation, construction stage, canDo ----------------------------------------------

TEST(EngineBypass, KeepsTheDelayOfTheFramesWhileTheyRunOn) {
    for (const GainCase c : {GainCase{0, 3}, GainCase{0, 2}}) {
        Engine fx(1024, c.window, c.shift);
        fx.setBypass(true);
        const std::vector<float> in = testsignals::noise(8000, 5);
        const std::vector<float> out = runMono(fx, in, 333);
        // Every whole hop of the 8000 samples ran underneath...
        EXPECT_EQ(fx.spectCalls, 8000 / fx.hopSize);
        // ...and the host heard the input N samples late from the first sample, exactly.
        const size_t n = size_t(fx.fftSize);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], 0.0f) << i;
        for (size_t i = n; i < in.size(); ++i) ASSERT_EQ(out[i], in[i - n]) << i << ", hop " << fx.hopSize;
        EXPECT_FALSE(fx.setBypass(false));
    }
}

TEST(EngineBypass, SwitchingShiftsNothingInTime) {
    // Impulses 3N apart at every phase of the hop; bypass flips between them.
    // Each one must come out N samples later, at unit height whether it went
    // through the frames (pass-through gain, within 0.1 %) or around them.
    Engine fx(512);
    const int n = fx.fftSize;
    const int spacing = 3 * n + 37;
    std::vector<float> in(size_t(12 * spacing), 0.0f), out(in.size(), 0.0f);
    for (int k = 0; k < 12; ++k) in[size_t(k * spacing + 100)] = 1.0f;
    for (int k = 0; k < 12; ++k) {
        fx.setBypass(k % 3 == 1);  // on, off, off: every switch direction after both states
        float* ins[2] = {in.data() + size_t(k * spacing), nullptr};
        float* outs[2] = {out.data() + size_t(k * spacing), nullptr};
        fx.processReplacing(ins, outs, spacing);
    }
    for (int k = 0; k + 1 < 12; ++k) {
        const size_t at = size_t(k * spacing + 100 + n);
        const auto peak = std::max_element(out.begin() + long(at) - n, out.begin() + long(at) + n,
                                           [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(size_t(peak - out.begin()), at) << "impulse " << k;
        EXPECT_NEAR(*peak, 1.0f, 1e-3f) << "impulse " << k;
    }
}

// An engine whose hops give silence: what a switch hears of the dry path shows alone.
class SilentEngine : public Engine {
public:
    using Engine::Engine;
    void processSpect() override {
        ++spectCalls;
        std::memset(spectrumOut[0], 0, sizeof(float) * size_t(fftSize));
        std::memset(spectrumOut[1], 0, sizeof(float) * size_t(fftSize));
    }
};

TEST(EngineBypass, ASwitchFadesSampleBySampleToTheInputAtTheDelayFromTheBlockItCameIn) {
    // Blocks of 333 against hops of 64: every switch lands inside a hop. The
    // dry share of each sample steps by 1/kLength from the switch's block on,
    // toward the input N samples before; a switch back turns around where the
    // fade stands (block 7 comes 333 samples after block 6: the fade has ended).
    const bool bypassAt[] = {false, false, true, true, false, true, false, false, true, true};
    for (bool accumulate : {false, true}) {
        SCOPED_TRACE(accumulate);
        SilentEngine fx(512);
        const int n = fx.fftSize;
        const int block = 333;
        const size_t total = std::size(bypassAt) * size_t(block);
        const std::vector<float> in = testsignals::noise(total, 9);
        std::vector<float> out(total, accumulate ? 1.0f : 0.0f);
        for (size_t b = 0; b < std::size(bypassAt); ++b) {
            fx.setBypass(bypassAt[b]);
            float* ins[2] = {const_cast<float*>(in.data()) + b * size_t(block), nullptr};
            float* outs[2] = {out.data() + b * size_t(block), nullptr};
            if (accumulate)
                fx.process(ins, outs, block);
            else
                fx.processReplacing(ins, outs, block);
        }
        int p = 0;
        for (size_t i = 0; i < total; ++i) {
            const bool target = bypassAt[i / size_t(block)];
            if (target && p < BypassFade::kLength) ++p;
            if (!target && p > 0) --p;
            const float dry = i >= size_t(n) ? in[i - size_t(n)] : 0.0f;
            const float v = fadeMix(0.0f, dry, p);
            const float expected = accumulate ? 1.0f + v : v;
            ASSERT_EQ(out[i], expected) << "sample " << i << ", fade step " << p;
        }
        EXPECT_EQ(fx.spectCalls, long(total) / fx.hopSize);  // the hops ran throughout
    }
}

TEST(EngineBypass, AResumeMidFadeStartsSettledWhereTheBypassStands) {
    // N 16 is shorter than a fade: a fade carried over the resume would show
    // where the input of N samples before is already heard.
    Engine fx(16);
    const std::vector<float> in = testsignals::noise(2000, 12);
    runMono(fx, in, 100);
    fx.setBypass(true);
    float* ins[2] = {const_cast<float*>(in.data()), nullptr};
    std::vector<float> part(100);
    float* outs[2] = {part.data(), nullptr};
    fx.processReplacing(ins, outs, 100);  // 100 samples into the fade
    fx.suspend();
    fx.resume();
    const std::vector<float> out = runMono(fx, in, 100);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], i >= 16 ? in[i - 16] : 0.0f) << i;
}

// ---- suspend and resume -----------------------------------------------------------------------------

// Distinct left and right inputs through both channels in blocks of `block` frames.
void runStereo(spect& fx, const std::vector<float>& left, const std::vector<float>& right, int block,
               std::vector<float>* outL, std::vector<float>* outR) {
    outL->assign(left.size(), 0.0f);
    outR->assign(left.size(), 0.0f);
    for (size_t pos = 0; pos < left.size(); pos += size_t(block)) {
        const int n = int(std::min<size_t>(size_t(block), left.size() - pos));
        float* ins[2] = {const_cast<float*>(left.data()) + pos, const_cast<float*>(right.data()) + pos};
        float* outs[2] = {outL->data() + pos, outR->data() + pos};
        fx.processReplacing(ins, outs, n);
    }
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

// A host's resume starts the driver over: after 2 s of stereo noise that end
// within a hop, a suspend and a resume (with a rate change between them or
// not), the same input gives a new instance's output bit for bit.
TEST(EngineLifecycle, ResumeStartsOverAsANewInstance) {
    struct Case {
        int size, shift;
        float rate;  // 0: no rate change
    };
    const Case cases[] = {{1024, 3, 0.0f}, {1024, 3, 48000.0f}, {4096, 2, 96000.0f}, {256, 3, 0.0f}};
    const std::vector<float> before = testsignals::noise(88200, 31), beforeRight = testsignals::noise(88200, 32);
    const std::vector<float> after = testsignals::noise(30000, 33), afterRight = testsignals::noise(30000, 34);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Engine used(c.size, 0, c.shift);
        std::vector<float> outL, outR;
        runStereo(used, before, beforeRight, 441, &outL, &outR);
        ASSERT_NE(used.hopFill, 0);
        ASSERT_NE(used.analysisIndex[0], 0);
        used.suspend();
        if (c.rate > 0.0f) used.setSampleRate(c.rate);
        used.resume();

        Engine fresh(c.size, 0, c.shift);
        if (c.rate > 0.0f) fresh.setSampleRate(c.rate);
        fresh.resume();
        std::vector<float> wantL, wantR;
        runStereo(fresh, after, afterRight, 441, &wantL, &wantR);
        runStereo(used, after, afterRight, 441, &outL, &outR);
        ASSERT_GT(std::fabs(wantR[20000]), 0.0f);
        EXPECT_TRUE(sameBits(outL, wantL));
        EXPECT_TRUE(sameBits(outR, wantR));
    }
}

// Only the host's resume starts over: a suspend and a size change, which the
// effects' own size changes go through, clear the frames and keep the hop
// position and the rotation.
TEST(EngineLifecycle, SuspendAndSizeChangeKeepTheHopPosition) {
    Engine fx(2048);  // hop 256
    std::vector<float> outL, outR;
    runStereo(fx, testsignals::noise(1000, 35), testsignals::noise(1000, 36), 100, &outL, &outR);
    ASSERT_EQ(fx.hopFill, 1000 - 3 * 256);
    ASSERT_EQ(fx.analysisIndex[1], 3 * 256);
    fx.suspend();
    fx.setFFTSize(1024);
    EXPECT_EQ(fx.hopFill, 1000 - 3 * 256);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(fx.analysisIndex[c], 3 * 256);
        EXPECT_EQ(fx.synthesisIndex[c], 3 * 256);
        for (int i = 0; i < spect::kMaxFFTSize; ++i)
            ASSERT_TRUE(fx.inputHistory[c][i] == 0.0f && fx.outputFifo[c][i] == 0.0f && fx.inputFifo[c][i] == 0.0f)
                << c << ":" << i;
    }
    fx.resume();
    EXPECT_EQ(fx.hopFill, 0);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(fx.analysisIndex[c] + fx.synthesisIndex[c], 0) << c;
    EXPECT_EQ(fx.fftSize, 1024);  // the engine's resume keeps the size in use
}

TEST(EngineProcess, AccumulatingAddsAndStageOneLeavesOutputsAlone) {
    const std::vector<float> in = testsignals::noise(5000, 6);
    Engine a(512), b(512);
    const std::vector<float> replaced = runMono(a, in, 256);
    std::vector<float> added(in.size(), 0.5f);
    for (size_t pos = 0; pos < in.size(); pos += 256) {
        int n = int(std::min<size_t>(256, in.size() - pos));
        float* ins[2] = {const_cast<float*>(in.data()) + pos, nullptr};
        float* outs[2] = {added.data() + pos, nullptr};
        b.process(ins, outs, n);
    }
    for (size_t i = 0; i < in.size(); ++i) ASSERT_FLOAT_EQ(added[i], replaced[i] + 0.5f) << i;

    Engine early(512);
    early.constructionStage = 1;
    std::vector<float> out(1000, kSentinel);
    float* ins[2] = {const_cast<float*>(in.data()), nullptr};
    float* outs[2] = {out.data(), nullptr};
    early.processReplacing(ins, outs, 1000);
    early.process(ins, outs, 1000);
    for (float v : out) ASSERT_EQ(v, kSentinel);
}

TEST(EngineIdentity, CanDoIsExactAndCaseSensitive) {
    Engine fx;
    struct Case { const char* text; VstInt32 answer; };
    const Case cases[] = {{"bypass", 1},           {"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1},
                          {"Bypass", -1},          {"bypass2", -1},         {"byp", -1},
                          {"receiveVstEvent", -1}, {"", -1},                {"sendVstEvents", -1}};
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(fx.canDo(text.data()), c.answer) << c.text;
    }
}

TEST(EngineRealtime, ProcessingAllocatesNothingAcrossSizeChanges) {
    if (!rtcheck::available()) GTEST_SKIP() << "sanitizer build owns the allocator";
    Engine fx(1024);
    std::vector<float> in = testsignals::noise(20000, 8), out(in.size());
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), in.data()};
    rtcheck::RealtimeScope scope;
    for (int size : {16, 16384, 1024, 64}) {
        fx.setFFTSize(size);
        fx.processReplacing(ins, outs, 20000);
    }
    EXPECT_EQ(scope.counts().total(), 0);
}

// ---- transform and polar helpers ---------------------------------------------------------------------

TEST(EngineTransform, ForwardFramePackingMatchesDft) {
    for (int n : {16, 256, 2048}) {
        Engine fx(n);
        std::vector<float> frame = testsignals::noise(size_t(n), uint32_t(n)), spectrum(static_cast<size_t>(n));
        fx.forwardFrame(frame.data(), spectrum.data());
        for (int k = 0; k <= n / 2; ++k) {
            std::complex<double> x = 0;
            for (int i = 0; i < n; ++i) x += double(frame[size_t(i)]) * std::polar(1.0, -2 * M_PI * k * i / n);
            const double tol = 1e-5 * n;  // float transform of n unit-scale samples
            EXPECT_NEAR(spectrum[size_t(k)], 2 * x.real(), tol) << n << ":" << k;
            if (k > 0 && k < n / 2) {
                EXPECT_NEAR(spectrum[size_t(n - k)], 2 * x.imag(), tol) << n << ":" << k;
            }
        }
        std::vector<float> ones(size_t(n), 1.0f);
        fx.forwardFrame(ones.data(), spectrum.data());
        EXPECT_FLOAT_EQ(spectrum[0], 2.0f * float(n));
        for (int k = 1; k < n; ++k) ASSERT_NEAR(spectrum[size_t(k)], 0.0f, 1e-3f) << k;
    }
}

TEST(EnginePolar, RoundTripAndSpecialValues) {
    Engine fx(64);
    const int n = fx.fftSize;
    std::vector<float> spectrum = testsignals::noise(size_t(n), 9), polar(static_cast<size_t>(n + 2)), back(static_cast<size_t>(n));
    fx.cartToPolar(spectrum.data(), polar.data());
    fx.polarToCart(polar.data(), back.data());
    for (int i = 0; i < n; ++i) ASSERT_NEAR(back[size_t(i)], spectrum[size_t(i)], 1e-6f) << i;

    // Bin 3 with Re 0, Im 1: magnitude 1, phase -pi/2 (the negated angle).
    std::vector<float> s(size_t(n), 0.0f);
    s[3] = 0.0f;
    s[size_t(n - 3)] = 1.0f;
    fx.cartToPolar(s.data(), polar.data());
    EXPECT_FLOAT_EQ(polar[6], 1.0f);
    EXPECT_FLOAT_EQ(polar[7], -fx.pi / 2);

    // A NaN component gives a NaN magnitude with phase 0.
    s[5] = std::nanf("");
    fx.cartToPolar(s.data(), polar.data());
    EXPECT_TRUE(std::isnan(polar[10]));
    EXPECT_EQ(polar[11], 0.0f);

    // Zero or NaN magnitudes give Re = Im = 0 whatever the phase; DC and Nyquist keep only Re.
    std::vector<float> p(size_t(n + 2), 0.0f);
    p[2 * 2] = 0.0f;
    p[2 * 2 + 1] = 1.234f;
    p[2 * 4] = std::nanf("");
    p[2 * 4 + 1] = 0.5f;
    p[0] = 2.0f;
    p[1] = fx.pi;
    p[size_t(n)] = 3.0f;
    p[size_t(n + 1)] = 0.0f;
    std::vector<float> out(size_t(n), 7.0f);
    fx.polarToCart(p.data(), out.data());
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[size_t(n - 2)], 0.0f);
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(out[size_t(n - 4)], 0.0f);
    EXPECT_FLOAT_EQ(out[0], -2.0f);
    EXPECT_FLOAT_EQ(out[size_t(n / 2)], 3.0f);
}

// Magnitudes are hypot in double precision stored as float, bit for bit, over
// parts spread across the float range, subnormals, extremes and non-finite ones.
TEST(EnginePolar, MagnitudeIsDoubleHypotBitForBit) {
    Engine fx(4096);
    const int n = fx.fftSize;
    const std::vector<uint32_t> words = testsignals::noiseWords(size_t(n) * 64, 21);
    std::vector<float> s(static_cast<size_t>(n)), polar(static_cast<size_t>(n + 2));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const float edges[] = {0.0f, -0.0f, 1e-45f, -1e-40f, 3.4028235e38f, -3.4028235e38f, inf, -inf, nan, 1.0f};
    for (size_t round = 0; round < 64; ++round) {
        for (int i = 0; i < n; ++i) {
            // Finite floats of every exponent, from random bit patterns.
            uint32_t w = words[round * size_t(n) + size_t(i)];
            if (((w >> 23) & 0xFF) == 0xFF) w &= ~(1u << 30);
            std::memcpy(&s[size_t(i)], &w, sizeof w);
        }
        if (round == 0)
            for (size_t e = 0; e < std::size(edges); ++e) {
                s[e + 1] = edges[e];
                s[size_t(n) - 1 - e] = edges[(e * 3) % std::size(edges)];
            }
        fx.cartToPolar(s.data(), polar.data());
        for (int k = 0; k <= n / 2; ++k) {
            const float re = s[size_t(k)], im = k > 0 && k < n / 2 ? s[size_t(n - k)] : 0.0f;
            const float expect = float(std::hypot(double(re), double(im)));
            if (std::isnan(expect))
                ASSERT_TRUE(std::isnan(polar[size_t(2 * k)])) << round << ":" << k;
            else
                ASSERT_EQ(polar[size_t(2 * k)], expect) << round << ":" << k << " " << re << " " << im;
        }
    }
}

}  // namespace
