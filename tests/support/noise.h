// Repeatable white noise for tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace testsignals {

// n samples uniform in [-1, 1), the same for the same seed.
inline std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// n raw 32-bit words, the same for the same seed: full-range integer samples
// and arbitrary bytes.
inline std::vector<uint32_t> noiseWords(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (uint32_t& x : v) x = uint32_t(rng());
    return v;
}

}  // namespace testsignals
