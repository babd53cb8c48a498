// The vector polar conversions against the C library and the scalar code,
// bit for bit: every reduction interval and quadrant of atan2f and sincosf,
// the lanes handed to the library, and whole spectra with leftover bins; each
// in the default floating-point mode and in the processing mode the bundles
// run in (flush-to-zero, denormals-are-zero), with denormal inputs and
// results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/polarmath.h"
#include "engine/processor.h"
#include "tests/support/eithermode.h"
#include "tests/support/noise.h"

namespace {

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float fromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

const float kInf = std::numeric_limits<float>::infinity();

TEST(PolarMath, KernelsInUseWhereTheProcessorHasThem) {
    const processor::Features cpu = processor::features();
    const bool capable = cpu.avx2 && cpu.fma;
    EXPECT_EQ(polarmath::vectorised(), capable);
}

class PolarMathIn : public eithermode::EitherMode {};
INSTANTIATE_TEST_SUITE_P(Modes, PolarMathIn, ::testing::Bool(), eithermode::name);

// atan2f of pairs whose ratio sits on both sides of every interval edge of the
// reduction, in all four quadrants, plus every pairing of the values the
// library treats apart (zeros, infinities, NaN, x == 1, extreme ratios), and
// denormals: as either part, as both, and as the quotient.
TEST_P(PolarMathIn, Atan2MatchesTheLibrary) {
    std::vector<float> y, x;
    // 4096 ratios on each side of every edge, as y / 2 (exact), in every quadrant.
    const float edges[] = {0x1p-29f, 0.4375f, 0.6875f, 1.1875f, 2.4375f, 0x1p25f, 0x1p61f, 0x1p-60f};
    for (float e : edges)
        for (uint32_t u = bits(e) - 4096; u < bits(e) + 4096; ++u)
            for (int q = 0; q < 4; ++q) {
                x.push_back(q & 2 ? -2.0f : 2.0f);
                y.push_back(2.0f * (q & 1 ? -fromBits(u) : fromBits(u)));
            }
    const float odd[] = {0.0f, -0.0f, 1.0f, -1.0f, kInf, -kInf, std::nanf(""), 0x1p-149f, -0x1p-140f,
                         0x1p127f, -0x1.fffffep127f, 0x1p-70f, 0x1p70f, 2.5f, -0.3f};
    for (float a : odd)
        for (float b : odd) {
            y.push_back(a);
            x.push_back(b);
        }
    // Denormal parts against parts of every size, both parts denormal, and
    // normal parts whose quotient (or its square in the polynomial) is denormal.
    const float sizes[] = {0x1p-149f, 0x1.8p-140f, 0x1p-127f, 0x1.fffffcp-127f, 0x1p-126f, 0x1p-100f, 0x1p-70f,
                           0x1p-40f,  0x1p-20f,    0.75f,     1.0f,           1.5f,      0x1p20f,   0x1p60f,  0x1p100f};
    for (float a : sizes)
        for (float b : sizes)
            for (int q = 0; q < 4; ++q) {
                y.push_back(q & 1 ? -a : a);
                x.push_back(q & 2 ? -b : b);
            }
    const std::vector<uint32_t> tiny = testsignals::noiseWords(4096, 9);
    for (size_t i = 0; i + 1 < tiny.size(); i += 2) {
        y.push_back(fromBits(tiny[i] & 0x807fffffu));
        x.push_back(fromBits(i % 4 == 0 ? tiny[i + 1] & 0x807fffffu : tiny[i + 1]));
    }
    // Random pairs of moderate and of any exponent.
    const std::vector<uint32_t> words = testsignals::noiseWords(200000, 5);
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
        uint32_t a = words[i], b = words[i + 1];
        if (i % 8 != 0) {
            a = (a & 0x807fffffu) | ((100u + (a >> 23) % 60u) << 23);
            b = (b & 0x807fffffu) | ((100u + (b >> 23) % 60u) << 23);
        }
        y.push_back(fromBits(a));
        x.push_back(fromBits(b));
    }
    std::vector<float> got(y.size());
    polarmath::atan2Array(y.data(), x.data(), got.data(), int(y.size()));
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_EQ(bits(got[i]), bits(std::atan2(y[i], x[i]))) << std::hexfloat << y[i] << " " << x[i];
}

// sinf and cosf over a sweep of every float exponent and sign (denormals
// included), and next to every multiple of pi/4 below 120 where the quadrant
// and reduction change.
TEST_P(PolarMathIn, SineAndCosineMatchTheLibrary) {
    std::vector<float> p;
    for (uint64_t u = 0; u < (uint64_t(1) << 32); u += 4093) p.push_back(fromBits(uint32_t(u)));
    for (int k = -160; k <= 160; ++k) {
        float centre = float(k) * 0.785398163f;
        for (int i = 0; i < 4; ++i) centre = std::nextafter(centre, -kInf);
        for (int i = 0; i < 9; ++i, centre = std::nextafter(centre, kInf)) p.push_back(centre);
    }
    const float odd[] = {120.0f, -120.0f, std::nextafter(120.0f, 0.0f), 0x1p-12f, std::nextafter(0x1p-12f, 0.0f),
                         0.0f, -0.0f, 0x1p-149f, -0x1.fffffcp-127f, 0x1p-126f, kInf, -kInf, std::nanf(""), 1e30f};
    p.insert(p.end(), std::begin(odd), std::end(odd));
    std::vector<float> s(p.size()), c(p.size());
    polarmath::sinCosArray(p.data(), s.data(), c.data(), int(p.size()));
    for (size_t i = 0; i < p.size(); ++i) {
        ASSERT_EQ(bits(s[i]), bits(std::sin(p[i]))) << std::hexfloat << p[i];
        ASSERT_EQ(bits(c[i]), bits(std::cos(p[i]))) << std::hexfloat << p[i];
    }
}

// Whole spectra through both conversions against the scalar code: sizes with
// and without leftover bins, partial bin counts, and parts that are zero,
// infinite, NaN, huge, subnormal or so small that their products are.
TEST_P(PolarMathIn, SpectraMatchTheScalarCode) {
    const float odd[] = {0.0f, -0.0f, kInf, -kInf, std::nanf(""), 3e38f, -1e-42f, 1.0f, 3e-39f, -1e-30f, 1e-20f};
    for (int n : {16, 32, 64, 128, 4096}) {
        std::vector<float> spectrum = testsignals::noise(size_t(n), unsigned(n));
        for (size_t i = 0; i < spectrum.size(); i += 5) spectrum[i] = odd[(i / 5) % std::size(odd)];
        // Bins 2 and 6 (in the first eight a kernel takes) with both parts denormal.
        for (size_t k : {2, 6}) {
            spectrum[k] = k == 2 ? 3e-39f : -0x1p-149f;
            spectrum[size_t(n) - k] = k == 2 ? -1e-42f : 0x1.fffffcp-127f;
        }
        for (int last : {n / 2 + 1, n / 2, n / 2 - 3, 9, 1}) {
            std::vector<float> got(size_t(n + 2), 7.0f), want(size_t(n + 2), 7.0f);
            polarmath::cartToPolar(spectrum.data(), n, last, got.data());
            polarmath::cartToPolarScalar(spectrum.data(), n, last, want.data());
            for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(bits(got[i]), bits(want[i])) << n << " " << last << " " << i;
        }
        std::vector<float> polar(size_t(n + 2));
        for (size_t k = 0; k < polar.size(); k += 2) {
            polar[k] = spectrum[(k / 2) % size_t(n)];
            polar[k + 1] = (k % 14 == 0) ? odd[(k / 14) % std::size(odd)] : float(k) * 0.37f - 100.0f;
        }
        std::vector<float> got(size_t(n), 7.0f), want(size_t(n), 7.0f);
        polarmath::polarToCart(polar.data(), n, got.data());
        polarmath::polarToCartScalar(polar.data(), n, want.data());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(bits(got[i]), bits(want[i])) << n << " " << i;
    }
}

}  // namespace
