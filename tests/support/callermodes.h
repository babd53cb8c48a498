// Floating-point modes a host's audio thread may be in when it calls a
// bundle, and a way to call in one of them: for the checks that processing
// runs in its own mode and gives the caller's back.
#pragma once

#include <xmmintrin.h>

#include <vector>

#include "tests/support/noise.h"

namespace callermodes {

// MXCSR words. Bits: 0-5 status flags, 6 denormals-are-zero, 7-12 exception
// masks (denormal operand 8, zero divide 9), 13-14 rounding, 15 flush-to-zero.
struct Mode {
    unsigned mxcsr;
    const char* name;
};

constexpr unsigned kStatusFlags = 0x003Fu;
constexpr unsigned kProcessing = 0x9FC0u;  // flush-to-zero, denormals-are-zero, all masked, to nearest
constexpr unsigned kDefault = 0x1F80u;     // all masked, to nearest: a thread's mode at its start
constexpr unsigned kTowardZero = 0x7F80u;

// Every word must come back whole, status flags included: those that differ
// from the processing mode somewhere (rounding, flush bits, masks), and a
// caller already in the processing mode, with no flag raised (processing
// raises inexact at least, which it must not leave behind) and with a flag
// of its own raised (which must stay). Unmasked exceptions trap (the test
// dies) on the first denormal operand or division by zero that runs in them.
constexpr Mode kModes[] = {
    {kDefault, "default"},
    {kTowardZero, "rounding toward zero"},
    {0x5FA0u, "rounding up, precision flag raised"},
    {0x3C80u, "rounding down, denormal-operand and zero-divide exceptions unmasked"},
    {0x1FC0u, "denormals-are-zero only"},
    {kProcessing, "the processing mode already, no flag raised"},
    {kProcessing | 0x0004u, "the processing mode already, zero-divide flag raised"},
};

// Runs f with the calling thread's MXCSR set to `mode`; returns the register
// as f leaves it. The thread's own register is back afterwards. f must do no
// floating-point work of its own beyond exact arithmetic.
template <class F>
unsigned callIn(unsigned mode, F&& f) {
    const unsigned own = _mm_getcsr();
    _mm_setcsr(mode);
    f();
    const unsigned after = _mm_getcsr();
    _mm_setcsr(own);
    return after;
}

// What a caller must find after a processing call: its own word, status flags
// included, whatever processing raised.
inline bool givenBack(unsigned mode, unsigned after) { return after == mode; }

// n samples of denormal noise, testsignals::noise times 1e-39: the same for
// the same seed (made in the thread's default mode, which keeps denormal
// products).
inline std::vector<float> denormalNoise(size_t n, unsigned seed) {
    std::vector<float> v = testsignals::noise(n, seed);
    for (float& x : v) x *= 1e-39f;
    return v;
}

}  // namespace callermodes
