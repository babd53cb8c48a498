// The step check of a signal switched between two paths: no sample-to-sample
// step may exceed 3 times the larger of the input's own largest step and the
// output's largest step where it has settled (`settle` frames after the last
// switch). A hard cut between two unrelated signals steps by up to their
// summed levels; a short fade keeps to their own steps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace switchsteps {

inline double largestStep(const std::vector<float>& v, size_t from, size_t to) {
    double m = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, v.size()); ++i)
        m = std::max(m, std::fabs(double(v[i]) - double(v[i - 1])));
    return m;
}

// Checks every step of `out` from `checkFrom` on (the effect's own start-up
// lies before it); `switches` ascending.
inline void expectNoClick(const std::vector<float>& out, const std::vector<float>& in,
                          const std::vector<size_t>& switches, size_t checkFrom, size_t settle) {
    const double inputStep = largestStep(in, 0, in.size());
    double settled = largestStep(out, checkFrom, switches.empty() ? out.size() : switches[0]);
    for (size_t k = 0; k < switches.size(); ++k) {
        const size_t end = k + 1 < switches.size() ? switches[k + 1] : out.size();
        settled = std::max(settled, largestStep(out, std::max(switches[k] + settle, checkFrom), end));
    }
    const double limit = 3.0 * std::max(inputStep, settled);
    size_t worstAt = 0;
    double worst = 0.0;
    for (size_t i = std::max<size_t>(checkFrom, 1); i < out.size(); ++i) {
        const double step = std::fabs(double(out[i]) - double(out[i - 1]));
        if (step > worst) {
            worst = step;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, limit) << "at frame " << worstAt << "; the input's step " << inputStep << ", settled "
                            << settled;
}

}  // namespace switchsteps
