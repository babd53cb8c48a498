// Our stand-in for the few operating-system calls the editors make.
// Threads: any.
#pragma once

#include <cstdint>

typedef uint32_t UInt32;

// A 64-bit count split in two halves.
struct UnsignedWide {
    UInt32 lo;
    UInt32 hi;
};

// Microseconds of a steady clock (since an arbitrary start), or of the
// settable clock while one is installed.
void Microseconds(UnsignedWide* microTickCount);

// A host window's drawing port and the window it belongs to. Here the host's
// port record is the window itself, so the window of a port is the port.
typedef struct OpaqueGrafPtr* GrafPtr;
typedef struct OpaqueWindowPtr* WindowRef;
WindowRef GetWindowFromPort(GrafPtr port);

namespace carbon {

// Test aid: while it lives, Microseconds reads this clock instead of the
// steady one. Only one may be installed at a time.
class SettableClock {
public:
    explicit SettableClock(uint64_t start = 0);
    ~SettableClock();
    SettableClock(const SettableClock&) = delete;
    SettableClock& operator=(const SettableClock&) = delete;

    void set(uint64_t microseconds) { now = microseconds; }
    void advance(uint64_t microseconds) { now += microseconds; }
    uint64_t get() const { return now; }

private:
    uint64_t now;
};

}  // namespace carbon
