// What every effect does with a parameter value before using it.
#pragma once

// Parameter values arrive from hosts, chunks and MIDI unchecked: limit them to
// 0..1 where they are used, NaN as 0.
inline float clamp01(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }
