// Small helpers shared by the tidewarp sources, and its kernels (kernels.h).
#pragma once

#include <cmath>

#include "effects/parameter.h"
#include "effects/tidewarp/kernels.h"

namespace tidewarp {

// Accumulating process renders in pieces of this many samples.
constexpr int kScratch = 4096;

using ::clamp01;

// The rate may leave 0..1 on purpose (the tempo lock sets tempos above 240 bpm
// beyond 1), but is kept within -1..2 (1/64 Hz to 64 Hz, 0.94 to 3840 bpm) so
// that the scheduler's period stays finite and above one sample; NaN as 0.
inline float limitRate(float v) { return v >= -1.0f ? (v <= 2.0f ? v : 2.0f) : (v < -1.0f ? -1.0f : 0.0f); }

// Float to int by truncation, limited to +-2^30 so that the conversion is
// always defined; NaN gives 0.
inline int toInt(float v) {
    constexpr float kLimit = 1073741824.0f;
    if (!(v > -kLimit)) return v != v ? 0 : -(1 << 30);
    if (!(v < kLimit)) return 1 << 30;
    return int(v);
}

}  // namespace tidewarp
