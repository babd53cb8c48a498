// Small numeric helpers of the loop effect, shared by its translation units.
#pragma once

#include <cmath>

#include "effects/parameter.h"
#include <cstdint>

namespace rondofx {

namespace rondomath {

// log2(30): the bpm parameter maps 0..1 to 2^(4v + log2 30), 30 to 480 beats per minute.
constexpr double kLog2Of30 = 4.90689039;

using ::clamp01;

// The stretch value as the engine uses it: 0..1 from hosts, above 1 where a
// tempo change stretched further (10^(2v), at most 10^8); NaN as 0.
inline float limitStretch(float v) { return v > 0.0f ? (v < 4.0f ? v : 4.0f) : 0.0f; }

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
inline int64_t toInt64(double x) {
    if (!(x == x)) return 0;
    if (x >= 9.2e18) return INT64_C(9200000000000000000);
    if (x <= -9.2e18) return -INT64_C(9200000000000000000);
    return int64_t(x);
}
inline int32_t toInt(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return int32_t(x);
}

// Brings a phase into -pi..pi by whole turns, as a loop for the values that
// occur; a capped fallback keeps any input from spinning.
inline float wrapPhase(float d, float pi, float twoPi) {
    if (!(std::fabs(d) <= 64.0f * pi)) return std::isfinite(d) ? std::remainder(d, twoPi) : 0.0f;
    while (d > pi) d -= twoPi;
    while (d < -pi) d += twoPi;
    return d;
}

// Bin of the 40-value waveform overview for a buffer index.
inline int overviewBin(int32_t w) {
    const int b = int(double(w) * 40.0 / 524288.0);
    return b < 0 ? 0 : (b > 39 ? 39 : b);
}

}  // namespace rondomath

}  // namespace rondofx
