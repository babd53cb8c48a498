// warble: pitch by measured output frequency on both output paths, the partial
// gate, the MIDI vocoder, parameter and MIDI tables in both numberings,
// programs, hostile input, delay and the real-time rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "effects/warble/pvocpitch.h"
#include "platform/fft/fft.h"
#include "tests/warble/testaccess.h"
#include "tests/support/eithermode.h"
#include "tests/support/noise.h"
#include "tests/support/rtcheck.h"

using namespace warble;

namespace {

using Build = pvocpitch::Build;
constexpr float kRate = 44100.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Warble : pvocpitch {
    explicit Warble(Build b, audioMasterCallback host = nullptr)
        : pvocpitch(host, kNumPrograms, b == Build::Rtas ? kRtasParams : kVstParams, b) {}
    // Parameter k of the table, at this build's index.
    void set(int k, float v) { setParameter(k + paramBase(), v); }
    std::string display(int k) {
        char text[kTextScratch] = {};
        getParameterDisplay(k + paramBase(), text);
        return text;
    }
};

// Neutral settings: ratio 1, 1024 bands (N 2048, hop 256), gate -120 dB, no vocoder.
void neutral(Warble& fx, bool sineBank = false) {
    fx.set(pvocpitch::kPitchShift, 0.5f);
    fx.set(pvocpitch::kOctave, 0.5f);
    fx.set(pvocpitch::kBands, 0.75f);
    fx.set(pvocpitch::kPartialGate, 0.0f);
    fx.set(pvocpitch::kCents, 0.5f);
    fx.set(pvocpitch::kMidiHarmonics, 1.0f);
    fx.set(pvocpitch::kSineFft, sineBank ? 1.0f : 0.0f);
    fx.set(pvocpitch::kMidiVocoder, 0.0f);
    fx.set(pvocpitch::kTuning, 0.0f);
}

std::vector<float> sines(size_t n, std::initializer_list<std::pair<double, double>> parts) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        double s = 0;
        for (auto [f, a] : parts) s += a * std::sin(2 * M_PI * f * double(i) / kRate + 0.3);
        v[i] = float(s);
    }
    return v;
}

// Mono (outputs[1] null) or stereo with `right` as the second input.
std::vector<float> run(pvocpitch& fx, const std::vector<float>& in, int block = 500,
                       const std::vector<float>* right = nullptr, std::vector<float>* outRight = nullptr) {
    std::vector<float> out(in.size()), outR(in.size());
    for (size_t pos = 0; pos < in.size(); pos += size_t(block)) {
        const int n = int(std::min<size_t>(size_t(block), in.size() - pos));
        float* ins[2] = {const_cast<float*>(in.data()) + pos,
                         const_cast<float*>(right ? right->data() + pos : in.data() + pos)};
        float* outs[2] = {out.data() + pos, right ? outR.data() + pos : nullptr};
        fx.processReplacing(ins, outs, n);
    }
    if (outRight) *outRight = outR;
    return out;
}

double rms(const std::vector<float>& v, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

// The spectrum of 16384 samples from `from`, Blackman-windowed: magnitudes per
// bin of 44100/16384 = 2.7 Hz.
std::vector<double> spectrum(const std::vector<float>& v, size_t from) {
    constexpr int n = 16384;
    std::vector<float> frame(n), packed(n);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / (n - 1);
        frame[size_t(i)] = float((0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a)) * v[from + size_t(i)]);
    }
    fft::RealFft transform;
    transform.forward(14, frame.data(), packed.data());
    std::vector<double> mag(n / 2);
    mag[0] = std::fabs(packed[0]);
    for (int k = 1; k < n / 2; ++k) mag[size_t(k)] = std::hypot(packed[size_t(k)], packed[size_t(n - k)]);
    return mag;
}

constexpr double kBinHz = kRate / 16384.0;

// Frequency of the strongest component, interpolated between bins on the log
// magnitude (exact for a Gaussian peak, within a few hundredths of a bin for Blackman).
double peakFrequency(const std::vector<double>& mag) {
    const size_t k = size_t(std::max_element(mag.begin() + 1, mag.end() - 1) - mag.begin());
    const double a = std::log(mag[k - 1] + 1e-30), b = std::log(mag[k]), c = std::log(mag[k + 1] + 1e-30);
    return (double(k) + 0.5 * (a - c) / (a - 2 * b + c)) * kBinHz;
}

// Strongest magnitude within 3 bins of f.
double levelAt(const std::vector<double>& mag, double f) {
    const int k = int(std::lround(f / kBinHz));
    double m = 0;
    for (int j = k - 3; j <= k + 3; ++j) m = std::max(m, mag[size_t(j)]);
    return m;
}

VstMidiEvent midi(unsigned char status, unsigned char d1, unsigned char d2) {
    VstMidiEvent ev{};
    ev.type = kVstMidiType;
    ev.byteSize = sizeof(ev);
    ev.midiData[0] = char(status);
    ev.midiData[1] = char(d1);
    ev.midiData[2] = char(d2);
    return ev;
}

// Sends up to two MIDI events through processEvents; allocates nothing.
void send(pvocpitch& fx, std::initializer_list<VstMidiEvent> list) {
    VstMidiEvent evs[2];
    VstEvents events{};
    for (const VstMidiEvent& e : list)
        if (events.numEvents < 2) {
            evs[events.numEvents] = e;
            events.events[events.numEvents] = reinterpret_cast<VstEvent*>(&evs[events.numEvents]);
            ++events.numEvents;
        }
    EXPECT_EQ(fx.processEvents(&events), 1);
}

std::string buildName(const ::testing::TestParamInfo<Build>& info) {
    return info.param == Build::Vst ? "vst" : "rtas";
}

// ---- pitch: frequencies measured on the output, both builds and both paths ------------------

struct PathCase {
    Build build;
    bool sineBank;
};

std::string pathName(const ::testing::TestParamInfo<PathCase>& info) {
    return std::string(info.param.build == Build::Vst ? "vst" : "rtas") + (info.param.sineBank ? "_sinebank" : "_fft");
}

class WarblePitch : public ::testing::TestWithParam<PathCase> {};

TEST_P(WarblePitch, OutputLandsOnTheShiftedFrequency) {
    struct Case {
        const char* what;
        float pitchShift, octave, tuning;
        double in, expect;
    };
    const Case cases[] = {
        {"octave up", 0.5f, 0.7f, 0.0f, 440.0, 880.0},
        {"octave down", 0.5f, 0.3f, 0.0f, 1000.0, 500.0},
        {"just 3:2", 0.77f, 0.5f, 1.0f, 440.0, 660.0},
        {"tempered fifth", 0.77f, 0.5f, 0.0f, 440.0, 440.0 * 1.4983071},
    };
    for (const Case& c : cases) {
        Warble fx(GetParam().build);
        neutral(fx, GetParam().sineBank);
        fx.set(pvocpitch::kPitchShift, c.pitchShift);
        fx.set(pvocpitch::kOctave, c.octave);
        fx.set(pvocpitch::kTuning, c.tuning);
        const std::vector<float> out = run(fx, sines(44100, {{c.in, 0.5}}));
        const std::vector<double> mag = spectrum(out, 20000);
        // A steady partial keeps its measured frequency exactly (the phase
        // advance carries the offset from the bin centre): 0.5 Hz is a fifth of
        // the analysis bin here and a fortieth of the effect's own bin.
        EXPECT_NEAR(peakFrequency(mag), c.expect, 0.5) << c.what;
        EXPECT_LT(levelAt(mag, c.in), 0.05 * levelAt(mag, c.expect)) << c.what << ": input frequency left over";
    }
}

TEST_P(WarblePitch, PartialGateKeepsOnlyPartialsAboveIt) {
    // Input: 700 Hz at -6 dB and 2300 Hz at -52 dB; gate -20 dB. The FFT path
    // drops the quiet partial, the sine bank squares it under the floor.
    Warble fx(GetParam().build);
    neutral(fx, GetParam().sineBank);
    fx.set(pvocpitch::kPartialGate, 100.0f / 120.0f);
    EXPECT_EQ(fx.display(pvocpitch::kPartialGate), "-20");
    const std::vector<float> in = sines(44100, {{700.0, 0.5}, {2300.0, 0.0025}});
    const std::vector<double> inMag = spectrum(in, 20000);
    const std::vector<double> mag = spectrum(run(fx, in), 20000);
    const double inRatio = levelAt(inMag, 2300) / levelAt(inMag, 700);
    const double outRatio = levelAt(mag, 2300) / levelAt(mag, 700);
    EXPECT_GT(levelAt(mag, 700), 0.02 * levelAt(inMag, 700));
    EXPECT_LT(outRatio, 0.05 * inRatio) << "quiet partial passed the gate";

    // Without the gate the quiet partial comes through.
    Warble open(GetParam().build);
    neutral(open, GetParam().sineBank);
    const std::vector<double> openMag = spectrum(run(open, in), 20000);
    EXPECT_GT(levelAt(openMag, 2300) / levelAt(openMag, 700), 0.3 * inRatio);
}

TEST_P(WarblePitch, VocoderSnapsPartialsToTheHeldNotesHarmonics) {
    // Note 45 is 110 Hz. 20 harmonics: 605 Hz (5.5 times) moves down to 550,
    // 80 Hz (below the fundamental) is silenced; a full bend up moves the snapped
    // partial by one semitone.
    Warble fx(GetParam().build);
    neutral(fx, GetParam().sineBank);
    fx.set(pvocpitch::kMidiVocoder, 1.0f);
    fx.setSampleRate(kRate);
    send(fx, {midi(0x90, 45, 100)});
    const std::vector<float> in = sines(44100, {{605.0, 0.4}, {80.0, 0.4}});
    std::vector<double> mag = spectrum(run(fx, in), 20000);
    EXPECT_NEAR(peakFrequency(mag), 550.0, 0.5);
    EXPECT_LT(levelAt(mag, 80.0), 0.01 * levelAt(mag, 550.0));
    EXPECT_LT(levelAt(mag, 605.0), 0.05 * levelAt(mag, 550.0));

    send(fx, {midi(0xE0, 0x7F, 0x7F)});
    EXPECT_FLOAT_EQ(fx.bendFactor, std::pow(2.0f, 8191.0f / 98292.0f));
    mag = spectrum(run(fx, in), 20000);
    EXPECT_NEAR(peakFrequency(mag), 550.0 * std::pow(2.0, 1.0 / 12.0), 0.5);

    // Released: nothing held, everything silenced.
    send(fx, {midi(0x80, 45, 0)});
    const std::vector<float> out = run(fx, in);
    EXPECT_LT(rms(out, 20000, out.size()), 1e-6);
}

TEST_P(WarblePitch, VocoderMovesNothingBetweenTheTwoLowestHarmonics) {
    // Note 57 is 220 Hz. The search for the harmonic below a partial stops above
    // the lowest listed one: a partial between the two lowest keeps its own
    // frequency, one higher up moves down onto the nearest harmonic below it.
    // Odd harmonics only list 220, 660, 1100, ...: 440 Hz lies between the two
    // lowest there.
    struct Case {
        const char* what;
        float harmonics;  // midiharmonics: 1.0 every harmonic, 0.0 odd ones
        double in, expect;
    };
    const Case cases[] = {
        {"1.5 times, every harmonic: stays", 1.0f, 330.0, 330.0},
        {"3.5 times, every harmonic: down to the 3rd", 1.0f, 770.0, 660.0},
        {"2 times, odd harmonics: stays", 0.0f, 440.0, 440.0},
        {"4 times, odd harmonics: down to the 3rd", 0.0f, 880.0, 660.0},
    };
    for (const Case& c : cases) {
        Warble fx(GetParam().build);
        neutral(fx, GetParam().sineBank);
        fx.set(pvocpitch::kMidiVocoder, 1.0f);
        fx.set(pvocpitch::kMidiHarmonics, c.harmonics);
        fx.setSampleRate(kRate);
        send(fx, {midi(0x90, 57, 100)});
        const std::vector<double> mag = spectrum(run(fx, sines(44100, {{c.in, 0.4}})), 20000);
        EXPECT_NEAR(peakFrequency(mag), c.expect, 0.5) << c.what;
        EXPECT_LT(levelAt(mag, 220.0), 0.05 * levelAt(mag, c.expect)) << c.what << ": moved onto the fundamental";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, WarblePitch,
                         ::testing::Values(PathCase{Build::Vst, false}, PathCase{Build::Vst, true},
                                           PathCase{Build::Rtas, false}, PathCase{Build::Rtas, true}),
                         pathName);

// ---- the FFT path and the sine bank in detail ---------------------------------------------------

class WarbleBuild : public ::testing::TestWithParam<Build> {};

TEST_P(WarbleBuild, FftPathPlacementQuirks) {
    Warble fx(GetParam());
    neutral(fx);
    run(fx, std::vector<float>(256, 0.0f), 256);  // one hop at N 2048, hop 256 (in place from the start)
    ASSERT_EQ(fx.fftSize, 2048);
    ASSERT_EQ(fx.hopSize, 256);
    const int n = fx.fftSize;
    std::vector<float> in(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    // Hand-made spectrum: bins 100 and 101 (same frequency, 100.3 bins), bin 300
    // louder than 1.0, and bin 2 with a negative measured frequency.
    auto polarBin = [&](int k, float mag, float phase) {
        in[size_t(k)] = mag * std::cos(phase);
        in[size_t(n - k)] = -mag * std::sin(phase);
    };
    // Phase offsets per hop that make bins 100 and 101 both measure 100.3 bins.
    const float binTurn = 2.0f * float(M_PI) / 8.0f;  // phase advance per hop of one bin (overlap 8)
    polarBin(100, 0.5f, -0.3f * binTurn);
    polarBin(101, 0.2f, float(M_PI) * 0.25f + 0.7f * binTurn);
    polarBin(300, 1.5f, 0.0f);
    polarBin(2, 0.3f, 3.0f);  // 2 - 3.0 * 8 / 2pi = -1.8 bins
    std::fill(fx.lastPhase[0], fx.lastPhase[0] + pvocpitch::kPhaseSize, 0.0f);
    fx.lastPhase[0][101] = float(M_PI) * 0.25f;
    fx.pitchRatio = 1.0f;
    fx.gateAmplitude = 1e-6f;
    fx.fftPitchShift(out.data(), in.data(), fx.polarIn[0], fx.polarOut[0], fx.lastPhase[0], fx.sumPhase[0]);
    const float* po = fx.polarOut[0];
    // Bin 100: d = 0.3 hop-turns -> frequency 100.3/N; bin 101 measures
    // d = 0.3 turns - 1.0 -> 100.3 as well. Both land in bin 100: magnitudes add.
    EXPECT_NEAR(po[200], 0.7f, 1e-5f);
    EXPECT_EQ(po[202], 0.0f);
    // Louder than 1.0: never placed.
    EXPECT_EQ(po[600], 0.0f);
    // Bin 2 measured below zero lands in bin 0.
    EXPECT_NEAR(po[0], 0.3f, 1e-6f);
    EXPECT_EQ(po[4], 0.0f);

    // Ratio 2: only the lower quarter of the spectrum can be reached.
    std::fill(in.begin(), in.end(), 0.0f);
    polarBin(400, 0.5f, 0.0f);  // a source below count 512, but its target 800 is not: dropped
    polarBin(200, 0.5f, 0.0f);  // target 400: kept
    std::fill(fx.lastPhase[0], fx.lastPhase[0] + pvocpitch::kPhaseSize, 0.0f);
    fx.pitchRatio = 2.0f;
    fx.fftPitchShift(out.data(), in.data(), fx.polarIn[0], fx.polarOut[0], fx.lastPhase[0], fx.sumPhase[0]);
    EXPECT_NEAR(po[800], 0.5f, 1e-6f);
    for (int k = 401; k <= 1024; ++k) ASSERT_EQ(po[2 * k], 0.0f) << k;

    // Gate at 0 dB: nothing is placed.
    fx.gateAmplitude = 1.0f;
    fx.fftPitchShift(out.data(), in.data(), fx.polarIn[0], fx.polarOut[0], fx.lastPhase[0], fx.sumPhase[0]);
    for (int k = 0; k <= 1024; ++k) ASSERT_EQ(po[2 * k], 0.0f) << k;
}

TEST_P(WarbleBuild, SineBankGlidesAndSquaresBelowTheGate) {
    Warble fx(GetParam());
    neutral(fx, true);
    run(fx, std::vector<float>(256, 0.0f), 256);
    const int hop = fx.hopSize;
    fx.pitchRatio = 1.0f;
    fx.gateAmplitude = 1.0f;  // gate 0 dB: 0.5 sounds at 0.25
    std::vector<float> polar(size_t(fx.fftSize + 2), 0.0f), out(size_t(hop), 0.0f);
    float* state = fx.partialState[0];
    float* osc = fx.oscPhase[0];
    const float binStep = 16384.0f / float(fx.fftSize);
    polar[2 * 64] = 0.5f;
    // First hop: the squared amplitude is stored, nothing sounds.
    fx.addSynth(out.data(), polar.data(), state, fx.lastPhase[0], osc);
    EXPECT_EQ(state[128], 0.25f);
    EXPECT_EQ(state[129], 64.0f * binStep);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    // Second hop: the oscillator glides from 0.25 to 0.25 at the bin centre.
    polar[2 * 64] = 0.5f;
    polar[2 * 64 + 1] = 0.0f;
    fx.addSynth(out.data(), polar.data(), state, fx.lastPhase[0], osc);
    double peak = 0;
    for (float v : out) peak = std::max(peak, double(std::fabs(v)));
    EXPECT_NEAR(peak, 0.125, 1e-3);  // half of 0.25
    EXPECT_GE(osc[64], 0.0f);
    EXPECT_LT(osc[64], 16384.0f);
    // Amplitude 0: glides to silence over one hop...
    std::fill(out.begin(), out.end(), 0.0f);
    polar[2 * 64] = 0.0f;
    polar[2 * 64 + 1] = 0.0f;
    fx.addSynth(out.data(), polar.data(), state, fx.lastPhase[0], osc);
    peak = 0;
    for (float v : out) peak = std::max(peak, double(std::fabs(v)));
    EXPECT_GT(peak, 0.05);
    EXPECT_LE(std::fabs(out[size_t(hop - 1)]), 0.125f / float(hop) * 1.01f);  // last step of the ramp
    EXPECT_EQ(state[128], 0.0f);
    // ...then stays silent, its increment back at the bin centre.
    std::fill(out.begin(), out.end(), 0.0f);
    polar[2 * 64 + 1] = 0.0f;
    polar[2 * 64 + 3] = 0.0f;
    fx.lastPhase[0][64] = 0.0f;
    state[129] = 99.0f;
    fx.addSynth(out.data(), polar.data(), state, fx.lastPhase[0], osc);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(state[129], 64.0f * binStep);
}

// A phase for bin i of the comparisons below: mostly within a turn, now and
// then not finite; and a last phase that is mostly near, sometimes many turns
// away and sometimes beyond the wrap's loops.
float oddPhase(int i, float r) {
    if (i % 53 == 0) return kNaN;
    if (i % 71 == 0) return std::numeric_limits<float>::infinity();
    return 6.0f * r - 3.0f;
}
float oddLastPhase(int i, float r) {
    if (i % 29 == 0) return 150.0f * r - 75.0f;
    if (i % 97 == 0) return 1e4f * r;
    return 6.0f * r - 3.0f;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

// Every form of the bank's loops against the one-at-a-time loops, bit for
// bit, made whole or in uneven stretches: a hop of 83 samples (whole blocks of
// 4, 8 and 16 and a leftover), 111 sounding oscillators (groups of 16, 8, 4 and
// single ones), glides up, down and to silence, negative increments, phases
// that are not finite or far from the last ones, silent oscillators'
// amplitudes (denormal, and squared to denormal), table phases and
// increments of every kind, samples already in the output, and a second hop
// from the state the first left; in the default floating-point mode and in
// the processing mode (denormals read and flushed as zero).
class WarbleSineBank : public eithermode::EitherMode {};
INSTANTIATE_TEST_SUITE_P(Modes, WarbleSineBank, ::testing::Bool(), eithermode::name);

TEST_P(WarbleSineBank, EveryLoopMatchesTheScalarLoopBitForBit) {
    using Simd = pvocpitch::Simd;
    using processor::BankLoop;
    struct Result {
        std::vector<float> out, state, osc;
    };
    // stops: where each stretch of the hop ends (the run is finished after the last).
    auto render = [](Simd simd, BankLoop loop, std::vector<int> stops) {
        Warble fx(Build::Vst);
        neutral(fx, true);
        run(fx, std::vector<float>(256, 0.0f), 256);
        TestAccess::simd(fx) = simd;
        TestAccess::bankLoop(fx) = loop;
        fx.hopSize = 83;
        fx.hopRecip = 1.0f / 83.0f;
        fx.pitchRatio = 1.25f;
        fx.gateAmplitude = 0.05f;
        const int count = int(float(fx.halfSize) / fx.pitchRatio);
        float* state = fx.partialState[0];
        float* osc = fx.oscPhase[0];
        float* last = fx.lastPhase[0];
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < count; ++i) {
            state[2 * i] = 0.0f;
            state[2 * i + 1] = i % 89 == 0 ? 1e8f : 450.0f * unit(rng) - 50.0f;  // 1e8: too fast to look up
            const float r = unit(rng);
            osc[i] = i % 13 == 0 ? 16384.0f * (1.0f + 5.0f * r)
                                 : (i % 41 == 0 ? -100.0f * r : (i % 59 == 0 ? 2e9f * r : 16384.0f * r));
            last[i] = oddLastPhase(i, unit(rng));
        }
        Result r;
        std::vector<float> polar(size_t(fx.fftSize + 2));
        pvocpitch::BankRun& bank = fx.bankRuns[1];
        for (int pass = 0; pass < 2; ++pass) {
            std::fill(polar.begin(), polar.end(), 0.0f);
            for (int i = 0; i < count; ++i) {
                polar[size_t(2 * i + 1)] = oddPhase(i + pass, unit(rng));
                // Not finite, under the gate (squared), under the floor, denormal.
                const float quiet[] = {kNaN, std::numeric_limits<float>::infinity(), 0.04f, 0.005f, 0.0f,
                                       1e-20f, 3e-39f};
                polar[size_t(2 * i)] = quiet[i % 7];
            }
            int sounding = 0;
            for (int i = 3; i < count && sounding < 111; i += 7, ++sounding) {
                const bool fading = state[2 * i] != 0.0f && unit(rng) < 0.3f;
                polar[size_t(2 * i)] = fading ? 0.0f : 0.05f + 0.95f * unit(rng);
            }
            std::vector<float> out(size_t(fx.hopSize));
            for (float& v : out) v = unit(rng) - 0.5f;
            fx.beginBank(bank, out.data(), polar.data(), state, last, osc);
            for (int upTo : stops) fx.advanceBank(bank, upTo);
            EXPECT_EQ(bank.length, 0) << "the last stretch ends the run";
            r.out.insert(r.out.end(), out.begin(), out.end());
        }
        r.state.assign(state, state + 2 * count);
        r.osc.assign(osc, osc + count);
        return r;
    };
    const Result scalar = render(Simd::Scalar, BankLoop::Scalar, {83});
    ASSERT_GT(rms(scalar.out, 0, scalar.out.size()), 0.5);
    // Stretches of one, of uneven lengths across whole blocks, repeated and past the hop's end.
    const std::vector<std::vector<int>> stretches = {{83}, {1, 2, 18, 19, 50, 64, 83}, {16, 16, 40, 300}};
    for (Simd simd : {Simd::Scalar, pvocpitch::widestSimd()})
        for (int f = 0; f < processor::kBankLoops; ++f) {
            if (!processor::runsHere(BankLoop(f))) continue;
            for (const std::vector<int>& stops : stretches) {
                const Result other = render(simd, BankLoop(f), stops);
                const std::string which = "simd " + std::to_string(int(simd)) + ", loop " + std::to_string(f) +
                                          ", " + std::to_string(stops.size()) + " stretches";
                EXPECT_TRUE(sameBits(other.out, scalar.out)) << which;
                EXPECT_TRUE(sameBits(other.state, scalar.state)) << which;
                EXPECT_TRUE(sameBits(other.osc, scalar.osc)) << which;
            }
        }
}

// The effect as it was before the bank's hop was spread over blocks: each
// hop's bank made whole at the end of its analysis, played from the FIFO as
// before.
struct WholeHops : Warble {
    using Warble::Warble;
    void processActual(float** inputs, float** outputs, VstInt32 n, bool replacing) override {
        spect::processActual(inputs, outputs, n, replacing);
    }
    void processBlock() override {
        pvocpitch::processBlock();
        for (BankRun& bank : bankRuns) advanceBank(bank, bank.length);
    }
};

// A render through a script of changes: blocks of the pattern's sizes in turn,
// cut at every change, which is applied before the sample it is listed at;
// the host gives no second output from mono.first to mono.second.
struct Change {
    size_t at;
    std::function<void(Warble&)> apply;
};
void renderScript(Warble& fx, const std::vector<float>& left, const std::vector<float>& right,
                  const std::vector<int>& pattern, const std::vector<Change>& script,
                  std::pair<size_t, size_t> mono, std::vector<float>* outL, std::vector<float>* outR) {
    outL->assign(left.size(), 0.0f);
    outR->assign(left.size(), 0.0f);
    size_t next = 0, pos = 0;
    for (size_t b = 0; pos < left.size(); ++b) {
        while (next < script.size() && script[next].at <= pos) script[next++].apply(fx);
        size_t n = std::min(size_t(pattern[b % pattern.size()]), left.size() - pos);
        if (next < script.size()) n = std::min(n, script[next].at - pos);
        for (size_t edge : {mono.first, mono.second})
            if (edge > pos) n = std::min(n, edge - pos);
        const bool monoNow = pos >= mono.first && pos < mono.second;
        float* ins[2] = {const_cast<float*>(left.data()) + pos, const_cast<float*>(right.data()) + pos};
        float* outs[2] = {outL->data() + pos, monoNow ? nullptr : outR->data() + pos};
        fx.processReplacing(ins, outs, VstInt32(n));
        pos += n;
    }
}

// The bank made a stretch at a time over the next hop's blocks gives, for
// every block pattern, the output of the bank made whole at each hop's end,
// bit for bit in both channels: through gliding, gated and vocoded partials, a
// bypass, a suspend within a hop, a switch to the FFT path and back, a stretch
// of mono output and a change to 16384 points.
TEST_P(WarbleBuild, SineBankSpreadOverBlocksGivesTheWholeHopsOutput) {
    const size_t frames = 110000;
    std::vector<float> left = sines(frames, {{220.0, 0.3}, {331.0, 0.2}, {1250.0, 0.1}});
    const std::vector<float> noise = testsignals::noise(frames, 21);
    std::vector<float> right(frames);
    for (size_t i = 0; i < frames; ++i) {
        right[i] = 0.5f * noise[i] + 0.3f * left[(i + 77) % frames];
        left[i] += 0.05f * noise[(i * 7) % frames];
    }
    const std::vector<Change> script = {
        {0, [](Warble& fx) {
             neutral(fx, true);
             fx.set(pvocpitch::kPitchShift, 0.62f);  // up three semitones
             fx.set(pvocpitch::kPartialGate, 0.5f);  // -60 dB: squared below, silenced below -80
         }},
        {15000, [](Warble& fx) { fx.setBypass(true); }},
        {19100, [](Warble& fx) { fx.setBypass(false); }},
        {27001, [](Warble& fx) {
             fx.suspend();
             fx.resume();
         }},
        {33333, [](Warble& fx) { fx.set(pvocpitch::kSineFft, 0.0f); }},
        {40000, [](Warble& fx) { fx.set(pvocpitch::kSineFft, 1.0f); }},
        {52000, [](Warble& fx) {
             fx.set(pvocpitch::kMidiVocoder, 1.0f);
             fx.noteOn(45);
             fx.noteOn(57);
         }},
        {64000, [](Warble& fx) { fx.set(pvocpitch::kMidiVocoder, 0.0f); }},
        {80000, [](Warble& fx) { fx.set(pvocpitch::kBands, 1.0f); }},
    };
    std::vector<float> wantL, wantR;
    WholeHops reference(GetParam());
    renderScript(reference, left, right, {512}, script, {45000, 50000}, &wantL, &wantR);
    ASSERT_GT(rms(wantL, 5000, 15000), 0.01);
    ASSERT_GT(rms(wantR, 90000, frames), 0.01);
    const std::vector<std::vector<int>> patterns = {{64}, {128}, {4096}, {1, 7, 300, 33, 2048}, {13}};
    for (const std::vector<int>& pattern : patterns) {
        Warble fx(GetParam());
        std::vector<float> gotL, gotR;
        renderScript(fx, left, right, pattern, script, {45000, 50000}, &gotL, &gotR);
        EXPECT_TRUE(sameBits(gotL, wantL)) << "blocks of " << pattern[0];
        EXPECT_TRUE(sameBits(gotR, wantR)) << "blocks of " << pattern[0];
    }
}

// A hop's bank is not made by the block that ends the hop but over the blocks
// of the next one, as far as each has played of it.
TEST_P(WarbleBuild, SineBankHopIsMadeOverTheNextHopsBlocks) {
    Warble fx(GetParam());
    neutral(fx, true);  // N 2048, hop 256
    const std::vector<float> in = testsignals::noise(4096, 3);
    run(fx, in, 256);
    ASSERT_EQ(fx.hopSize, 256);
    const pvocpitch::BankRun& bank = fx.bankRuns[0];
    std::vector<float> out(64);
    for (int block = 0; block < 12; ++block) {
        float* ins[2] = {const_cast<float*>(in.data()) + 64 * block, nullptr};
        float* outs[2] = {out.data(), nullptr};
        fx.processReplacing(ins, outs, 64);
        // After the block ending a hop the new hop's run is set up and nothing made yet.
        const int played = fx.hopFill;
        EXPECT_GT(bank.sounding, 100) << block;
        EXPECT_EQ(bank.length, 256) << block;
        EXPECT_EQ(bank.made, played) << block;
    }
}

// ---- output paths switched in, and resume -------------------------------------------------------

double peak(const std::vector<float>& v, size_t from, size_t to) {
    double m = 0.0;
    for (size_t i = from; i < to; ++i) m = std::max(m, double(std::fabs(v[i])));
    return m;
}

// Stereo noise at 0.9 of full scale, left and right distinct.
struct LoudNoise {
    std::vector<float> left, right;
    explicit LoudNoise(size_t frames) : left(testsignals::noise(frames, 41)), right(testsignals::noise(frames, 42)) {
        for (size_t i = 0; i < frames; ++i) {
            left[i] *= 0.9f;
            right[i] *= 0.9f;
        }
    }
};

// The sine bank switched back in holds nothing of what it played before: loud
// at 16384 points, then the FFT path at 128 points through 3 s of silence, then
// the bank again on silence: exact silence in both channels.
TEST_P(WarbleBuild, SineBankSwitchedBackInOnSilenceIsSilent) {
    Warble fx(GetParam());
    neutral(fx, true);  // gate -120 dB
    fx.set(pvocpitch::kBands, 1.0f);
    const LoudNoise loud(2 * 44100);
    std::vector<float> right;
    std::vector<float> left = run(fx, loud.left, 512, &loud.right, &right);
    ASSERT_EQ(fx.fftSize, 16384);
    ASSERT_GT(rms(left, 44100, left.size()), 0.01);
    ASSERT_GT(rms(right, 44100, right.size()), 0.01);

    fx.set(pvocpitch::kSineFft, 0.0f);
    fx.set(pvocpitch::kBands, 0.35f);
    const std::vector<float> silence(3 * 44100, 0.0f);
    run(fx, silence, 512, &silence);
    ASSERT_EQ(fx.fftSize, 128);

    fx.set(pvocpitch::kSineFft, 1.0f);
    left = run(fx, std::vector<float>(44100, 0.0f), 512, &silence, &right);
    for (size_t i = 0; i < left.size(); ++i) ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
}

// The sine bank switched back in after the FFT path holds nothing of any hop
// it ran since it was last cleared, whatever pitch each hop ran at (a hop at
// a higher pitch runs fewer oscillators, a lower one more): driven on loud
// stereo noise through the rows' bank segments, then the FFT path on silence,
// then the bank again on silence (the rows' last pitches, at 2048 points
// throughout), the output is exact silence in both channels from three frames
// after the silence begins to the end.
struct BankSegment {
    bool bank;
    float octave;  // 0.3: an octave down (every bin runs), 0.5: none, 0.7: an octave up (the lower half)
    bool loud;     // noise in, else silence
    size_t frames;
};
struct BankSwitchRow {
    const char* name;
    std::vector<BankSegment> segments;
};
std::ostream& operator<<(std::ostream& os, const BankSwitchRow& r) { return os << r.name; }

class WarbleBankSwitch : public ::testing::TestWithParam<BankSwitchRow> {};

TEST_P(WarbleBankSwitch, BankSwitchedBackInOnSilenceIsSilent) {
    const BankSwitchRow& row = GetParam();
    size_t frames = 0, silentFrom = 0;
    for (const BankSegment& s : row.segments) {
        if (s.loud) silentFrom = frames + s.frames;
        frames += s.frames;
    }
    const LoudNoise loud(frames);
    for (Build build : {Build::Vst, Build::Rtas}) {
        SCOPED_TRACE(build == Build::Vst ? "vst" : "rtas");
        Warble fx(build);
        neutral(fx, true);  // N 2048, gate -120 dB
        std::vector<float> outL, outR;
        size_t at = 0;
        for (const BankSegment& s : row.segments) {
            fx.set(pvocpitch::kSineFft, s.bank ? 1.0f : 0.0f);
            fx.set(pvocpitch::kOctave, s.octave);
            std::vector<float> left(s.frames, 0.0f), right(s.frames, 0.0f);
            if (s.loud) {
                std::copy_n(loud.left.begin() + long(at), s.frames, left.begin());
                std::copy_n(loud.right.begin() + long(at), s.frames, right.begin());
            }
            std::vector<float> r;
            const std::vector<float> l = run(fx, left, 512, &right, &r);
            if (s.loud && s.bank) {  // the bank's state is dirty
                ASSERT_GT(rms(l, s.frames / 2, s.frames), 0.01);
                ASSERT_GT(rms(r, s.frames / 2, s.frames), 0.01);
            }
            outL.insert(outL.end(), l.begin(), l.end());
            outR.insert(outR.end(), r.begin(), r.end());
            at += s.frames;
        }
        ASSERT_EQ(fx.fftSize, 2048);
        size_t firstSound = frames;
        for (size_t i = silentFrom + 3 * 2048; i < frames && firstSound == frames; ++i)
            if (outL[i] != 0.0f || outR[i] != 0.0f) firstSound = i;
        EXPECT_EQ(firstSound, frames) << "sound " << (firstSound - silentFrom) << " samples into the silence: "
                                      << outL[std::min(firstSound, frames - 1)] << ", "
                                      << outR[std::min(firstSound, frames - 1)];
    }
}

constexpr size_t kHalfSecond = 22050;
const BankSwitchRow kBankSwitchRows[] = {
    {"BankFftBankAtOnePitch",
     {{true, 0.5f, true, kHalfSecond}, {false, 0.5f, false, kHalfSecond}, {true, 0.5f, false, kHalfSecond}}},
    {"BankUpFftBankLower",
     {{true, 0.7f, true, kHalfSecond}, {false, 0.7f, false, kHalfSecond}, {true, 0.3f, false, kHalfSecond}}},
    {"BankThenUpFftBankLower",
     {{true, 0.5f, true, kHalfSecond},
      {true, 0.7f, true, kHalfSecond},
      {false, 0.7f, false, kHalfSecond},
      {true, 0.5f, false, kHalfSecond}}},
    {"BankFftBankUpThenLower",
     {{true, 0.5f, true, kHalfSecond},
      {false, 0.5f, false, kHalfSecond},
      {true, 0.7f, false, kHalfSecond},
      {true, 0.3f, false, kHalfSecond}}},
};
INSTANTIATE_TEST_SUITE_P(Rows, WarbleBankSwitch, ::testing::ValuesIn(kBankSwitchRows),
                         [](const ::testing::TestParamInfo<BankSwitchRow>& info) { return std::string(info.param.name); });

// Switched from the sine bank to the FFT path on 0.9 noise, the FFT path
// starts at its own level: over the first second after the switch it peaks
// within 1.5 times its steady peak on that noise alone (its partials do not
// all start in phase) and its level is no fraction of that either.
TEST_P(WarbleBuild, SwitchToTheFftPathStartsAtItsOwnLevel) {
    constexpr size_t kSecond = 44100;
    const LoudNoise noise(3 * kSecond);
    Warble alone(GetParam());
    neutral(alone);
    std::vector<float> aloneRight;
    const std::vector<float> aloneLeft = run(alone, noise.left, 500, &noise.right, &aloneRight);
    // Its steady level: from 1 s on, once the onset of the noise has passed.
    const double steadyPeak = std::max(peak(aloneLeft, kSecond, 3 * kSecond), peak(aloneRight, kSecond, 3 * kSecond));
    const double steadyRms = rms(aloneLeft, kSecond, 3 * kSecond);

    Warble fx(GetParam());
    neutral(fx, true);
    const std::vector<float> bankLeft(noise.left.begin(), noise.left.begin() + kSecond);
    const std::vector<float> bankRight(noise.right.begin(), noise.right.begin() + kSecond);
    run(fx, bankLeft, 500, &bankRight);
    fx.set(pvocpitch::kSineFft, 0.0f);
    const std::vector<float> fftLeft(noise.left.begin() + kSecond, noise.left.begin() + 2 * kSecond);
    const std::vector<float> fftRight(noise.right.begin() + kSecond, noise.right.begin() + 2 * kSecond);
    std::vector<float> right;
    const std::vector<float> left = run(fx, fftLeft, 500, &fftRight, &right);
    EXPECT_LE(peak(left, 0, kSecond), 1.5 * steadyPeak);
    EXPECT_LE(peak(right, 0, kSecond), 1.5 * steadyPeak);
    EXPECT_GT(rms(left, 0, kSecond), 0.5 * steadyRms);
}

// After a suspend and a resume (with a rate change between them or not) the
// effect processes as a new instance with the same settings: for every factory
// program, 2 s of stereo noise with two notes held and the pitch bent, stopped
// within a hop (and within the sine bank's hop in progress); then through this
// instance and a new one 0.5 s of silence, which must stay silent (nothing of
// before the suspend plays), and 1 s of noise, bit for bit.
TEST_P(WarbleBuild, ResumeStartsOverAsANewInstance) {
    const LoudNoise before(2 * 44100 + 77);
    std::vector<float> left(44100 / 2, 0.0f), right(left);
    const LoudNoise noise(44100);
    left.insert(left.end(), noise.left.begin(), noise.left.end());
    right.insert(right.end(), noise.right.begin(), noise.right.end());
    for (int program = 0; program < pvocpitch::kNumPrograms; ++program)
        for (float rate : {0.0f, 48000.0f}) {
            SCOPED_TRACE(testing::Message() << "program " << program << ", rate " << rate);
            Warble used(GetParam());
            used.setProgram(program);
            send(used, {midi(0x90, 45, 100), midi(0x90, 57, 100)});
            send(used, {midi(0xE0, 0x00, 0x50)});
            run(used, before.left, 500, &before.right);
            ASSERT_NE(used.hopFill, 0);
            used.suspend();
            if (rate > 0.0f) used.setSampleRate(rate);
            used.resume();

            Warble fresh(GetParam());
            fresh.setProgram(program);
            if (rate > 0.0f) fresh.setSampleRate(rate);
            fresh.resume();
            std::vector<float> wantRight, gotRight;
            const std::vector<float> want = run(fresh, left, 500, &right, &wantRight);
            const std::vector<float> got = run(used, left, 500, &right, &gotRight);
            EXPECT_EQ(peak(got, 0, 44100 / 2), 0.0);
            EXPECT_EQ(peak(gotRight, 0, 44100 / 2), 0.0);
            EXPECT_TRUE(sameBits(got, want));
            EXPECT_TRUE(sameBits(gotRight, wantRight));
        }
}

// The FFT path's per-bin loops in every vector form against one bin at a
// time, bit for bit: two hops at ratio 1.3 (a source count with leftover bins,
// targets beyond it) and two at 0.7 (targets below bin 0), magnitudes in every
// tier, above 1, zero, denormal and not finite, last phases and phase sums
// near and far; in the default floating-point mode and in the processing mode.
class WarbleFftPath : public eithermode::EitherMode {};
INSTANTIATE_TEST_SUITE_P(Modes, WarbleFftPath, ::testing::Bool(), eithermode::name);

TEST_P(WarbleFftPath, EveryLoopMatchesTheScalarLoopBitForBit) {
    using Simd = pvocpitch::Simd;
    auto render = [](Simd simd) {
        Warble fx(Build::Vst);
        neutral(fx);
        run(fx, std::vector<float>(256, 0.0f), 256);
        TestAccess::simd(fx) = simd;
        fx.gateAmplitude = 0.001f;
        const int n = fx.fftSize;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int j = 0; j <= n / 2; ++j) {
            fx.lastPhase[0][j] = oddLastPhase(j, unit(rng));
            fx.sumPhase[0][j] = oddLastPhase(j, unit(rng));
        }
        std::vector<float> spectrum(static_cast<size_t>(n)), out(static_cast<size_t>(n)), all;
        for (float ratio : {1.3f, 1.3f, 0.7f, 0.7f}) {
            fx.pitchRatio = ratio;
            for (int k = 0; k < n; ++k) {
                const float r = unit(rng);
                spectrum[size_t(k)] = k % 61 == 0 ? kNaN : (k % 67 == 0 ? 0.0f : 1.6f * r * r - 0.8f);
                if (k % 71 == 5) spectrum[size_t(k)] = k % 2 ? 2e-39f : -1e-20f;  // denormal; squared denormal
            }
            for (int k = 1; k <= 3; ++k) {  // frequencies below 0
                spectrum[size_t(k)] = 0.5f;
                spectrum[size_t(n - k)] = 0.0f;
                fx.lastPhase[0][k] = -3.0f;
            }
            fx.fftPitchShift(out.data(), spectrum.data(), fx.polarIn[0], fx.polarOut[0], fx.lastPhase[0],
                             fx.sumPhase[0]);
            all.insert(all.end(), out.begin(), out.end());
            all.insert(all.end(), fx.polarIn[0], fx.polarIn[0] + n + 2);
            all.insert(all.end(), fx.polarOut[0], fx.polarOut[0] + n + 2);
        }
        all.insert(all.end(), fx.lastPhase[0], fx.lastPhase[0] + n / 2 + 1);
        all.insert(all.end(), fx.sumPhase[0], fx.sumPhase[0] + n / 2 + 1);
        return all;
    };
    const std::vector<float> scalar = render(Simd::Scalar);
    for (int v = int(Simd::Vec4); v <= int(pvocpitch::widestSimd()); ++v)
        EXPECT_TRUE(sameBits(render(Simd(v)), scalar)) << "simd " << v;
}

// ---- delay ------------------------------------------------------------------------------------

// An impulse whose place in the rotated analysis frame is 0 has phase 0 in
// every bin of every frame it is in, so the phase vocoder at ratio 1 rebuilds
// it exactly: it must come out at the reported delay, at unit gain.
size_t impulsePeak(Warble& fx, float* peakValue) {
    const int n = fx.fftSize;
    // The sample fed t samples from now sits at rotated place
    // (analysisIndex + hopFill + t) mod N in every frame it is in.
    const size_t offset = size_t((2 * n - fx.analysisIndex[0] - fx.hopFill) & (n - 1));
    std::vector<float> in(offset + 3 * size_t(n), 0.0f);
    in[offset] = 0.5f;
    const std::vector<float> out = run(fx, in, 256);
    const auto peak = std::max_element(out.begin(), out.end(),
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    *peakValue = *peak;
    return size_t(peak - out.begin()) - offset;
}

// A host that counts the effect's "I/O changed" calls.
std::atomic<int> ioChanged{0};
VstIntPtr countingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterIOChanged) ++ioChanged;
    return 0;
}

TEST_P(WarbleBuild, ImpulseComesOutAtTheAnnouncedDelay) {
    Warble fx(GetParam(), countingHost);
    neutral(fx);
    EXPECT_EQ(fx.getAeffect()->initialDelay, 2048);  // program 0's size, before any block
    AEffect* e = fx.getAeffect();
    for (float bandsValue : {0.75f, 0.55f, 1.0f, 0.3f}) {  // N 2048, 512, 16384, 128
        fx.set(pvocpitch::kBands, bandsValue);
        const int before = ioChanged.load();
        // The audio thread changes the size and announces it; the host is told
        // at its next call from one of its own threads.
        std::thread audio([&] { run(fx, std::vector<float>(2 * 16384 + 100, 0.0f), 128); });
        audio.join();
        e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.0f);
        const int delay = e->initialDelay;
        ASSERT_EQ(delay, pvocpitch::fftSizeFor(bandsValue)) << bandsValue;
        ASSERT_EQ(fx.fftSize, delay);
        EXPECT_EQ(ioChanged.load() - before, bandsValue == 0.75f ? 0 : 1) << bandsValue;
        std::thread audio2([&] {
            float value = 0.0f;
            EXPECT_EQ(impulsePeak(fx, &value), size_t(delay)) << "bands " << bandsValue;
            // Unit gain within the window ripple and the dropped Nyquist bin.
            EXPECT_NEAR(value, 0.5f, 0.01f) << "bands " << bandsValue;
        });
        audio2.join();
    }
}

// A program change from a host thread, after processing ran on the audio
// thread, tells the new program's size before the call returns, so a host that
// reads the delay right after changing programs is never one program behind.
TEST_P(WarbleBuild, ProgramChangeIsToldBeforeTheCallReturns) {
    Warble fx(GetParam(), countingHost);
    AEffect* e = fx.getAeffect();
    std::thread audio([&] { run(fx, std::vector<float>(4096, 0.0f), 128); });
    audio.join();
    for (int program : {5, 8, 11, 0}) {  // 16384, 256, 16 and 2048 points
        SCOPED_TRACE(program);
        e->dispatcher(e, effSetProgram, 0, program, nullptr, 0.0f);
        EXPECT_EQ(e->initialDelay, pvocpitch::fftSizeFor(fx.getParameter(fx.paramBase() + pvocpitch::kBands)));
    }
}

// A session restored bypassed: bypass is on before the first block. The input
// comes out at the delay the host was told (the program's size, not the
// constructed one), and once bypass is off the frames keep that delay.
TEST_P(WarbleBuild, BypassFromTheFirstBlockKeepsTheToldDelay) {
    for (int program = 0; program < pvocpitch::kNumPrograms; ++program) {
        SCOPED_TRACE(program);
        Warble fx(GetParam());
        AEffect* e = fx.getAeffect();
        e->dispatcher(e, effSetProgram, 0, program, nullptr, 0.0f);
        const float bands = fx.getParameter(fx.paramBase() + pvocpitch::kBands);
        neutral(fx);
        fx.set(pvocpitch::kBands, bands);
        e->dispatcher(e, effSetBypass, 0, 1, nullptr, 0.0f);
        const int told = e->initialDelay;
        ASSERT_EQ(told, pvocpitch::fftSizeFor(bands));

        // The first hop, at the constructed size, ends 256 samples in.
        const size_t at = 256 + 37;
        std::vector<float> in(at + size_t(told) + 1024, 0.0f);
        in[at] = 1.0f;
        const std::vector<float> out = run(fx, in, 256);
        const auto peak =
            std::max_element(out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(size_t(peak - out.begin()), at + size_t(told));
        EXPECT_EQ(*peak, 1.0f);  // a copy

        // Switched off, the frames that ran on underneath play: as from a
        // twin never bypassed, once the fade back has ended. Where a click
        // after silence comes out depends on the synthesis phases the click
        // before left (bins below the gate keep theirs), so the two are
        // compared with each other, not with the told delay.
        Warble twin(GetParam());
        AEffect* t = twin.getAeffect();
        t->dispatcher(t, effSetProgram, 0, program, nullptr, 0.0f);
        neutral(twin);
        twin.set(pvocpitch::kBands, bands);
        run(twin, in, 256);
        e->dispatcher(e, effSetBypass, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(e->initialDelay, told);
        const std::vector<float> fade(BypassFade::kLength, 0.0f);
        run(fx, fade, 256);
        run(twin, fade, 256);
        float value = 0.0f, twinValue = 0.0f;
        EXPECT_EQ(impulsePeak(fx, &value), impulsePeak(twin, &twinValue));
        EXPECT_EQ(value, twinValue);
        EXPECT_GT(std::fabs(value), 0.05f);  // heard through the frames (0.5 in)
    }
}

// ---- tables, displays and MIDI in both numberings -------------------------------------------------

TEST_P(WarbleBuild, DisplayTable) {
    struct Case {
        int k;
        float value, tuning;
        const char* display;
    };
    const Case cases[] = {
        {pvocpitch::kPitchShift, 0.5f, 0.0f, "0 c"},        {pvocpitch::kPitchShift, 1.0f, 0.0f, "1200 c"},
        {pvocpitch::kPitchShift, 0.0f, 0.0f, "-1200 c"},    {pvocpitch::kPitchShift, 0.77f, 1.0f, "3:2"},
        {pvocpitch::kPitchShift, 0.23f, 1.0f, "2:3"},       {pvocpitch::kPitchShift, 1.0f, 1.0f, "2:1"},
        {pvocpitch::kPitchShift, kNaN, 0.0f, "-1200 c"},    {pvocpitch::kOctave, 0.4f, 0.0f, "0"},
        {pvocpitch::kOctave, 0.0f, 0.0f, "-3"},             {pvocpitch::kOctave, 1.0f, 0.0f, "3"},
        {pvocpitch::kOctave, 0.3f, 0.0f, "-1"},             {pvocpitch::kBands, 0.75f, 0.0f, "1024"},
        {pvocpitch::kBands, 0.0f, 0.0f, "8"},               {pvocpitch::kBands, 0.7f, 0.0f, "1024"},
        {pvocpitch::kBands, 0.9f, 0.0f, "4096"},            {pvocpitch::kBands, 0.9921875f, 0.0f, "4096"},
        {pvocpitch::kBands, 1.0f, 0.0f, "8192"},            {pvocpitch::kBands, 7.0f, 0.0f, "8192"},
        {pvocpitch::kPartialGate, 1.0f, 0.0f, "  0"},       {pvocpitch::kPartialGate, 0.0f, 0.0f, "-120"},
        {pvocpitch::kCents, 0.5f, 0.0f, "0.0"},             {pvocpitch::kCents, 0.0f, 0.0f, "-100.0"},
        {pvocpitch::kCents, 0.6645f, 0.0f, "32.9"},         {pvocpitch::kMidiHarmonics, 1.0f, 0.0f, "20"},
        {pvocpitch::kMidiHarmonics, 0.0f, 0.0f, "20 o"},    {pvocpitch::kMidiHarmonics, 0.5f, 0.0f, "1"},
        {pvocpitch::kMidiHarmonics, 0.375f, 0.0f, "5 o"},   {pvocpitch::kSineFft, 0.49f, 0.0f, "fft out"},
        {pvocpitch::kSineFft, 0.5f, 0.0f, "sinebank out"},  {pvocpitch::kMidiVocoder, 0.2f, 0.0f, "off"},
        {pvocpitch::kMidiVocoder, 0.7f, 0.0f, "on"},        {pvocpitch::kTuning, 0.4f, 0.4f, "12tet"},
        {pvocpitch::kTuning, 0.5f, 0.5f, "just"},
    };
    for (const Case& c : cases) {
        Warble fx(GetParam());
        fx.set(pvocpitch::kTuning, c.tuning);
        fx.set(c.k, c.value);
        EXPECT_EQ(fx.display(c.k), c.display) << "parameter " << c.k << " value " << c.value;
    }
}

TEST_P(WarbleBuild, NamesLabelsAndIndicesWithoutAParameter) {
    Warble fx(GetParam());
    const int base = fx.paramBase();
    const char* names[] = {"pitchshift", "octave", "bands", "partialgate", "cents",
                           "midiharmonics", "sine|fft", "midivocoder", "tuning"};
    const char* labels[] = {"", "", "", "dB", "c", "", "", "", ""};
    for (int index = 0; index < fx.getNumParams(); ++index) {
        char name[kTextScratch] = "keep", label[kTextScratch] = "keep", text[kTextScratch] = "keep";
        fx.getParameterName(index, name);
        fx.getParameterLabel(index, label);
        fx.getParameterDisplay(index, text);
        const int k = index - base;
        if (k >= 0 && k < pvocpitch::kNumEffectParams) {
            EXPECT_STREQ(name, names[k]);
            EXPECT_STREQ(label, labels[k]);
        } else {
            EXPECT_STREQ(name, "keep") << index;
            EXPECT_STREQ(label, "keep") << index;
            EXPECT_STREQ(text, "keep") << index;
            fx.setParameter(index, 0.7f);
            EXPECT_EQ(fx.getParameter(index), 0.0f) << index;
        }
    }
    EXPECT_EQ(fx.getNumParams(), GetParam() == Build::Rtas ? 12 : 10);
    // getParameter reads limited values; setParameter stores them as given.
    fx.set(pvocpitch::kCents, 1.7f);
    EXPECT_EQ(fx.getParameter(pvocpitch::kCents + base), 1.0f);
    EXPECT_EQ(fx.programs[0].cents, 1.7f);
    fx.set(pvocpitch::kCents, kNaN);
    EXPECT_EQ(fx.getParameter(pvocpitch::kCents + base), 0.0f);
    char text[kTextScratch];
    EXPECT_TRUE(fx.getEffectName(text));
    EXPECT_STREQ(text, "+warble");
    EXPECT_TRUE(fx.getProductString(text));
    EXPECT_STREQ(text, "Murrelet +warble");
    EXPECT_TRUE(fx.getVendorString(text));
    EXPECT_STREQ(text, "Murrelet");
}

TEST_P(WarbleBuild, StepTablesAndRatioLaw) {
    Warble fx(GetParam());
    EXPECT_STREQ(fx.tetNames[0], "-1200 c");
    EXPECT_STREQ(fx.tetNames[24], "1200 c");
    EXPECT_EQ(fx.tetRatios[12], 1.0f);
    EXPECT_EQ(fx.tetRatios[19], 1.4983071f);
    EXPECT_EQ(fx.tetRatios[1], 0.5297316f);
    EXPECT_STREQ(fx.justNames[18], "45:32");
    // The VST/AU build keeps three just ratios one unit above the nearest float.
    const bool vst = GetParam() == Build::Vst;
    struct Just { int s; float fraction; };
    for (Just j : {Just{9, 5.0f / 6.0f}, Just{21, 5.0f / 3.0f}, Just{22, 9.0f / 5.0f}})
        EXPECT_EQ(fx.justRatios[j.s], vst ? std::nextafter(j.fraction, 2.0f) : j.fraction) << j.s;
    EXPECT_EQ(fx.justRatios[19], 1.5f);
    EXPECT_EQ(fx.justRatios[1], 8.0f / 15.0f);

    struct Case { float shift, octave, cents, tuning; double ratio; };
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 0.0f, 1.0},
        {1.0f, 1.0f, 1.0f, 0.0f, 2.0 * 8.0 * double(std::pow(2.0f, 0.0f)) * std::pow(2.0, double(100.0f * 0.00083333335f))},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.5 / 8.0 * std::pow(2.0, double(-100.0f * 0.00083333335f))},
        {0.77f, 0.6f, 0.5f, 1.0f, 1.5},   // octave dead zone: trunc(0.6) is 0
        {0.5f, 0.34f, 0.5f, 0.0f, 1.0},   // trunc(-0.96) is 0
        {0.5f, 0.33f, 0.5f, 0.0f, 0.5},
        {kNaN, 2.0f, -1.0f, 0.0f, 0.5 * 8.0 * std::pow(2.0, double(-100.0f * 0.00083333335f))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fx.ratioFor(c.shift, c.octave, c.cents, c.tuning), float(c.ratio))
            << c.shift << " " << c.octave << " " << c.cents;
    // Single-precision band exponent: 0.7 gives 2048 points, 0.9 gives 8192.
    EXPECT_EQ(pvocpitch::fftSizeFor(0.7f), 2048);
    EXPECT_EQ(pvocpitch::fftSizeFor(0.9f), 8192);
    EXPECT_EQ(pvocpitch::fftSizeFor(0.0f), 16);
    EXPECT_EQ(pvocpitch::fftSizeFor(1.0f), 16384);
}

TEST_P(WarbleBuild, ControlChangesNotesAndBend) {
    struct Case { unsigned char status, controller, value; int k; float expect; };
    const Case cases[] = {
        {0xB0, 1, 64, pvocpitch::kPitchShift, 0.5f},    {0xB5, 12, 127, pvocpitch::kOctave, 0.9921875f},
        {0xB0, 13, 127, pvocpitch::kBands, 0.9921875f}, {0xBF, 16, 32, pvocpitch::kCents, 0.25f},
        {0xB0, 17, 200, pvocpitch::kPartialGate, 72.0f / 128.0f},
        {0xB0, 7, 10, -1, 0.0f},    {0xB0, 0x81, 10, -1, 0.0f},  // no parameter; controller byte 129
        {0xA0, 1, 10, -1, 0.0f},    {0xF0, 1, 10, -1, 0.0f},
    };
    for (const Case& c : cases) {
        Warble fx(GetParam());
        std::vector<float> before;
        for (int i = 0; i < fx.getNumParams(); ++i) before.push_back(fx.getParameter(i));
        send(fx, {midi(c.status, c.controller, c.value)});
        for (int i = 0; i < fx.getNumParams(); ++i)
            EXPECT_EQ(fx.getParameter(i), i == c.k + fx.paramBase() && c.k >= 0 ? c.expect : before[size_t(i)])
                << "status " << int(c.status) << " cc " << int(c.controller) << " index " << i;
    }

    Warble fx(GetParam());
    fx.set(pvocpitch::kMidiHarmonics, 0.0f);  // 20 odd positions
    send(fx, {midi(0x92, 69, 1), midi(0x90, 57, 0)});  // velocity 0 is a note-off
    EXPECT_EQ(fx.heldNotes, 1);
    EXPECT_EQ(fx.noteVoice[69], 0);
    EXPECT_EQ(fx.noteVoice[57], -1);
    const float f = 440.0f / kRate;
    EXPECT_NEAR(fx.voiceHarmonics[0][0], f, 1e-5f * f);
    EXPECT_EQ(fx.voiceHarmonics[0][1], 0.0f);
    EXPECT_EQ(fx.voiceHarmonics[0][2], fx.harmonicTable[69][2]);
    EXPECT_EQ(fx.harmonicList[0], fx.harmonicTable[69][18]);  // the 19th is the highest odd one
    EXPECT_EQ(fx.harmonicList[10], 0.0f);

    for (auto [value, factor] : {std::pair{16383, std::pow(2.0f, 8191.0f / 98292.0f)},
                                 std::pair{0, std::pow(2.0f, -8192.0f / 98304.0f)}, std::pair{8192, 1.0f}}) {
        send(fx, {midi(0xE0, value & 0x7F, value >> 7)});
        EXPECT_EQ(fx.bendFactor, factor) << value;
    }
    EXPECT_NEAR(std::pow(2.0f, 8191.0f / 98292.0f), std::pow(2.0, 1.0 / 12.0), 1e-6);
}

TEST_P(WarbleBuild, NoteHeldTwiceThenReleasedLeavesNoSlot) {
    Warble fx(GetParam());
    send(fx, {midi(0x90, 60, 100), midi(0x90, 64, 100)});
    send(fx, {midi(0x90, 60, 100)});  // struck again while held
    EXPECT_EQ(fx.heldNotes, 2);
    send(fx, {midi(0x80, 60, 0), midi(0x80, 64, 0)});
    EXPECT_EQ(fx.heldNotes, 0);
    for (int s = 0; s < pvocpitch::kVoices; ++s) EXPECT_EQ(fx.voiceHarmonics[s][0], 0.0f) << s;
    for (float h : fx.harmonicList) ASSERT_EQ(h, 0.0f);
    // Sixteen repeats of one note still leave room for sixteen distinct notes.
    for (int r = 0; r < 16; ++r) send(fx, {midi(0x90, 50, 90)});
    send(fx, {midi(0x80, 50, 0)});
    for (int note = 30; note < 46; ++note) send(fx, {midi(0x90, (unsigned char)note, 90)});
    EXPECT_EQ(fx.heldNotes, 16);
    for (int note = 30; note < 46; ++note) EXPECT_GE(fx.noteVoice[note], 0) << note;
    send(fx, {midi(0x90, 99, 90)});  // all slots busy: dropped
    EXPECT_EQ(fx.noteVoice[99], -1);
    EXPECT_EQ(fx.heldNotes, 16);
    send(fx, {midi(0x80, 99, 0)});
    EXPECT_EQ(fx.heldNotes, 16);
}

TEST_P(WarbleBuild, VocoderAtAnAbsurdSampleRateStaysFinite) {
    // At 1 Hz the 20th harmonic of note 127 is 250000 cycles per sample: the
    // bank's phases would leave int range within a hop.
    Warble fx(GetParam());
    neutral(fx, true);
    fx.set(pvocpitch::kMidiVocoder, 1.0f);
    fx.setSampleRate(1.0f);
    send(fx, {midi(0x90, 127, 100), midi(0xE0, 0x7F, 0x7F)});
    const std::vector<float> tone = testsignals::noise(20000, 4);
    const std::vector<float> out = run(fx, tone, 512);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    for (int i = 0; i < pvocpitch::kPhaseSize; ++i) ASSERT_TRUE(std::fabs(fx.oscPhase[0][i]) <= 16384.0f) << i;
}

TEST_P(WarbleBuild, SampleRateChangeRebuildsTheHarmonicTables) {
    Warble fx(GetParam());
    fx.noteOn(69);
    const float held = fx.voiceHarmonics[0][0];
    fx.setSampleRate(48000.0f);
    EXPECT_NEAR(fx.harmonicTable[69][0], 440.0f / 48000.0f, 1e-7f);
    EXPECT_EQ(fx.oddHarmonicTable[69][2], 3.0f * fx.harmonicTable[69][0]);
    EXPECT_EQ(fx.voiceHarmonics[0][0], held);  // held notes keep their harmonics
    for (float bad : {0.0f, -44100.0f, kNaN, std::numeric_limits<float>::infinity()}) {
        fx.setSampleRate(bad);
        EXPECT_NEAR(fx.harmonicTable[69][0], 440.0f / 48000.0f, 1e-7f) << bad;
    }
}

// ---- programs ----------------------------------------------------------------------------------

TEST_P(WarbleBuild, ProgramsNamesAndPushOrder) {
    const char* factory[] = {"Two Three", "Three Two",  "Octave Down", "Octave Up",    "Shift Gate", "Low Ambience",
                             "MIDI Vocoder", "Poutine", "Xylo",        "FFTMurk",      "Turnbot",    "ResorAcid",
                             "UnderMetal", "SpectralOzone", "TopTable", "MarbleGate"};
    Warble fx(GetParam());
    char name[kTextScratch];
    for (int p = 0; p < pvocpitch::kNumPrograms; ++p) {
        ASSERT_TRUE(fx.getProgramNameIndexed(0, p, name));
        EXPECT_STREQ(name, factory[p]);
    }
    EXPECT_FALSE(fx.getProgramNameIndexed(0, 16, name));
    EXPECT_FALSE(fx.getProgramNameIndexed(0, -1, name));
    fx.setProgram(10);  // Turnbot
    EXPECT_EQ(fx.getParameter(pvocpitch::kCents + fx.paramBase()), 0.6645f);
    EXPECT_EQ(fx.display(pvocpitch::kBands), "8");
    char init[] = "Init";
    fx.setProgramName(init);
    fx.getProgramName(name);
    EXPECT_STREQ(name, "Init 11");
    ASSERT_TRUE(fx.getProgramNameIndexed(0, 10, name));
    EXPECT_STREQ(name, "Init 11");
    char longName[] = "A name much longer than the record holds";
    fx.setProgramName(longName);
    fx.getProgramName(name);
    EXPECT_STREQ(name, "A name much longer than");

    struct Recorder : Warble {
        using Warble::Warble;
        void setParameter(VstInt32 index, float value) override {
            order.push_back(index);
            pvocpitch::setParameter(index, value);
        }
        std::vector<int> order;
    } rec(GetParam());
    rec.order.clear();
    rec.setProgram(3);
    const int b = rec.paramBase();
    EXPECT_EQ(rec.order, (std::vector<int>{0 + b, 1 + b, 3 + b, 2 + b, 4 + b, 6 + b, 7 + b, 8 + b, 5 + b}));
    // Parameter changes stay with their program.
    rec.set(pvocpitch::kOctave, 0.9f);
    rec.setProgram(2);
    rec.setProgram(3);
    EXPECT_EQ(rec.getParameter(pvocpitch::kOctave + b), 0.9f);
}

TEST_P(WarbleBuild, ProgramZerosSizeFromTheStartAndSameSizeChangesKeepState) {
    Warble fx(GetParam());
    EXPECT_EQ(fx.fftSize, 2048);  // in place before any input
    EXPECT_EQ(fx.hopSize, 256);
    run(fx, std::vector<float>(256, 0.1f), 256);
    EXPECT_EQ(fx.fftSize, 2048);
    EXPECT_EQ(fx.hopSize, 256);
    EXPECT_EQ(fx.inputHistory[0][2047], 0.1f);  // the first hop kept its input
    run(fx, sines(8192, {{1000.0, 0.3}}), 256);
    fx.set(pvocpitch::kBands, 0.76f);  // same N: windows rebuilt, rotation restarted, state kept
    run(fx, std::vector<float>(256, 0.0f), 256);
    EXPECT_EQ(fx.fftSize, 2048);
    EXPECT_EQ(fx.analysisIndex[0], 256);  // restarted at 0, then one hop
    EXPECT_NE(fx.inputHistory[0][2048 - 512], 0.0f);
    fx.set(pvocpitch::kBands, 0.65f);  // new N: phases and FIFOs cleared
    run(fx, std::vector<float>(256, 0.0f), 256);  // the hop that ends at the old hop size switches
    EXPECT_EQ(fx.fftSize, 1024);
    EXPECT_EQ(fx.hopSize, 128);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(fx.lastPhase[0][i], 0.0f) << i;
}

// ---- hostile input -------------------------------------------------------------------------------

TEST_P(WarbleBuild, ParameterValuesOutsideTheRangeAreLimited) {
    const float hostile[] = {-1.0f, 2.0f, 1e30f, -1e30f, kNaN, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    std::mt19937 rng(7);
    Warble fx(GetParam());
    const std::vector<float> in = sines(3000, {{600.0, 0.3}});
    for (int round = 0; round < 150; ++round) {
        fx.set(int(rng() % pvocpitch::kNumEffectParams), hostile[rng() % std::size(hostile)]);
        run(fx, in, 1000, round % 2 ? &in : nullptr);
        ASSERT_LE(fx.fftSize, 16384);
        ASSERT_GT(fx.hopSize, 0);
        ASSERT_TRUE(std::isfinite(fx.pitchRatio));
        ASSERT_GT(fx.gateAmplitude, 0.0f);
        char text[kTextScratch];
        for (int i = 0; i < fx.getNumParams(); ++i) {
            fx.getParameterDisplay(i, text);
            const float v = fx.getParameter(i);
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << i;
        }
    }
}

TEST_P(WarbleBuild, NonFiniteInputDoesNotPoisonTheOutput) {
    for (bool sineBank : {false, true}) {
        Warble fx(GetParam());
        neutral(fx, sineBank);
        fx.set(pvocpitch::kMidiVocoder, 1.0f);
        fx.noteOn(45);
        fx.noteOn(52);
        std::vector<float> bad(4096);
        for (size_t i = 0; i < bad.size(); ++i)
            bad[i] = i % 3 == 0 ? kNaN : (i % 3 == 1 ? INFINITY : -1e38f);
        const std::vector<float> tone = sines(30000, {{220.0, 0.4}, {330.0, 0.3}});
        run(fx, tone, 512, &tone);
        run(fx, bad, 512, &bad);
        std::vector<float> right;
        const std::vector<float> out = run(fx, tone, 512, &tone, &right);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < pvocpitch::kPhaseSize; ++i) {
                ASSERT_TRUE(std::isfinite(fx.lastPhase[c][i]) && std::isfinite(fx.sumPhase[c][i]) &&
                            std::isfinite(fx.oscPhase[c][i]))
                    << c << ":" << i;
            }
        for (size_t i = 10000; i < out.size(); ++i)
            ASSERT_TRUE(std::isfinite(out[i]) && std::isfinite(right[i])) << "sine bank " << sineBank << " at " << i;
        EXPECT_GT(rms(out, 10000, out.size()), 1e-3) << "sine bank " << sineBank;
    }
}

// ---- real-time rules -------------------------------------------------------------------------------

TEST_P(WarbleBuild, HeaviestSettingsWithMidiAndParameterChangesStayRealTime) {
    if (!rtcheck::available()) GTEST_SKIP() << "sanitizer build owns the allocator";
    struct Setting { float bands, sineFft, vocoder, pitchShift; };
    const Setting settings[] = {{1.0f, 1.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}};
    for (const Setting& s : settings) {
        Warble fx(GetParam());
        neutral(fx);
        fx.set(pvocpitch::kBands, s.bands);
        fx.set(pvocpitch::kSineFft, s.sineFft);
        fx.set(pvocpitch::kMidiVocoder, s.vocoder);
        fx.set(pvocpitch::kPitchShift, s.pitchShift);
        const std::vector<float> left = testsignals::noise(4096, 1), right = testsignals::noise(4096, 2);
        std::vector<float> outL(4096), outR(4096);
        std::atomic<bool> stop{false};
        // A host thread moving every parameter while the audio thread runs.
        std::thread automation([&] {
            std::mt19937 rng(5);
            while (!stop.load()) {
                const int k = int(rng() % pvocpitch::kNumEffectParams);
                fx.set(k, k == pvocpitch::kBands ? 0.9f + 0.1f * float(rng() % 2) : float(rng() % 100) / 99.0f);
            }
        });
        rtcheck::Counts total;
        std::mt19937 rng(9);
        // Whole blocks of 4096 and short uneven ones (the bank's hop made a stretch at a time).
        for (int block = 0; block < 48; ++block) {
            const int frames = block % 2 ? 1 + int(rng() % 700) : 4096;
            rtcheck::RealtimeScope scope;
            send(fx, {midi(0x90, (unsigned char)(30 + rng() % 60), 100), midi(0xE0, rng() & 0x7F, rng() & 0x7F)});
            send(fx, {midi(0xB0, 13, 120 + rng() % 8), midi(0x80, (unsigned char)(30 + rng() % 60), 0)});
            float* ins[2] = {const_cast<float*>(left.data()), const_cast<float*>(right.data())};
            float* outs[2] = {outL.data(), outR.data()};
            fx.processReplacing(ins, outs, frames);
            const rtcheck::Counts c = scope.counts();
            total.allocations += c.allocations;
            total.locks += c.locks;
            total.fileOpens += c.fileOpens;
        }
        stop = true;
        automation.join();
        EXPECT_EQ(total.allocations, 0) << "bands " << s.bands << " sine " << s.sineFft;
        EXPECT_EQ(total.locks, 0);
        EXPECT_EQ(total.fileOpens, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, WarbleBuild, ::testing::Values(Build::Vst, Build::Rtas), buildName);

}  // namespace
