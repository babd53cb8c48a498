// grainmill: parameters, programs, MIDI, and the spectral processing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "effects/grainmill/robot.h"
#include "tests/support/noise.h"

using namespace grainmill;

namespace {

constexpr float kRate = 44100.0f;

class Mill : public robot {
public:
    Mill() : robot(nullptr, kNumPrograms, kNumParams) {}
};

// Sets every parameter of the current program; values for indices 2..9.
void setAll(robot& fx, float bandshift, float phaseshift, float bands, float phasenull, float scramble,
            float phasenoise, float gain) {
    fx.setParameter(robot::kBandShift, bandshift);
    fx.setParameter(robot::kPhaseShift, phaseshift);
    fx.setParameter(robot::kBands, bands);
    fx.setParameter(robot::kPhaseNull, phasenull);
    fx.setParameter(robot::kScramble, scramble);
    fx.setParameter(robot::kPhaseNoise, phasenoise);
    fx.setParameter(robot::kPhaseReset, 0.0f);
    fx.setParameter(robot::kGain, gain);
}

void setIdentity(robot& fx, float bands = 0.5f, float gain = 0.5f) { setAll(fx, 0.5f, 0.5f, bands, 0.0f, 0.0f, 0.0f, gain); }

std::vector<float> sines(size_t n, std::initializer_list<double> freqs, double amp = 0.3) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        double s = 0;
        for (double f : freqs) s += amp * std::sin(2 * M_PI * f * double(i) / kRate + f);
        v[i] = float(s);
    }
    return v;
}

// Mono (outputs[1] null) or stereo with the same input on both channels.
std::vector<float> run(robot& fx, const std::vector<float>& in, int block = 500, bool stereo = false,
                       std::vector<float>* right = nullptr) {
    std::vector<float> out(in.size()), outR(in.size());
    for (size_t pos = 0; pos < in.size(); pos += size_t(block)) {
        int n = int(std::min<size_t>(size_t(block), in.size() - pos));
        float* ins[2] = {const_cast<float*>(in.data()) + pos, const_cast<float*>(in.data()) + pos};
        float* outs[2] = {out.data() + pos, stereo ? outR.data() + pos : nullptr};
        fx.processReplacing(ins, outs, n);
    }
    if (right) *right = outR;
    return out;
}

// Stereo with its own signal on each side.
void runStereo(robot& fx, const std::vector<float>& left, const std::vector<float>& right, std::vector<float>& outL,
               std::vector<float>& outR, int block = 500) {
    outL.assign(left.size(), 0.0f);
    outR.assign(left.size(), 0.0f);
    for (size_t pos = 0; pos < left.size(); pos += size_t(block)) {
        int n = int(std::min<size_t>(size_t(block), left.size() - pos));
        float* ins[2] = {const_cast<float*>(left.data()) + pos, const_cast<float*>(right.data()) + pos};
        float* outs[2] = {outL.data() + pos, outR.data() + pos};
        fx.processReplacing(ins, outs, n);
    }
}

double rms(const std::vector<float>& v, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

// Magnitude of DFT bin k over n samples starting at `from`, Blackman-windowed.
double binMagnitude(const std::vector<float>& v, size_t from, int n, int k) {
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / (n - 1);
        const double w = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
        re += w * v[from + size_t(i)] * std::cos(2 * M_PI * k * i / n);
        im -= w * v[from + size_t(i)] * std::sin(2 * M_PI * k * i / n);
    }
    return std::hypot(re, im);
}

uint32_t lcg(uint32_t state, long steps) {
    for (long i = 0; i < steps; ++i) state = state * 196314165u + 907633515u;
    return state;
}

// ---- signal behaviour ----------------------------------------------------------------------

TEST(GrainmillSound, IdentitySettingsReproduceTheInputDelayedByN) {
    for (float bands : {0.3f, 0.5f, 0.8f}) {  // 64, 256 and 2048 bands
        Mill fx;
        setIdentity(fx, bands);
        const std::vector<float> in = sines(44100, {440.0, 1234.5, 5000.0});
        const std::vector<float> out = run(fx, in, 300);
        const size_t n = size_t(2 * robot::bandsFor(bands));
        ASSERT_EQ(fx.fftSize, int(n));
        // The size is in place before the first input: from the first sample
        // on, the output is the input delayed by N. Tolerance: float polar
        // round trips of sub-unit amplitudes and the window ripple (< 1e-4);
        // over the first frame, which holds the input's onset, 1e-3.
        double onset = 0, worst = 0;
        for (size_t t = 0; t < n; ++t) onset = std::max(onset, double(std::fabs(out[t])));
        for (size_t t = n; t < 2 * n; ++t) onset = std::max(onset, double(std::fabs(out[t] - in[t - n])));
        for (size_t t = 2 * n; t < in.size(); ++t) worst = std::max(worst, double(std::fabs(out[t] - in[t - n])));
        EXPECT_LT(onset, 1e-3) << "bands value " << bands;
        EXPECT_LT(worst, 2e-4) << "bands value " << bands;
    }
}

TEST(GrainmillSound, GainFollowsTheDecibelScale) {
    const std::vector<float> in = sines(30000, {700.0, 3100.0});
    Mill ref;
    setIdentity(ref);
    const double base = rms(run(ref, in), 10000, 30000);
    for (float v : {0.0f, 0.25f, 0.75f, 1.0f}) {
        Mill fx;
        setIdentity(fx, 0.5f, v);
        const double ratio = rms(run(fx, in), 10000, 30000) / base;
        EXPECT_NEAR(ratio / std::pow(10.0, (v - 0.5) * 2.4), 1.0, 1e-4) << v;
    }
}

TEST(GrainmillSound, BandShiftMovesASineByWholeBins) {
    // 256 bands: N = 512, hop 64. Bin 48 and its targets are multiples of 8, so
    // their phase advance per hop is a whole number of turns.
    struct Case { float bandshift; int targetBin; };
    const Case cases[] = {{0.5f, 48}, {0.5625f, 64}, {0.4375f, 32}, {1.0f, 176}, {0.0f, 176}};
    const std::vector<float> in = sines(20000, {48.0 * kRate / 512.0});
    for (const Case& c : cases) {
        Mill fx;
        setAll(fx, c.bandshift, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f);
        const std::vector<float> out = run(fx, in);
        ASSERT_EQ(fx.binShift, 2 * (c.targetBin == 176 ? (c.bandshift > 0.5f ? 128 : -128) : c.targetBin - 48));
        const double target = binMagnitude(out, 10000, 512, c.targetBin);
        for (int k : {32, 48, 64, 176})
            if (k != c.targetBin) {
                EXPECT_LT(binMagnitude(out, 10000, 512, k), 1e-3 * target) << c.bandshift << " bin " << k;
            }
        EXPECT_GT(target, 10.0) << c.bandshift;
    }
}

TEST(GrainmillSound, FullPhaseNullFreezesEveryOutputPhase) {
    Mill fx;
    setAll(fx, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 0.5f);
    const std::vector<float> in = sines(20000, {1000.0, 2500.0});
    std::vector<float> out = run(fx, in);
    std::vector<float> before(fx.polarOut[0], fx.polarOut[0] + fx.fftSize);
    out = run(fx, sines(640, {1000.0, 2500.0}), 64);  // ten more hops
    for (int k = 0; k < fx.halfSize; ++k) ASSERT_EQ(fx.polarOut[0][2 * k + 1], before[size_t(2 * k + 1)]) << k;
    // Frozen phases and steady magnitudes: every frame is the same, so the output repeats every N.
    const std::vector<float> steady = run(fx, sines(4096, {1000.0, 2500.0}), 64);
    for (size_t t = 1024; t + 512 < steady.size(); ++t) ASSERT_NEAR(steady[t], steady[t + 512], 1e-4) << t;
}

TEST(GrainmillSound, StereoChannelsEachFollowTheirOwnInput) {
    // Different signals left and right, each must come out on its own side
    // delayed by N (identity settings, tolerance as in the identity test), in
    // a program that moves phases too: there each side is still made only of
    // its own input's partials.
    const std::vector<float> left = sines(30000, {440.0, 1234.5}), right = sines(30000, {3000.0, 5000.0});
    Mill fx;
    setIdentity(fx);
    std::vector<float> outL, outR;
    runStereo(fx, left, right, outL, outR);
    const size_t n = size_t(fx.fftSize);
    double worstL = 0, worstR = 0;
    for (size_t t = 256 + 2 * n; t < left.size(); ++t) {
        worstL = std::max(worstL, double(std::fabs(outL[t] - left[t - n])));
        worstR = std::max(worstR, double(std::fabs(outR[t] - right[t - n])));
    }
    EXPECT_LT(worstL, 2e-4);
    EXPECT_LT(worstR, 2e-4);

    Mill robotic;
    robotic.setProgram(3);  // "Robot": 128 bands, phasenull 1
    runStereo(robotic, left, right, outL, outR);
    // 512-point DFT at 86.13 Hz per bin: 440 Hz near bin 5, 3000 Hz near bin 35.
    EXPECT_GT(binMagnitude(outL, 20000, 512, 5), 100 * binMagnitude(outL, 20000, 512, 35));
    EXPECT_GT(binMagnitude(outR, 20000, 512, 35), 100 * binMagnitude(outR, 20000, 512, 5));
}

TEST(GrainmillSound, PhaseShiftAboveHalfRaisesTheFrequency) {
    // 256 bands: N = 512, hop 64. The offset (v - 0.5) * 2 pi is taken off each
    // bin's phase advance per hop, in the engine's -atan2 phase convention, so
    // the output turns faster: at v = 0.75 a quarter turn per hop more, fs / 256,
    // two bins up; at 0.25 two bins down. Bin 48 advances whole turns per hop.
    struct Case { float phaseshift; int targetBin, mirrorBin; };
    const Case cases[] = {{0.75f, 50, 46}, {0.25f, 46, 50}};
    const std::vector<float> in = sines(20000, {48.0 * kRate / 512.0});
    for (const Case& c : cases) {
        Mill fx;
        setAll(fx, 0.5f, c.phaseshift, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f);
        const std::vector<float> out = run(fx, in);
        // Measured with 4096 points (eight per bin of N) so neighbouring bins part.
        const double target = binMagnitude(out, 8000, 4096, 8 * c.targetBin);
        EXPECT_GT(target, 20 * binMagnitude(out, 8000, 4096, 8 * c.mirrorBin)) << c.phaseshift;
        EXPECT_GT(target, 20 * binMagnitude(out, 8000, 4096, 8 * 48)) << c.phaseshift;
    }
}

// ---- processing state -------------------------------------------------------------------------

TEST(GrainmillState, GeneratorStepsPerHop) {
    Mill fx;  // program 0: 256 bands, scramble 0
    std::vector<float> in(64, 0.1f);
    run(fx, in, 64);  // exactly the first hop (hop 64: program 0's 512 points are in place from the start), mono
    ASSERT_EQ(fx.fftSize, 512);
    // Reshuffle for the bands change (255 swaps), again for the scramble change
    // (0.01 -> 0: 255), then one step per bin (256).
    EXPECT_EQ(fx.randomState, lcg(12345678u, 255 + 255 + 256));
    const uint32_t afterFirst = fx.randomState;
    run(fx, std::vector<float>(64, 0.1f), 64, true);  // one stereo hop: a step per bin and channel
    EXPECT_EQ(fx.randomState, lcg(afterFirst, 512));
    // A bands change within the same power of two keeps the size and lets the
    // phases run on (no ramp restart), but reshuffles once more.
    const uint32_t before = fx.randomState;
    fx.setParameter(robot::kBands, 0.55f);
    run(fx, std::vector<float>(64, 0.1f), 64);
    EXPECT_EQ(fx.fftSize, 512);
    EXPECT_EQ(fx.randomState, lcg(before, 255 + 256));
    int onRamp = 0;
    for (int i = 8; i < 256; ++i) onRamp += fx.lastPhase[0][i] == fx.pi * 0.25f * float(i);
    EXPECT_EQ(onRamp, 0);
    // The first value the generator yields, by its formula: the state rounded to float, over 2^32.
    Mill fresh;
    const uint32_t s1 = 12345678u * 196314165u + 907633515u;
    EXPECT_EQ(fresh.nextRandom(), double(float(s1)) / 4294967296.0);
}

TEST(GrainmillState, ReshuffleFollowsTheGeneratorSequence) {
    // Each of the H - 1 swaps exchanges entry m - 1 (m from H down to 2) with
    // a partner drawn from all H entries: trunc(u * H), u the state rounded to
    // float over 2^32.
    auto expected = [](uint32_t state, int h) {
        std::vector<int32_t> p(static_cast<size_t>(h));
        for (int k = 0; k < h; ++k) p[size_t(k)] = k;
        for (int m = h; m >= 2; --m) {
            state = lcg(state, 1);
            const int j = std::min(h - 1, int(double(float(state)) / 4294967296.0 * double(h)));
            std::swap(p[size_t(j)], p[size_t(m - 1)]);
        }
        return p;
    };
    // Seed 12345678 at 8 bins, worked out separately: partners 7, 1, 6, 4, 1, 3, 0
    // (the 6 drawn at m = 6 lies above m - 1: the draw spans every entry).
    EXPECT_EQ(expected(12345678u, 8), (std::vector<int32_t>{3, 0, 6, 2, 4, 1, 5, 7}));
    for (const auto& [seed, size] : {std::pair<uint32_t, int>{12345678u, 16}, {12345678u, 32}, {99u, 1024},
                                     {0xDEADBEEFu, 16384}}) {
        Mill fx;
        fx.setFFTSize(size);
        fx.randomState = seed;
        fx.reshuffle();
        const int h = size / 2;
        EXPECT_EQ(std::vector<int32_t>(fx.permutation.get(), fx.permutation.get() + h), expected(seed, h)) << size;
        EXPECT_EQ(fx.randomState, lcg(seed, h - 1)) << size;
    }
}

TEST(GrainmillState, EveryReshuffleIsAPermutation) {
    for (float bands = 0.0f; bands <= 1.0f; bands += 0.1f) {
        Mill fx;
        setAll(fx, 0.5f, 0.5f, bands, 0.0f, 1.0f, 0.0f, 0.5f);
        run(fx, std::vector<float>(4 * fx.fftSize + 40000, 0.0f), 4096);
        const int h = fx.halfSize;
        ASSERT_EQ(h, robot::bandsFor(bands)) << bands;
        std::vector<int> seen(size_t(h), 0);
        for (int i = 0; i < h; ++i) {
            ASSERT_GE(fx.permutation[i], 0);
            ASSERT_LT(fx.permutation[i], h);
            ++seen[size_t(fx.permutation[i])];
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), h) << "bands value " << bands;
    }
}

TEST(GrainmillState, PhaseResetIsOneShotAndHalfMeansOff) {
    Mill fx;
    setIdentity(fx);
    run(fx, sines(5000, {900.0}));
    fx.setParameter(robot::kPhaseReset, 0.5f);  // exactly 0.5: shows "on", does nothing
    char text[kTextScratch] = {};
    fx.getParameterDisplay(robot::kPhaseReset, text);
    EXPECT_STREQ(text, "on");
    run(fx, sines(640, {900.0}), 64);
    EXPECT_EQ(fx.getParameter(robot::kPhaseReset), 0.5f);
    fx.setParameter(robot::kPhaseReset, 1.0f);
    run(fx, sines(64, {900.0}), 64);  // one hop
    EXPECT_EQ(fx.getParameter(robot::kPhaseReset), 0.0f);
    EXPECT_EQ(fx.programs[fx.getProgram()].value[robot::kPhaseReset], 1.0f);
    fx.getParameterDisplay(robot::kPhaseReset, text);
    EXPECT_STREQ(text, "off");
}

TEST(GrainmillState, RunningPhasesStayWithinOneTurn) {
    Mill fx;
    fx.setProgram(8);  // CycleSpin: 8192 bands, some phase noise
    run(fx, sines(200000, {300.0, 4000.0, 9000.0}), 4096, true);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < fx.halfSize; ++i)
            ASSERT_LE(std::fabs(fx.sumPhase[c][i]), fx.pi) << c << ":" << i;
}

// ---- size changes -----------------------------------------------------------------------------------

// A change of the FFT size leaves nothing of the old size behind: every bin the
// smaller or larger frames resynthesise is written at their own size. So after
// loud input at one size, silence at another comes out as exact zeros once the
// delay the host is told and one hop (the longest the change can wait for the
// hop that applies it) have passed. The top bin is the one to watch: at 16384
// points it sits at position 2048 of the polar pairs, the Nyquist pair of a
// 2048-point frame, and a 2048-point frame writes only up to 2047.
enum class Feed { Tone, Burst, NonFinite, Silence };

// The tone has partials at fs/16 and fs/8: bins 1024 and 2048 of 16384 points,
// which become the top bins of 2048 and 4096 points. The burst is +-1e30 with
// signs from a generator, loud in every bin.
std::vector<float> feed(Feed kind, size_t n) {
    if (kind == Feed::Tone) return sines(n, {kRate / 16.0, kRate / 8.0});
    std::vector<float> v(n, 0.0f);
    uint32_t state = 1;
    for (size_t i = 0; i < n; ++i) {
        if (kind == Feed::Burst) {
            state = lcg(state, 1);
            v[i] = state >> 31 ? 1e30f : -1e30f;
        } else if (kind == Feed::NonFinite) {
            v[i] = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : (i % 3 == 1 ? INFINITY : -INFINITY);
        }
    }
    return v;
}

struct SizeStep { float bands; Feed kind; size_t samples; };
struct SizeChangeCase { const char* name; std::vector<SizeStep> steps; };

// Bands values: 1.0 gives 16384 points, 0.7 gives 2048, 0.8 gives 4096.
const SizeChangeCase kSizeChanges[] = {
    {"down", {{1.0f, Feed::Tone, 44100}, {0.7f, Feed::Silence, 44100}}},
    {"down then up", {{1.0f, Feed::Tone, 44100}, {0.7f, Feed::Tone, 11025}, {0.8f, Feed::Silence, 44100}}},
    {"burst, down", {{1.0f, Feed::Tone, 22050}, {1.0f, Feed::Burst, 4096}, {0.7f, Feed::Silence, 44100}}},
    {"burst, down then up",
     {{1.0f, Feed::Burst, 20000}, {0.7f, Feed::Tone, 11025}, {0.8f, Feed::Silence, 44100}}},
    {"non-finite, down", {{1.0f, Feed::Tone, 22050}, {1.0f, Feed::NonFinite, 4096}, {0.7f, Feed::Silence, 44100}}},
};

TEST(GrainmillSizeChange, SilenceAtTheNewSizeIsExactlyZero) {
    for (int program : {8, 0}) {  // CycleSpin (phase noise), Ring Down (phase offset)
        for (const SizeChangeCase& c : kSizeChanges) {
            SCOPED_TRACE(std::string(c.name) + ", program " + std::to_string(program));
            Mill fx;
            fx.setProgram(program);
            std::vector<float> out;
            for (const SizeStep& step : c.steps) {
                const int hopBefore = fx.hopSize;
                fx.setParameter(robot::kBands, step.bands);
                out = run(fx, feed(step.kind, step.samples), 512, true);
                if (step.kind != Feed::Silence) continue;
                ASSERT_EQ(fx.fftSize, 2 * robot::bandsFor(step.bands));
                const size_t quiet = size_t(fx.selectedFrameSize() + hopBefore);
                size_t loud = 0;
                for (size_t t = quiet; t < out.size(); ++t) loud += out[t] != 0.0f;
                EXPECT_EQ(loud, 0u) << "from " << quiet << ": " << out[quiet] << ", " << out[quiet + 1];
            }
        }
    }
}

// A host suspends and resumes around a stop, a relocation or a rate change and
// expects a clean start: from then on the effect renders what a fresh one with
// the same settings renders, bit for bit. Stereo with different sides; blocks
// of 500 leave the suspend in mid-hop, and some programs change size or run
// the generator or the permutation, so every kind of state is in play.
TEST(GrainmillState, AfterSuspendAndResumeRendersAsAFreshInstance) {
    const std::vector<float> before = testsignals::noise(88210, 1), beforeR = testsignals::noise(88210, 2);
    const std::vector<float> after = testsignals::noise(30000, 3), afterR = testsignals::noise(30000, 4);
    for (int program : {0, 3, 7, 8, 12, 14}) {
        SCOPED_TRACE(program);
        Mill used, fresh;
        used.setProgram(program);
        used.setParameter(robot::kPhaseReset, 1.0f);  // a one-shot that has fired before the suspend
        std::vector<float> outL, outR, freshL, freshR;
        runStereo(used, before, beforeR, outL, outR);
        ASSERT_NE(used.hopFill, 0);
        used.suspend();
        used.resume();
        fresh.setProgram(program);
        runStereo(used, after, afterR, outL, outR);
        runStereo(fresh, after, afterR, freshL, freshR);
        EXPECT_EQ(outL, freshL);
        EXPECT_EQ(outR, freshR);
        EXPECT_EQ(used.randomState, fresh.randomState);
    }
}

// ---- hostile input -------------------------------------------------------------------------------

// Changes the bands parameter between the two hooks of a hop, as a host thread may.
class BandChanger : public Mill {
public:
    void processSpect() override {
        setParameter(kBands, values[next++ % std::size(values)]);
        robot::processSpect();
    }
    // Feeds single samples until exactly one more hop has run.
    void runOneHop() {
        float in = 0.0f, out = 0.0f;
        float* ins[2] = {&in, &in};
        float* outs[2] = {&out, nullptr};
        for (const size_t start = next; next == start;) processReplacing(ins, outs, 1);
    }
    size_t next = 0;
    const float values[5] = {0.0f, 1.0f, 0.35f, 0.99f, 0.6f};
};

TEST(GrainmillHostile, BandChangeBetweenHooksStaysInBoundsAndTakesEffect) {
    BandChanger fx;
    setAll(fx, 0.9f, 0.5f, 0.5f, 0.0f, 1.0f, 0.3f, 0.5f);
    const std::vector<float> out = run(fx, sines(60000, {500.0, 7000.0}), 333, true);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    // The change made during the last hop shows at the next one.
    const float pending = fx.param[robot::kBands];
    fx.runOneHop();
    EXPECT_EQ(fx.lastParam[robot::kBands].value(), pending);
    EXPECT_EQ(fx.fftSize, 2 * robot::bandsFor(pending));
}

TEST(GrainmillHostile, ParameterValuesOutsideTheRange) {
    const float hostile[] = {-1.0f, 2.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    std::mt19937 rng(3);
    Mill fx;
    const std::vector<float> in = sines(3000, {600.0});
    for (int round = 0; round < 200; ++round) {
        fx.setParameter(2 + int(rng() % 9), hostile[rng() % std::size(hostile)]);
        run(fx, in, 1000, round % 2 == 0);
        char text[kTextScratch];
        for (int i = 0; i < robot::kNumParams; ++i) {
            fx.getParameterDisplay(i, text);
            const float v = fx.getParameter(i);
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << i;
        }
    }
    // Back to sane values, the output is finite again.
    setIdentity(fx);
    const std::vector<float> out = run(fx, sines(40000, {600.0}), 1000);
    for (size_t i = 20000; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
}

TEST(GrainmillHostile, NonFiniteInputDoesNotPoisonThePhases) {
    Mill fx;
    fx.setProgram(3);  // Robot
    std::vector<float> bad(4096);
    for (size_t i = 0; i < bad.size(); ++i)
        bad[i] = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : (i % 3 == 1 ? INFINITY : -INFINITY);
    run(fx, sines(5000, {440.0}), 512, true);
    run(fx, bad, 512, true);
    std::vector<float> right;
    const std::vector<float> out = run(fx, sines(30000, {440.0}), 512, true, &right);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < fx.halfSize; ++i) {
            ASSERT_TRUE(std::isfinite(fx.lastPhase[c][i])) << c << ":" << i;
            ASSERT_TRUE(std::isfinite(fx.sumPhase[c][i])) << c << ":" << i;
        }
    for (size_t i = 10000; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i]) && std::isfinite(right[i])) << i;
    EXPECT_GT(rms(out, 10000, out.size()), 1e-3);
}

// ---- parameters, programs, MIDI ------------------------------------------------------------------------

TEST(GrainmillParams, DisplayTable) {
    struct Case { int index; float value; const char* display; };
    const Case cases[] = {
        {2, 0.5f, "  0"},  {2, 1.0f, " 50"},    {2, 0.0f, "-50"},     {3, 0.5f, "0.00"},   {3, 1.0f, "3.14"},
        {3, 0.35f, "-0.94"}, {4, 0.0f, "8"},    {4, 0.5f, "256"},     {4, 0.99f, "4096"},  {4, 1.0f, "8192"},
        {5, 1.0f, "100"},  {5, 0.333f, " 33"},  {6, 0.49f, "off"},    {6, 0.5f, "on"},     {7, 0.4f, " 40"},
        {8, 0.2f, "off"},  {9, 0.0f, "-24.0"},  {9, 0.5f, "0.0"},     {9, 1.0f, "24.0"},   {10, 0.3f, "nothing"},
        {4, std::numeric_limits<float>::quiet_NaN(), "8"}, {4, 1e30f, "8192"}, {9, -5.0f, "-24.0"},
    };
    for (const Case& c : cases) {
        Mill fx;
        fx.setParameter(c.index, c.value);
        char text[kTextScratch] = {};
        fx.getParameterDisplay(c.index, text);
        EXPECT_STREQ(text, c.display) << "index " << c.index << " value " << c.value;
    }
}

TEST(GrainmillParams, NamesLabelsAndMissingIndices) {
    Mill fx;
    const char* names[] = {"", "", "bandshift", "phaseshift", "bands", "phasenull", "scramble", "phasenoise",
                           "phasereset", "gain", "label"};
    const char* labels[] = {"", "", "%", "", "", "%", "", "%", "", "db", ""};
    for (int i = 0; i < robot::kNumParams; ++i) {
        char name[kTextScratch] = "keep", label[kTextScratch] = "keep";
        fx.getParameterName(i, name);
        fx.getParameterLabel(i, label);
        EXPECT_STREQ(name, i < 2 ? "keep" : names[i]) << i;
        EXPECT_STREQ(label, labels[i]) << i;
    }
    char text[kTextScratch] = "keep";
    fx.getParameterDisplay(1, text);
    fx.getParameterDisplay(11, text);
    EXPECT_STREQ(text, "keep");
    fx.setParameter(11, 0.7f);
    fx.setParameter(-1, 0.7f);
    fx.setParameter(10, 0.7f);
    EXPECT_EQ(fx.getParameter(10), 0.7f);
}

TEST(GrainmillPrograms, FactoryNamesInitNumberingAndPushOrder) {
    Mill fx;
    char name[kTextScratch];
    const char* factory[] = {"Ring Down", "Ring Up", "AM Untuned", "Robot", "Ambience", "Whisper",
                             "Spectvert", "Scramble", "CycleSpin", "RingPing", "ModCan", "SlowSesh",
                             "SmearMish", "SiftingHigh", "MetalCill", "Bit1"};
    for (int p = 0; p < robot::kNumPrograms; ++p) {
        fx.setProgram(p);
        fx.getProgramName(name);
        EXPECT_STREQ(name, factory[p]);
    }
    fx.setProgram(4);
    char init[] = "Init";
    fx.setProgramName(init);
    fx.getProgramName(name);
    EXPECT_STREQ(name, "Init 5");
    EXPECT_EQ(fx.getParameter(robot::kPhaseNoise), 1.0f);  // Ambience

    struct Recorder : Mill {
        void setParameter(VstInt32 index, float value) override {
            order.push_back(index);
            robot::setParameter(index, value);
        }
        std::vector<int> order;
    } rec;
    rec.order.clear();
    rec.setProgram(14);
    EXPECT_EQ(rec.order, (std::vector<int>{2, 3, 5, 4, 6, 7, 8, 9}));
    EXPECT_EQ(rec.getParameter(robot::kBandShift), 0.04f);
    EXPECT_EQ(rec.programs[14].value[robot::kBandShift], 0.04f);
}

TEST(GrainmillPrograms, IndexedNamesComeFromTheRecordsWithoutSelecting) {
    Mill fx;
    fx.setProgram(4);
    char init[] = "Init";
    fx.setProgramName(init);
    fx.setProgram(9);
    char renamed[] = "Mine";
    fx.setProgramName(renamed);
    fx.setProgram(2);
    const float bandShift = fx.getParameter(robot::kBandShift);
    struct Case { int index; bool answered; const char* name; };
    const Case cases[] = {{0, true, "Ring Down"}, {2, true, "AM Untuned"}, {4, true, "Init 5"},
                          {9, true, "Mine"},      {15, true, "Bit1"},      {16, false, "sentinel"},
                          {-1, false, "sentinel"}};
    for (const Case& c : cases) {
        char name[kTextScratch] = "sentinel";
        EXPECT_EQ(fx.getProgramNameIndexed(0, c.index, name), c.answered) << c.index;
        EXPECT_STREQ(name, c.name) << c.index;
    }
    EXPECT_EQ(fx.getProgram(), 2) << "no program was selected to read a name";
    EXPECT_EQ(fx.getParameter(robot::kBandShift), bandShift);
}

TEST(GrainmillMidi, ControlChangeMap) {
    struct Case { unsigned char status, controller, value; int index; float expect; };
    const Case cases[] = {
        {0xB0, 1, 64, robot::kPhaseShift, 0.5f},  {0xB3, 7, 127, robot::kGain, 127.0f / 128.0f},
        {0xBF, 12, 0, robot::kBandShift, 0.0f},   {0xB0, 13, 127, robot::kBands, 0.9921875f},
        {0xB0, 16, 32, robot::kPhaseNull, 0.25f}, {0xB0, 17, 96, robot::kPhaseNoise, 0.75f},
        {0xB0, 64, 65, robot::kScramble, 65.0f / 128.0f}, {0xB0, 69, 200, robot::kPhaseReset, 72.0f / 128.0f},
        {0xB0, 70, 10, -1, 0.0f}, {0xB0, 0x8C, 10, -1, 0.0f},  // above 69, negative: ignored
        {0x90, 13, 10, -1, 0.0f}, {0xE0, 1, 10, -1, 0.0f},     // note on, pitch bend: ignored
    };
    for (const Case& c : cases) {
        Mill fx;
        float before[robot::kNumParams];
        std::memcpy(before, fx.param, sizeof(before));
        VstMidiEvent ev{};
        ev.type = kVstMidiType;
        ev.byteSize = sizeof(ev);
        ev.midiData[0] = char(c.status);
        ev.midiData[1] = char(c.controller);
        ev.midiData[2] = char(c.value);
        VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&ev);
        EXPECT_EQ(fx.processEvents(&list), 1);
        for (int i = 0; i < robot::kNumParams; ++i)
            EXPECT_EQ(fx.param[i], i == c.index ? c.expect : before[i])
                << "status " << int(c.status) << " cc " << int(c.controller) << " param " << i;
    }
    Mill fx;
    fx.setParameter(robot::kBands, 0.9921875f);
    EXPECT_EQ(robot::bandsFor(fx.param[robot::kBands]), 4096);  // MIDI cannot reach 8192 bands
    EXPECT_EQ(robot::bandsFor(1.0f), 8192);
}

}  // namespace
