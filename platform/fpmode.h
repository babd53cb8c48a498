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
// caller's register comes back exactly as it was, status flags included.
//
// Any thread, audio thread included: one read of the register, and a write
// on entry and on exit only when the caller's mode differs (no system call).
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

    ProcessingMode() noexcept : caller_(_mm_getcsr()), changed_((caller_ & ~kStatusFlags) != kMode) {
        if (changed_) _mm_setcsr(kMode);
    }
    ~ProcessingMode() {
        if (changed_) _mm_setcsr(caller_);
    }
    ProcessingMode(const ProcessingMode&) = delete;
    ProcessingMode& operator=(const ProcessingMode&) = delete;

private:
    unsigned caller_;
    bool changed_;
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
