// tidewarp: the AVX-512 forms of the phase-vocoder loops give the plain loops'
// bits, over every branch and every leftover length, in the default
// floating-point mode and in the processing mode (denormals read and flushed
// as zero), with denormal values and products.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "effects/tidewarp/tidewarp_detail.h"
#include "tests/support/eithermode.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0);
}

// Lengths around the 16-lane blocks, and the bin counts of the transform sizes.
const int kLengths[] = {0, 1, 9, 15, 16, 17, 31, 32, 33, 129, 513, 2049, 8193};

std::vector<float> values(std::mt19937& rng, int n, float range) {
    std::uniform_real_distribution<float> u(-range, range);
    std::vector<float> v(size_t(n), 0.0f);
    for (float& x : v) x = u(rng);
    // 1e-20: products of two are denormal.
    const float special[] = {0.0f, -0.0f, kNaN, kInf, -kInf, 1e-40f, -3e38f, 1e-20f, -2e-39f};
    for (int i = 0; i < n; i += 7) v[size_t(i)] = special[size_t(i / 7) % std::size(special)];
    return v;
}

class TidewarpKernels : public eithermode::EitherMode {};
INSTANTIATE_TEST_SUITE_P(Modes, TidewarpKernels, ::testing::Bool(), eithermode::name);

TEST_P(TidewarpKernels, FastElementLoopsMatchThePlainOnes) {
    if (!tidewarp::haveAvx512()) GTEST_SKIP() << "no AVX-512 on this processor";
    std::mt19937 rng(11);
    for (int n : kLengths) {
        const std::vector<float> a = values(rng, n, 2.0f), b = values(rng, n, 2.0f), start = values(rng, n, 2.0f);
        std::vector<float> plain = start, fast = start;
        tidewarp::plain::multiply(plain.data(), a.data(), b.data(), n);
        tidewarp::avx512::multiply(fast.data(), a.data(), b.data(), n);
        EXPECT_TRUE(sameBits(plain, fast)) << "multiply " << n;
        plain = fast = start;
        tidewarp::plain::multiplyAdd(plain.data(), a.data(), b.data(), n);
        tidewarp::avx512::multiplyAdd(fast.data(), a.data(), b.data(), n);
        EXPECT_TRUE(sameBits(plain, fast)) << "multiplyAdd " << n;
        plain = fast = start;
        tidewarp::plain::addScaled(plain.data(), a.data(), 0.70710677f, n);
        tidewarp::avx512::addScaled(fast.data(), a.data(), 0.70710677f, n);
        EXPECT_TRUE(sameBits(plain, fast)) << "addScaled " << n;
    }
}

TEST_P(TidewarpKernels, FastPhaseStretchMatchesThePlainOneOnEveryBranch) {
    if (!tidewarp::haveAvx512()) GTEST_SKIP() << "no AVX-512 on this processor";
    // Magnitudes on both sides of the silence limit (0.00001 in double),
    // phases and histories within a turn, many turns out (up to the ratio's
    // reach), beyond 4096 and not finite; each stretch runs three frames on
    // its own history.
    const float limit = float(0.00001);
    const float justBelow = double(limit) < 0.00001 ? limit : std::nextafter(limit, 0.0f);
    const float justAbove = std::nextafter(justBelow, 1.0f);
    const float mags[] = {0.0f, -0.0f, justBelow, justAbove, 1.0f, kNaN, kInf, -1.0f, 1e-30f, 250.0f, 3e-39f};
    const float odd[] = {5000.0f, -5000.0f, kNaN, kInf, -kInf, 4096.0f, -4096.0f, 1e30f, 1e-39f};
    const float ratios[] = {1.0f, 2.7675676f, 36.571430f, 102.4f, 2048.0f};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> phase(-kPi, kPi);
    for (int bins : kLengths) {
        for (float ratio : ratios) {
            std::vector<float> lastPlain(size_t(bins), 0.0f), sumPlain(size_t(bins), 0.0f);
            for (int k = 0; k < bins; ++k) {
                lastPlain[size_t(k)] = k % 23 == 5 ? odd[size_t(k) % std::size(odd)] : phase(rng);
                sumPlain[size_t(k)] = k % 19 == 3 ? odd[size_t(k + 1) % std::size(odd)] : phase(rng) * 40.0f;
            }
            std::vector<float> lastFast = lastPlain, sumFast = sumPlain;
            for (int frame = 0; frame < 3; ++frame) {
                std::vector<float> polarPlain(size_t(2 * bins), 0.0f);
                for (int k = 0; k < bins; ++k) {
                    polarPlain[size_t(2 * k)] = k % 3 == 0 ? mags[size_t(k / 3 + frame) % std::size(mags)] : 0.5f;
                    polarPlain[size_t(2 * k + 1)] = k % 29 == 7 ? odd[size_t(k + frame) % std::size(odd)] : phase(rng);
                }
                if (frame == 0) {
                    // The edges exactly: |advance| and |sum| at 4096 (turned one
                    // by one) and just past it (folded at once), and the limit.
                    const float past = std::nextafter(4096.0f, kInf);
                    const float cases[][4] = {// magnitude, phase, last phase, sum
                                              {0.5f, 4096.0f, 0.0f, 0.0f},   {0.5f, past, 0.0f, 0.0f},
                                              {0.5f, -4096.0f, 0.0f, 0.0f},  {0.5f, 1.0f, 1.0f, 4096.0f},
                                              {0.5f, 1.0f, 1.0f, -past},     {kNaN, 0.0f, 1.0f, 1.0f},
                                              {justBelow, 2.0f, 1.0f, 1.0f}, {justAbove, 2.0f, 1.0f, 1.0f}};
                    for (size_t c = 0; c < std::size(cases) && int(3 * c + 1) < bins; ++c) {
                        const size_t k = 3 * c + 1;
                        polarPlain[2 * k] = cases[c][0];
                        polarPlain[2 * k + 1] = cases[c][1];
                        lastPlain[k] = lastFast[k] = cases[c][2];
                        sumPlain[k] = sumFast[k] = cases[c][3];
                    }
                }
                // The plain loop in place; the fast one into other arrays (as a
                // frame computed ahead), which hold stale values beforehand.
                std::vector<float> polarFast = polarPlain;
                std::vector<float> lastOut(size_t(bins), 9.0f), sumOut(size_t(bins), -9.0f);
                tidewarp::plain::stretchPhaseBins(polarPlain.data(), lastPlain.data(), sumPlain.data(), lastPlain.data(),
                                                  sumPlain.data(), bins, ratio, kPi, kTwoPi);
                tidewarp::avx512::stretchPhaseBins(polarFast.data(), lastFast.data(), sumFast.data(), lastOut.data(),
                                                   sumOut.data(), bins, ratio, kPi, kTwoPi);
                ASSERT_TRUE(sameBits(polarPlain, polarFast)) << bins << " bins, ratio " << ratio << ", frame " << frame;
                ASSERT_TRUE(sameBits(lastPlain, lastOut)) << bins << " bins, ratio " << ratio << ", frame " << frame;
                ASSERT_TRUE(sameBits(sumPlain, sumOut)) << bins << " bins, ratio " << ratio << ", frame " << frame;
                lastFast.swap(lastOut);
                sumFast.swap(sumOut);
            }
            // Everything that comes out is a phase within [-pi, pi], or a copy of the input.
            for (int k = 0; k < bins; ++k) EXPECT_LE(std::fabs(sumFast[size_t(k)]), kPi) << k;
        }
    }
}

}  // namespace
