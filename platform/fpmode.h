// The floating-point mode every processing call runs in. A decaying tail
// from an effect before ours reaches us as denormal samples, and every
// multiply or add that meets a denormal costs the processor tens of times a
// normal one; with flush-to-zero (a denormal result becomes 0) and
// denormals-are-zero (a denormal operand reads as 0) the cost is gone, and
// the sound with it lies more than 750 dB below full scale.
//
// ProcessingMode sets the whole control part of the SSE/AVX control register
// (MXCSR) for as long as it lives: flush-to-zero and denormals-are-zero on,
// rounding to nearest, every exception masked. A host that rounds otherwise
// or unmasks exceptions therefore neither changes what an effect renders
// nor traps inside it. When it ends, on any way out of the scope, the
// caller's register comes back exactly as it was, status flags included: a
// flag the work inside raised (inexact, which almost any float work raises)
// is cleared again, and one the caller had raised stays raised.
//
// Any thread, audio thread included: a read of the register on entry and on
// exit; a write on entry only when the caller's mode differs from the
// processing mode, and on exit only when the register differs from the
// caller's word (no system call).
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace platform {

#if defined(__SSE__)

class ProcessingMode {
public:
    // MXCSR bits: 0-5 exception flags, 6 denormals-are-zero, 7-12 exception
    // masks, 13-14 rounding (0: to nearest), 15 flush-to-zero.
    static constexpr unsigned kStatusFlags = 0x003Fu;
    static constexpr unsigned kDenormalsAreZero = 0x0040u;
    static constexpr unsigned kExceptionMasks = 0x1F80u;
    static constexpr unsigned kRounding = 0x6000u;
    static constexpr unsigned kFlushToZero = 0x8000u;
    static constexpr unsigned kMode = kFlushToZero | kExceptionMasks | kDenormalsAreZero;

    // The caller's flags may stay set inside: they change no result.
    ProcessingMode() noexcept : caller_(_mm_getcsr()) {
        if ((caller_ & ~kStatusFlags) != kMode) _mm_setcsr(kMode);
    }
    ~ProcessingMode() {
        if (_mm_getcsr() != caller_) _mm_setcsr(caller_);
    }
    ProcessingMode(const ProcessingMode&) = delete;
    ProcessingMode& operator=(const ProcessingMode&) = delete;

private:
    unsigned caller_;
};

#else

// Without SSE there is no such register to set: the mode is the caller's.
class ProcessingMode {
public:
    ProcessingMode() noexcept {}
    ProcessingMode(const ProcessingMode&) = delete;
    ProcessingMode& operator=(const ProcessingMode&) = delete;
};

#endif

}  // namespace platform
