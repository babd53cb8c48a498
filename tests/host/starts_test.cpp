// Starts and restarts through the bundles, as hosts drive them: the VST face
// through the offline host's loader and the RTAS face through the simulated
// RTAS host. A fresh and a resumed instance put their first input out at the
// delay they tell, as they put later input out; warble's FFT path starts at
// its own level; a value that once served as "not yet applied" is applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/rtashost.h"
#include "rtas/common/converters.h"
#include "tests/support/noise.h"

namespace {

using Audio = std::vector<std::vector<float>>;  // [channel][frame]

// One loaded instance of either face, driven in blocks.
class Face {
public:
    virtual ~Face() = default;
    virtual void block(float** in, float** out, int n) = 0;
    virtual int told() = 0;  // the delay the host compensates now
    // A host's stop and start (with a rate change between when rate > 0);
    // false where the face has none.
    virtual bool restart(float rate) = 0;
    virtual void set(int index, float value) = 0;

    // The input through the instance in blocks that `sizes` gives (cycled).
    Audio render(const Audio& in, const std::vector<int>& sizes) {
        Audio out(2, std::vector<float>(in[0].size(), 0.0f));
        size_t k = 0;
        for (size_t pos = 0; pos < in[0].size();) {
            const int n = int(std::min<size_t>(size_t(sizes[k++ % sizes.size()]), in[0].size() - pos));
            float* ins[2] = {const_cast<float*>(in[0].data()) + pos, const_cast<float*>(in[1].data()) + pos};
            float* outs[2] = {out[0].data() + pos, out[1].data() + pos};
            block(ins, outs, n);
            pos += size_t(n);
        }
        return out;
    }
};

class VstFace : public Face {
public:
    VstFace(const std::string& path, float rate, int program) {
        std::string error;
        plugin = fxhost::Plugin::load(path, &error);
        EXPECT_TRUE(plugin) << error;
        if (!plugin) return;
        plugin->setSampleRate(rate);
        plugin->setBlockSize(4096);
        plugin->open();
        plugin->setProgram(program);
        plugin->resume();
    }
    void block(float** in, float** out, int n) override {
        plugin->processBlock(in, out, n);
        plugin->dispatch(effGetProgram);  // a host call between blocks: hears of a changed delay
    }
    int told() override { return plugin->heardDelay; }
    bool restart(float rate) override {
        plugin->suspend();
        if (rate > 0.0f) plugin->setSampleRate(rate);
        plugin->resume();
        return true;
    }
    void set(int index, float value) override {
        plugin->setParameter(index, value);
        plugin->dispatch(effGetProgram);  // the host's next call: hears of a changed delay
    }
    std::unique_ptr<fxhost::Plugin> plugin;
};

class RtasFace : public Face {
public:
    RtasFace(const std::string& path, float rate) {
        std::string error;
        bundle = rtashost::Bundle::load(path, &error);
        EXPECT_TRUE(bundle) << error;
        if (!bundle) return;
        rtashost::HostOptions options;
        options.sampleRate = int32_t(rate);
        int32_t result = 0;
        instance = bundle->instantiate(bundle->findType("stereo"), options, &result);
        EXPECT_EQ(result, 0);
    }
    ~RtasFace() override { instance.reset(); }
    void block(float** in, float** out, int n) override { EXPECT_EQ(instance->render(in, out, n), 0); }
    int told() override { return instance->delay(); }
    bool restart(float) override { return false; }  // the library has no stop and start
    void set(int index, float value) override { instance->set(index, ParamToLong(value)); }
    std::unique_ptr<rtashost::Bundle> bundle;
    std::unique_ptr<rtashost::Instance> instance;
};

enum class Kind { Vst, Rtas };

struct Row {
    const char* name;
    const char* bundle;
    Kind kind;
    int program;  // VST face
    std::vector<std::pair<int, float>> settings;  // set before the first block
    bool exact;   // the settings pass an impulse whole: it comes out at exactly the told delay
};

std::unique_ptr<Face> open(const Row& row, float rate) {
    std::unique_ptr<Face> face;
    if (row.kind == Kind::Vst)
        face = std::make_unique<VstFace>(row.bundle, rate, row.program);
    else
        face = std::make_unique<RtasFace>(row.bundle, rate);
    for (const auto& [index, value] : row.settings) face->set(index, value);
    return face;
}

// grainmill's parameters at values that pass an impulse whole (bands 0.5: N 512).
const std::vector<std::pair<int, float>> kMillNeutral = {{2, 0.5f}, {3, 0.5f}, {4, 0.5f}, {5, 0.0f},
                                                         {6, 0.0f}, {7, 0.0f}, {9, 0.5f}};

const Row kRows[] = {
    {"warble_p0", FX_WARBLE_AU, Kind::Vst, 0, {}, false},
    {"warble_p2", FX_WARBLE_AU, Kind::Vst, 2, {}, false},
    {"warble_rtas_vst_p0", FX_WARBLE_RTAS, Kind::Vst, 0, {}, false},
    {"grainmill_p0", FX_GRAINMILL_RTAS, Kind::Vst, 0, {}, false},
    {"grainmill_p3", FX_GRAINMILL_RTAS, Kind::Vst, 3, {}, false},
    {"grainmill_neutral", FX_GRAINMILL_RTAS, Kind::Vst, 0, kMillNeutral, true},
    {"warble_rtas", FX_WARBLE_RTAS, Kind::Rtas, 0, {}, false},
    {"grainmill_rtas", FX_GRAINMILL_RTAS, Kind::Rtas, 0, {}, false},
    {"grainmill_rtas_neutral", FX_GRAINMILL_RTAS, Kind::Rtas, 0, kMillNeutral, true},
};

double energy(const std::vector<float>& v, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += double(v[i]) * v[i];
    return e;
}

// The energy-weighted mean position of v over [from, to), relative to from.
double centroid(const std::vector<float>& v, size_t from, size_t to) {
    double e = 0, m = 0;
    for (size_t i = from; i < to; ++i) {
        e += double(v[i]) * v[i];
        m += double(v[i]) * v[i] * double(i - from);
    }
    return e > 0 ? m / e : -1.0;
}

size_t loudest(const std::vector<float>& v, size_t from, size_t to) {
    return size_t(std::max_element(v.begin() + long(from), v.begin() + long(to),
                                   [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                  v.begin());
}

// Host block patterns: one frame, 64, 512, and seeded random sizes 1..700.
std::vector<std::vector<int>> blockPatterns() {
    std::mt19937 rng(35);
    std::vector<int> random(97);
    for (int& n : random) n = 1 + int(rng() % 700);
    return {{1}, {64}, {512}, random};
}

class FirstInput : public ::testing::TestWithParam<Row> {};

// A click at frame 0 of a fresh or resumed instance (44.1 and 48 kHz, every
// block pattern) comes out as a click at frame 32768 does: with the same
// energy, around the same place after it, which is the delay the host is
// told (exactly there where the settings pass an impulse whole). Left and
// right get clicks of different sign and size. 32768 is a whole number of
// hops at every size, so both clicks meet the frames at the same place.
TEST_P(FirstInput, ComesOutAtTheToldDelayLikeLaterInput) {
    const Row& row = GetParam();
    constexpr size_t kLate = 32768;
    for (float rate : {44100.0f, 48000.0f}) {
        for (bool resumed : {false, true}) {
            for (const std::vector<int>& sizes : blockPatterns()) {
                SCOPED_TRACE(testing::Message() << rate << (resumed ? " resumed" : " fresh") << " blocks "
                                                << sizes[0] << (sizes.size() > 1 ? "..." : ""));
                std::unique_ptr<Face> face = open(row, rate);
                if (resumed) {
                    if (!face->restart(0.0f)) continue;
                    face->render({testsignals::noise(20011, 1), testsignals::noise(20011, 2)}, sizes);
                    ASSERT_TRUE(face->restart(rate == 48000.0f ? 44100.0f : 48000.0f));
                    ASSERT_TRUE(face->restart(rate));
                }
                const int n = face->told();
                ASSERT_GE(n, 16);
                const size_t span = 3 * size_t(n);
                Audio in(2, std::vector<float>(kLate + span, 0.0f));
                in[0][0] = in[0][kLate] = 0.9f;
                in[1][0] = in[1][kLate] = -0.4f;
                const Audio out = face->render(in, sizes);
                EXPECT_EQ(face->told(), n) << "the delay told never moved";
                for (size_t c = 0; c < 2; ++c) {
                    SCOPED_TRACE(c);
                    const double first = energy(out[c], 0, span), late = energy(out[c], kLate, kLate + span);
                    ASSERT_GT(late, 0.0);
                    const double hop = double(n) / 8.0;
                    EXPECT_NEAR(centroid(out[c], 0, span), centroid(out[c], kLate, kLate + span), hop);
                    if (row.exact) {
                        // Whole, at exactly the delay told (the windows' overlap sums to 1 within 0.3 %).
                        EXPECT_NEAR(first / late, 1.0, 0.01);
                        EXPECT_EQ(loudest(out[c], 0, span), size_t(n));
                        EXPECT_NEAR(out[c][size_t(n)], in[c][0], 3e-3f * std::fabs(in[c][0]));
                    } else {
                        // The frames' running phases differ at the two times: at a start they run
                        // on from the click's own phases, so its frames add up in phase; the
                        // later click meets phases the first one left. Within a factor of 8.
                        EXPECT_GT(first / late, 0.5);
                        EXPECT_LT(first / late, 8.0);
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, FirstInput, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---- warble's FFT path at a start and a size change -------------------------------------------

struct LevelRow {
    const char* name;
    Kind kind;
    int program;
};

class FftPathStart : public ::testing::TestWithParam<LevelRow> {};

double peak(const std::vector<float>& v, size_t from, size_t to) {
    double p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, double(std::fabs(v[i])));
    return p;
}

// Noise at 0.25: the first quarter second after a fresh start, a resume and a
// change of size peaks within 1.5 times the path's steady peak (taken over
// the 2 s that follow the settling). All partials starting in phase would
// peak five times over.
TEST_P(FftPathStart, FirstQuarterSecondAtTheSteadyLevel) {
    const LevelRow& r = GetParam();
    constexpr size_t kRate = 44100, kQuarter = kRate / 4;
    const Row row{r.name, r.kind == Kind::Vst ? FX_WARBLE_AU : FX_WARBLE_RTAS, r.kind, r.program, {}, false};
    std::vector<float> noise = testsignals::noise(3 * kRate, 11);
    for (float& x : noise) x *= 0.25f;
    const Audio in{noise, noise};
    const std::vector<int> blocks{512};
    const int bands = r.kind == Kind::Vst ? 2 : 4;  // the bands parameter's index in each face
    enum class Start { Fresh, Resumed, SizeChange };
    for (Start start : {Start::Fresh, Start::Resumed, Start::SizeChange}) {
        SCOPED_TRACE(int(start));
        std::unique_ptr<Face> face = open(row, float(kRate));
        if (start == Start::Resumed && !face->restart(0.0f)) continue;
        if (start == Start::Resumed) {
            face->render(in, blocks);
            face->restart(0.0f);
        }
        if (start == Start::SizeChange) {
            face->render(in, blocks);
            face->set(bands, 0.85f);  // 2048 bands: N 4096
        }
        const Audio out = face->render(in, blocks);
        const size_t from = size_t(face->told());  // the first output of this input
        const double steady = peak(out[0], from + kRate, out[0].size());
        ASSERT_GT(steady, 0.1);
        EXPECT_LT(peak(out[0], 0, from + kQuarter), 1.5 * steady);
    }
}

INSTANTIATE_TEST_SUITE_P(Warble, FftPathStart,
                         ::testing::Values(LevelRow{"vst_p0", Kind::Vst, 0}, LevelRow{"vst_p2", Kind::Vst, 2},
                                           LevelRow{"rtas", Kind::Rtas, 0}),
                         [](const ::testing::TestParamInfo<LevelRow>& info) { return std::string(info.param.name); });

// ---- a value set before the first block is applied, whichever it is ----------------------------

struct MarkerRow {
    const char* name;
    const char* bundle;
    int bands;     // index of the bands parameter
    float value;   // the value that once read as "not yet applied"
    int size;      // the size it selects
    std::vector<std::pair<int, float>> settings;  // set first
    bool exact;
};

class MarkerValue : public ::testing::TestWithParam<MarkerRow> {};

// warble's bands 0.76 (program 0's 0.75 + 0.01) and grainmill's 0.01 were
// taken as already applied: the effect ran 1024 points while telling the size
// the value selects. Set before the first block (both builds of each effect),
// the value is applied: the delay told is its size, and a click comes out
// there, as a click does later on.
TEST_P(MarkerValue, IsAppliedWithItsDelayToldAndHeard) {
    const MarkerRow& row = GetParam();
    constexpr size_t kLate = 32768;
    VstFace face(row.bundle, 44100.0f, 0);
    for (const auto& [index, value] : row.settings) face.set(index, value);
    face.set(row.bands, row.value);
    EXPECT_EQ(face.told(), row.size);
    const size_t span = 3 * size_t(row.size), first = 100, late = kLate + 100;
    Audio in(2, std::vector<float>(late + span, 0.0f));
    in[0][first] = in[0][late] = 0.8f;
    in[1][first] = in[1][late] = -0.3f;
    const Audio out = face.render(in, {333});
    EXPECT_EQ(face.plugin->effect()->initialDelay, row.size);
    for (size_t c = 0; c < 2; ++c) {
        const double lateCentre = centroid(out[c], late, late + span);
        ASSERT_GT(energy(out[c], late, late + span), 0.0);
        EXPECT_NEAR(centroid(out[c], first, first + span), lateCentre, row.size / 8.0);
        if (row.exact) {
            EXPECT_EQ(loudest(out[c], first, first + span), first + size_t(row.size));
            // As whole as the later click (16 points overlap-add to 15/16 of it).
            EXPECT_NEAR(out[c][first + size_t(row.size)], out[c][late + size_t(row.size)],
                        1e-3f * std::fabs(in[c][first]));
            EXPECT_NEAR(out[c][first + size_t(row.size)], in[c][first], 0.07f * std::fabs(in[c][first]));
        } else {
            EXPECT_NEAR(lateCentre, double(row.size), row.size / 4.0);  // around the delay told
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bundles, MarkerValue,
    ::testing::Values(MarkerRow{"warble", FX_WARBLE_AU, 2, 0.76f, 2048, {}, false},
                      MarkerRow{"warble_rtas_build", FX_WARBLE_RTAS, 4, 0.76f, 2048, {}, false},
                      MarkerRow{"grainmill", FX_GRAINMILL_RTAS, 4, 0.01f, 16, kMillNeutral, true}),
    [](const ::testing::TestParamInfo<MarkerRow>& info) { return std::string(info.param.name); });

// ---- one size, however it was reached ----------------------------------------------------------

struct SizeRow {
    const char* name;
    const char* bundle;
    int program;
    int bands;
    float start, other;  // bands values: the size compared (1024 points), and another
};

class SizeReached : public ::testing::TestWithParam<SizeRow> {};

// An instance opened at 1024 points runs the hop an instance moved there from
// another size runs (N/8): over 3 s of noise their levels agree. One set to
// another size and resumed before it is given the size meets a fresh one's
// state exactly: the same output bit for bit.
TEST_P(SizeReached, SameLevelFreshOrMovedAndSameOutputFromARestart) {
    const SizeRow& row = GetParam();
    const Audio noise{testsignals::noise(3 * 44100, 21), testsignals::noise(3 * 44100, 22)};
    const std::vector<int> blocks{512};
    VstFace fresh(row.bundle, 44100.0f, row.program);
    fresh.set(row.bands, row.start);
    const Audio opened = fresh.render(noise, blocks);

    VstFace moved(row.bundle, 44100.0f, row.program);
    moved.set(row.bands, row.other);
    moved.render(noise, blocks);
    moved.set(row.bands, row.start);
    const Audio reached = moved.render(noise, blocks);
    for (size_t c = 0; c < 2; ++c) {
        const double a = energy(opened[c], 44100, opened[c].size()), b = energy(reached[c], 44100, reached[c].size());
        ASSERT_GT(a, 0.0);
        EXPECT_NEAR(std::sqrt(b / a), 1.0, 0.05) << c;  // the 1024-point hop at N/4 played 1.34 times louder
    }

    VstFace restarted(row.bundle, 44100.0f, row.program);
    restarted.set(row.bands, row.other);
    restarted.restart(0.0f);
    restarted.set(row.bands, row.start);
    EXPECT_EQ(restarted.render(noise, blocks), opened);
}

INSTANTIATE_TEST_SUITE_P(Bundles, SizeReached,
                         ::testing::Values(SizeRow{"warble_p0", FX_WARBLE_AU, 0, 2, 0.65f, 0.75f},
                                           SizeRow{"warble_rtas_build_p2", FX_WARBLE_RTAS, 2, 4, 0.65f, 0.5f},
                                           SizeRow{"grainmill_p0", FX_GRAINMILL_RTAS, 0, 4, 0.65f, 0.5f},
                                           SizeRow{"grainmill_p12", FX_GRAINMILL_RTAS, 12, 4, 0.6f, 0.8f}),
                         [](const ::testing::TestParamInfo<SizeRow>& info) { return std::string(info.param.name); });

}  // namespace
