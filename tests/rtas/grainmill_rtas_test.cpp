// grainmill-rtas through the simulated host, beyond the all-adapter suite
// (adapters_test.cpp): the converters, the start at the control defaults, the
// reset button, meters, garbled sessions and the command line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "effects/grainmill/robot.h"
#include "host/rtashost.h"
#include "platform/rtas/rtas.h"
#include "rtas/common/converters.h"
#include "tests/rtas/bundle_checks.h"
#include "tests/support/noise.h"
#include "tests/support/rtcheck.h"

using namespace grainmill;

namespace {

// ---- converters ---------------------------------------------------------------------------

TEST(Converters, EdgeTables) {
    // LongToParam spreads the whole long range over 0..1: INT32_MIN gives 0, 0 gives 0.5 and
    // INT32_MAX gives 1. The row for 256 shows that a small positive long already lifts the float
    // to the next value above 0.5, so neighbouring longs are not all lost to rounding near the
    // middle.
    const struct {
        int32_t in;
        float out;
    } toParam[] = {{INT32_MIN, 0.0f},   {-1073741824, 0.25f}, {0, 0.5f}, {1, 0.5f},
                   {1073741824, 0.75f}, {INT32_MAX, 1.0f},    {256, 0.50000006f}};
    for (const auto& c : toParam) EXPECT_EQ(LongToParam(c.in), c.out) << c.in;
    // ParamToLong clamps positions outside 0..1 (1.5, -0.25, minus infinity) to the ends and sends
    // NaN to INT32_MAX. 0.75 gives 1073741823, one below the mirror of 0.25's -1073741824, because
    // 0.75 lands at 1073741823.25 and the nearest long is taken. 1e-9 sits about 4.3 longs above
    // INT32_MIN and rounds to 4 above it.
    const struct {
        float in;
        int32_t out;
    } toLong[] = {{0.0f, INT32_MIN},    {0.25f, -1073741824},        {0.5f, 0},          {0.75f, 1073741823},
                  {1.0f, INT32_MAX},    {1.5f, INT32_MAX},           {-0.25f, INT32_MIN}, {std::nanf(""), INT32_MAX},
                  {1e-9f, -2147483644}, {-std::numeric_limits<float>::infinity(), INT32_MIN}};
    for (const auto& c : toLong) EXPECT_EQ(ParamToLong(c.in), c.out) << c.in;
}

TEST(Converters, RoundTripStaysWithin200AndAgreesWithTheLibrary) {
    // The extremes and their neighbours come first, so the ends of the range are always covered
    // whatever the generator produces.
    std::vector<int64_t> samples = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
    uint32_t x = 1;
    // A fixed-seed linear congruential generator adds 200000 repeatable pseudo-random longs.
    for (int i = 0; i < 200000; ++i) {
        x = x * 1664525u + 1013904223u;
        samples.push_back(int32_t(x));
    }
    // Values are held as int64 so that the difference taken below cannot overflow when a long near
    // INT32_MIN meets one near INT32_MAX.
    for (int64_t v : samples) {
        const int32_t l = int32_t(v);
        const float p = LongToParam(l);
        ASSERT_GE(p, 0.0f);
        ASSERT_LE(p, 1.0f);
        // A float has a 24-bit mantissa. Above 0.5 one float step is 2^-24, about 256 longs, so
        // rounding to the nearest float moves a long by at most about 128, inside the bound of
        // 200.
        ASSERT_LT(std::llabs(int64_t(ParamToLong(p)) - v), 200) << v;
        // The adapter converter and rtaslib::positionOfLong must give bit-identical floats, or a
        // stepped control could read as a different step on each side.
        ASSERT_EQ(p, rtaslib::positionOfLong(l)) << v;  // the library places steps where adapters read them
    }
}

TEST(Converters, HostCallbackAnswersZeroAndTouchesNothing) {
    // With a null effect and opcode 0 the callback still answers 0 and does not dereference
    // anything it is given.
    EXPECT_EQ(AdapterHostCallback(nullptr, 0, 0, 0, nullptr, 0.0f), 0);
    robot fx(AdapterHostCallback, robot::kNumPrograms, robot::kNumParams);
    const float before = fx.getParameter(robot::kPhaseShift);
    // Each opcode is sent with nonzero arguments and a writable string, and the only check is that
    // every one answers 0.
    for (VstInt32 opcode : {0, 6, 7, 37, 43, 44}) {
        char text[] = "openFileSelector";
        EXPECT_EQ(AdapterHostCallback(fx.getAeffect(), opcode, 3, 1, text, 0.5f), 0);
    }
    // After the callback has been reached, the effect's own parameter still holds the new value.
    // The check that it differed before rules out a test that passes with no change.
    fx.setParameterAutomated(robot::kPhaseShift, 0.25f);  // reaches the callback with opcode 0
    EXPECT_EQ(fx.getParameter(robot::kPhaseShift), 0.25f);
    EXPECT_NE(before, 0.25f);
}

// ---- the bundle --------------------------------------------------------------------------------

struct Loaded : rtastest::LoadedBundle {
    // FX_GRAINMILL_RTAS is a path given by the build. LoadedBundle only records a failed load with
    // EXPECT, so a failed load shows up as failures in the tests that use it.
    Loaded() : LoadedBundle(FX_GRAINMILL_RTAS) {}
};

// The effect run alone with the parameters the controls stand for.
std::unique_ptr<robot> aloneLike(rtashost::Instance& in) {
    // A second robot with the same callback stands in for the effect run outside the host, so host
    // output can be compared sample for sample.
    auto fx = std::make_unique<robot>(AdapterHostCallback, robot::kNumPrograms, robot::kNumParams);
    // channelMode follows the instance's channel count: 1 for stereo, 0 for mono.
    fx->channelMode = in.channels() == 2 ? 1 : 0;
    fx->arrangementSet = true;
    // Controls 2..9 are copied to the parameters with the same indices through LongToParam.
    // Control 1 is not copied.
    for (int32_t i = 2; i <= 9; ++i) fx->setParameter(i, LongToParam(in.value(i)));
    return fx;
}

std::vector<std::vector<float>> input(size_t n) {
    // Seeds 11 and 12 give different left and right noise, so a swapped or duplicated channel
    // would show up.
    return {testsignals::noise(n, 11), testsignals::noise(n, 12)};  // different left and right
}

std::vector<std::vector<float>> renderAlone(robot& fx, const std::vector<std::vector<float>>& in, int channels,
                                            int block) {
    const size_t n = in[0].size();
    // Output buffers start zeroed, one for each requested channel, each as long as the input.
    std::vector<std::vector<float>> out(static_cast<size_t>(channels));
    for (auto& c : out) c.assign(n, 0.0f);
    // The signal is cut into blocks of `block` frames, with a shorter last block. For example,
    // 12000 frames at 512 give 23 full blocks and one block of 224 frames.
    for (size_t pos = 0; pos < n; pos += size_t(block)) {
        const int m = int(std::min(size_t(block), n - pos));
        // In mono the second pointer is null. const_cast is needed only because processReplacing
        // takes non-const input pointers.
        float* ins[2] = {const_cast<float*>(in[0].data()) + pos,
                         channels == 2 ? const_cast<float*>(in[1].data()) + pos : nullptr};
        float* outs[2] = {out[0].data() + pos, channels == 2 ? out[1].data() + pos : nullptr};
        fx.processReplacing(ins, outs, m);
    }
    return out;
}

TEST(GrainmillRtas, StartsAtTheControlDefaultsNotProgramZero) {
    Loaded l;
    auto in = l.make();
    robot program0(AdapterHostCallback, robot::kNumPrograms, robot::kNumParams);
    // Control 3 differs from program 0's phase shift, so an instance that started from program 0
    // would fail here.
    EXPECT_NE(LongToParam(in->value(3)), program0.getParameter(robot::kPhaseShift));  // "Ring Down" has 0.35
    auto fx = aloneLike(*in);
    const auto sig = input(12000);
    rtashost::RenderPlan plan;
    std::vector<std::vector<float>> out;
    rtashost::renderAll(*in, plan, sig, out);
    // Host output must equal, exactly, the standalone effect rendered in 512-frame blocks from the
    // same parameters.
    EXPECT_EQ(out, renderAlone(*fx, sig, 2, 512));
}

TEST(GrainmillRtas, ResetButtonPressedTwiceResetsTwice) {
    Loaded l;
    const auto sig = input(16384);
    // The 16384-frame signal is split at frame 6000 into a first render `a` and a second render
    // `b`.
    const std::vector<std::vector<float>> a = {std::vector<float>(sig[0].begin(), sig[0].begin() + 6000),
                                               std::vector<float>(sig[1].begin(), sig[1].begin() + 6000)};
    const std::vector<std::vector<float>> b = {std::vector<float>(sig[0].begin() + 6000, sig[0].end()),
                                               std::vector<float>(sig[1].begin() + 6000, sig[1].end())};
    auto in = l.make();
    in->set(3, ParamToLong(0.6f));  // a phase offset, so a reset is audible
    // Both standalone copies are made after the phase offset is set, so they start from the same
    // parameters as the instance.
    auto twice = aloneLike(*in);
    auto once = aloneLike(*in);
    rtashost::RenderPlan plan;
    std::vector<std::vector<float>> outA, outB;
    // Control 8 is pressed before the first render.
    in->set(8, INT32_MAX);
    rtashost::renderAll(*in, plan, a, outA);
    EXPECT_EQ(in->value(8), INT32_MAX);  // the host's button stays on
    in->set(8, INT32_MAX);              // pressed again: the same value
    rtashost::renderAll(*in, plan, b, outB);

    // The standalone copies get the equivalent first press through parameter kPhaseReset.
    twice->setParameter(robot::kPhaseReset, 1.0f);
    once->setParameter(robot::kPhaseReset, 1.0f);
    EXPECT_EQ(outA, renderAlone(*twice, a, 2, 512));
    // `once` also renders `a`, so both copies are at the same point before `b`.
    renderAlone(*once, a, 2, 512);
    EXPECT_EQ(twice->getParameter(robot::kPhaseReset), 0.0f);  // consumed by the first hop
    // Only `twice` gets the second press, matching the host's repeated set of the same value.
    twice->setParameter(robot::kPhaseReset, 1.0f);
    const auto twiceB = renderAlone(*twice, b, 2, 512);
    EXPECT_EQ(outB, twiceB);
    // The copy with one press differs from the host output, which proves that the second press had
    // an audible effect and was not dropped as unchanged.
    EXPECT_NE(renderAlone(*once, b, 2, 512), twiceB);  // one reset sounds different
}

TEST(GrainmillRtas, MetersDelayAndNoMidi) {
    Loaded l;
    auto in = l.make();
    std::vector<int32_t> levels;
    std::vector<char> clips;
    // meters returns one level and one clip flag for each of the two channels, all zero before any
    // audio.
    EXPECT_EQ(in->meters(&levels, &clips), 2);
    EXPECT_EQ(levels, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(clips, (std::vector<char>{0, 0}));
    in->set(4, INT32_MAX);  // 8192 bands, an FFT of 16384 points
    in->set(9, INT32_MAX);  // +24 dB on full-scale noise clips
    rtashost::RenderPlan plan;
    std::vector<std::vector<float>> out;
    rtashost::renderAll(*in, plan, input(40000), out);
    // After the largest band setting, the reported delay must be the full 16384 samples.
    EXPECT_EQ(in->delay(), 16384);  // the delay it really has
    in->meters(&levels, &clips);
    EXPECT_EQ(clips, (std::vector<char>{1, 1}));
    EXPECT_EQ(levels[0], -1);
    EXPECT_TRUE(in->clipIndicator());
    EXPECT_EQ(in->postMidi({{0, 0xB0, 7, 0}}), kRTASErrNoMidi);  // no MIDI layer
    EXPECT_EQ(in->chunks().size(), 1u);  // only the controls chunk
    // Index 10 is refused, so controls run 1..9, as the loops elsewhere assume.
    EXPECT_EQ(in->set(10, 0), kRTASErrBadIndex);  // parameter 10 has no control
}

// Garbled controls chunks from a seeded generator: each is refused as a whole
// or, when it still parses, sets every control to a valid value.
TEST(GrainmillRtas, GarbledSessionsNeverCorrupt) {
    Loaded l;
    auto in = l.make();
    std::vector<rtashost::Chunk> doc;
    ASSERT_EQ(in->save(&doc), 0);
    // The unmodified chunk bytes are kept as the template for every round and as the size bound
    // for resizing.
    const std::vector<unsigned char> good = doc[0].bytes;
    uint32_t x = 7;
    // The same generator constants as the converter test are used, with seed 7, so every run sees
    // the same 3000 garbled chunks.
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<rtashost::Chunk> bad = doc;
        std::vector<unsigned char>& b = bad[0].bytes;
        // About one round in three resizes the chunk to any length from 0 to 15 bytes past the
        // original, padding with 0x5A.
        const uint32_t kind = next() % 3;
        if (kind == 0) b.resize(next() % (good.size() + 16), 0x5A);  // cut short or padded
        const int flips = 1 + int(next() % 6);
        // One to six random bytes are overwritten. The empty check avoids a modulo by zero when
        // the resize left no bytes.
        for (int k = 0; k < flips && !b.empty(); ++k) b[next() % b.size()] = uint8_t(next());
        std::vector<int32_t> before;
        for (int32_t i = 1; i <= 9; ++i) before.push_back(in->value(i));
        // A refused restore must be all or nothing: every control keeps the value it had before.
        if (in->restore(bad) != 0) {
            ++refused;
            for (int32_t i = 1; i <= 9; ++i) ASSERT_EQ(in->value(i), before[size_t(i - 1)]);
        }
        // Whether refused or accepted, each control must show a finite number inside its declared
        // range.
        for (int32_t i = 1; i <= 9; ++i) {
            const RTASControlInfo c = in->control(i);
            const double n = in->number(i, in->value(i));
            ASSERT_TRUE(std::isfinite(n));
            // min and max are used because a control may declare its minimum above its maximum.
            ASSERT_GE(n, std::min(c.minimum, c.maximum)) << "control " << i;
            ASSERT_LE(n, std::max(c.minimum, c.maximum)) << "control " << i;
            if (!c.stepped) continue;  // a continuous control holds any long
            // The long is turned back into a step index. For example, with 11 steps a value at
            // position 0.3 gives p = 3.0, and anything more than 1e-3 from a whole step fails.
            const double p = (in->value(i) + 2147483648.0) / 4294967295.0 * (c.numSteps - 1);
            ASSERT_NEAR(p, std::round(p), 1e-3) << "control " << i << " off its steps";
        }
        // Restoring the saved chunk puts the instance back to the same state before the next
        // round, so the rounds do not build on one another.
        ASSERT_EQ(in->restore(doc), 0);
    }
    // More than a third of the rounds must be refused, so the generator really reaches the
    // parser's rejections and does not only produce harmless values.
    EXPECT_GT(refused, 1000);
}

TEST(GrainmillRtas, CommandLine) {
    // The process ID in the directory name keeps parallel runs from sharing files.
    const auto dir = std::filesystem::temp_directory_path() / ("rtas_cli_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string tool = FXHOST_TOOL, bundle = FX_GRAINMILL_RTAS, doc = (dir / "d.rtd").string();
    // Each run sends both output streams into a log file and reads it back. It returns the raw
    // status from std::system, which is nonzero when the tool fails.
    auto run = [&](const std::string& args) {
        const std::string log = (dir / "log.txt").string();
        const int status = std::system((tool + " rtas " + args + " > " + log + " 2>&1").c_str());
        std::string text;
        if (FILE* f = std::fopen(log.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
            std::fclose(f);
        }
        return std::make_pair(status, text);
    };
    auto [s1, info] = run("info " + bundle);
    EXPECT_EQ(s1, 0);
    EXPECT_NE(info.find("'+gm2' plug-in '+gms'"), std::string::npos);
    EXPECT_NE(info.find("bands|bnds"), std::string::npos);
    // The first render sets control 4 to position 0.3, brackets a touch and release of it, and
    // saves the session used by the later runs.
    auto [s2, r2] = run("render " + bundle + " --seconds 0.2 --pos 4=0.3 --touch 4 --release 4 --save " + doc + " " +
                        (dir / "a.wav").string());
    EXPECT_EQ(s2, 0) << r2;
    // A controls chunk cut to 70 bytes must be reported as refused while the render still succeeds
    // with status 0.
    auto [s3, r3] = run("render " + bundle + " --seconds 0.2 --load " + doc + " --truncate elck:70 --stats " +
                        (dir / "b.wav").string());
    EXPECT_EQ(s3, 0) << r3;
    EXPECT_NE(r3.find("restore 'elck' 70 bytes: refused"), std::string::npos) << r3;
    // Loading the intact session restores control 4, and the tool must report the delay it is told
    // together with the one it measured.
    auto [s5, r5] = run("render " + bundle + " --seconds 0.2 --load " + doc + " --stats " + (dir / "e.wav").string());
    EXPECT_EQ(s5, 0) << r5;
    EXPECT_NE(r5.find("delay 128 (told 128)"), std::string::npos) << r5;  // 64 bands: N = 128
    // Mono, in place and bypassed must also render successfully.
    auto [s4, r4] = run("render " + bundle + " --type mono --in-place --bypass --seconds 0.1 " +
                        (dir / "c.wav").string());
    EXPECT_EQ(s4, 0) << r4;
    // An unknown type name must make the tool fail.
    EXPECT_NE(run("render " + bundle + " --type +xx9 " + (dir / "d.wav").string()).first, 0);
    // Only EXPECT checks come before this, so the directory is removed even when a check fails.
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The simulated host posts each message in the block that holds its frame,
// stamped from that block's start, and gives the tempo it is told.
TEST(SimulatedHost, MidiInTheirBlocksAndTheTempo) {
    std::string error;
    auto bundle = rtashost::Bundle::load(FX_RTAS_PROBE, &error);
    ASSERT_TRUE(bundle) << error;
    rtashost::HostOptions options;
    options.bpm = 96.0;
    int32_t result = 0;
    auto in = bundle->instantiate(bundle->findType("stereo"), options, &result);
    ASSERT_TRUE(in);
    rtashost::RenderPlan plan;
    // Blocks of 100 frames over 500 frames of silence give exactly five blocks.
    plan.block = 100;
    // Messages fall at frames 0, 99, 100 and 450, one at each edge of block 0 and one at the start
    // of block 1. Frame 1000 is past the signal and is never delivered.
    plan.midi = {{0, 0x90, 60, 100}, {99, 0x80, 60, 0}, {100, 0x90, 61, 1}, {450, 0x90, 62, 0}, {1000, 0x90, 1, 1}};
    const std::vector<std::vector<float>> silence(2, std::vector<float>(500, 0.0f));
    std::vector<std::vector<float>> out;
    ASSERT_EQ(rtashost::renderAll(*in, plan, silence, out), 0);
    // Block k shows what arrived up to its start: 1001 after block 0, 1002
    // after block 1, 2002 from block 4 (the velocity-0 note-on is a note-off).
    const float expected[5] = {1001, 1002, 1002, 1002, 2002};
    // The first and last frames of each block must match, so a block's value is fixed at its
    // start.
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(out[0][size_t(100 * k)], expected[k]) << k;
        EXPECT_EQ(out[0][size_t(100 * k + 99)], expected[k]) << k;
    }
    // The second output channel carries the tempo the host gives.
    EXPECT_EQ(out[1][0], 96.0f);
    in->host().tempo = false;  // the host stops giving one: the last stays
    in->host().bpm = 50.0;
    ASSERT_EQ(rtashost::renderAll(*in, plan, silence, out), 0);
    // While the host gives no tempo, the whole render keeps the previous 96.
    EXPECT_EQ(out[1][499], 96.0f);
    in->host().tempo = true;
    ASSERT_EQ(rtashost::renderAll(*in, plan, silence, out), 0);
    // Once tempo is given again, the new 50 bpm is picked up from the first frame.
    EXPECT_EQ(out[1][0], 50.0f);

    options.midi = false;  // no MIDI connection: MIDI is refused, the tempo starts at 120
    // Type 0 is the mono type, as the channel count below shows.
    auto deaf = bundle->instantiate(0, options, &result);
    ASSERT_TRUE(deaf);
    EXPECT_EQ(deaf->channels(), 1);
    EXPECT_EQ(deaf->postMidi({{0, 0x90, 60, 1}}), kRTASErrNoMidi);
    plan.midi.clear();
    ASSERT_EQ(rtashost::renderAll(*deaf, plan, silence, out), 0);
    // A mono instance renders a single output channel, and its first frame reads 0 when nothing
    // has been delivered.
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0], 0.0f);
}

}  // namespace
