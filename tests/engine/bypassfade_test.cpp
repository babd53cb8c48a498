// The bypass fade alone: a fresh or reset fade settles where the bypass
// stands; a switch moves one step per sample, in both channels alike, and
// ends exactly on the target signal; a switch back mid-fade turns around
// from where the fade stands.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/bypassfade.h"
#include "tests/support/fademix.h"

namespace {

constexpr int L = BypassFade::kLength;

// Two channels of distinct signals: wet[c][i] and dry[c][i] never agree.
struct Signals {
    std::vector<float> wet[2], dry[2];
    explicit Signals(int n) {
        for (int c = 0; c < 2; ++c) {
            wet[c].resize(size_t(n));
            dry[c].resize(size_t(n));
            for (int i = 0; i < n; ++i) {
                wet[c][size_t(i)] = 0.25f + 0.001f * float(i) + float(c);
                dry[c][size_t(i)] = -0.5f - 0.002f * float(i) - float(c);
            }
        }
    }
};

// Mixes n samples from `from` of both channels into out (stored or added).
void mixSpan(BypassFade& f, bool bypassed, const Signals& s, std::vector<float>* out, int from, int n,
             bool add = false) {
    const float* wet[2] = {s.wet[0].data() + from, s.wet[1].data() + from};
    const float* dry[2] = {s.dry[0].data() + from, s.dry[1].data() + from};
    float* to[2] = {out[0].data() + from, out[1].data() + from};
    f.mix(bypassed, 2, wet, dry, to, n, add);
}

TEST(BypassFade, AFreshOrResetFadeSettlesWhereTheBypassStands) {
    for (bool bypassed : {false, true}) {
        SCOPED_TRACE(bypassed);
        Signals s(300);
        BypassFade f;
        std::vector<float> out[2] = {std::vector<float>(300), std::vector<float>(300)};
        mixSpan(f, bypassed, s, out, 0, 300);
        EXPECT_TRUE(f.steady(bypassed));
        for (int c = 0; c < 2; ++c) EXPECT_EQ(out[c], bypassed ? s.dry[c] : s.wet[c]) << c;

        // Switched, then reset mid-fade: the next block starts settled again.
        mixSpan(f, !bypassed, s, out, 0, 10);
        EXPECT_FALSE(f.steady(!bypassed));
        f.reset();
        EXPECT_TRUE(f.steady(bypassed));
        EXPECT_EQ(f.position, bypassed ? L : 0);
    }
}

TEST(BypassFade, ASwitchStepsOncePerSampleInBothChannelsAndEndsOnTheTarget) {
    // Both directions, the span cut at several places (blocks inside the fade).
    struct Case {
        bool toBypass;
        std::vector<int> spans;
    };
    const Case cases[] = {
        {true, {L + 40}}, {false, {L + 40}}, {true, {1, 99, 196}}, {false, {L - 1, 1, 40}}, {true, {L, 40}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.toBypass);
        const int total = L + 40;
        Signals s(total);
        BypassFade f;
        EXPECT_TRUE(f.steady(!k.toBypass));  // settled on the other side first
        std::vector<float> out[2] = {std::vector<float>(size_t(total)), std::vector<float>(size_t(total))};
        int from = 0;
        for (int n : k.spans) from += n;
        ASSERT_EQ(from, total);
        from = 0;
        for (int n : k.spans) {
            mixSpan(f, k.toBypass, s, out, from, n);
            from += n;
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < total; ++i) {
                // Sample i is at step i + 1 of the fade: the dry share grows toward bypass.
                const int steps = std::min(i + 1, L);
                const int p = k.toBypass ? steps : L - steps;
                const float expected = fadeMix(s.wet[c][size_t(i)], s.dry[c][size_t(i)], p);
                ASSERT_EQ(std::memcmp(&out[c][size_t(i)], &expected, sizeof(float)), 0)
                    << "channel " << c << ", sample " << i;
            }
        EXPECT_TRUE(f.steady(k.toBypass));
    }
}

TEST(BypassFade, ASwitchBackMidFadeTurnsAroundWhereItStands) {
    Signals s(200);
    BypassFade f;
    f.steady(false);
    std::vector<float> out[2] = {std::vector<float>(200), std::vector<float>(200)};
    mixSpan(f, true, s, out, 0, 60);  // 60 steps toward the dry path
    EXPECT_EQ(f.position, 60);
    mixSpan(f, false, s, out, 60, 140);  // back: 60 steps to all wet, then wet as it is
    EXPECT_TRUE(f.steady(false));
    EXPECT_EQ(out[0][60], fadeMix(s.wet[0][60], s.dry[0][60], 59));
    EXPECT_EQ(out[1][118], fadeMix(s.wet[1][118], s.dry[1][118], 1));
    EXPECT_EQ(out[0][119], s.wet[0][119]);
    EXPECT_EQ(out[1][199], s.wet[1][199]);
}

TEST(BypassFade, AddsOntoWhatTheOutputHoldsAndMayWriteOverItsInputs) {
    Signals s(L + 10);
    std::vector<float> out[2] = {std::vector<float>(size_t(L + 10), 1.0f), std::vector<float>(size_t(L + 10), 1.0f)};
    BypassFade f;
    f.steady(false);
    mixSpan(f, true, s, out, 0, L + 10, true);
    EXPECT_EQ(out[0][0], 1.0f + fadeMix(s.wet[0][0], s.dry[0][0], 1));
    EXPECT_EQ(out[1][L + 5], 1.0f + s.dry[1][size_t(L + 5)]);

    // In place over the wet signal: each sample is read before it is written.
    Signals t(L);
    BypassFade g;
    g.steady(true);
    std::vector<float> wet[2] = {t.wet[0], t.wet[1]};
    const float* w[2] = {wet[0].data(), wet[1].data()};
    const float* d[2] = {t.dry[0].data(), t.dry[1].data()};
    float* to[2] = {wet[0].data(), wet[1].data()};
    g.mix(false, 2, w, d, to, L, false);
    for (int i = 0; i < L; ++i) ASSERT_EQ(wet[1][size_t(i)], fadeMix(t.wet[1][size_t(i)], t.dry[1][size_t(i)], L - 1 - i));
}

}  // namespace
