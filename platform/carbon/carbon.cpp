/*
 * Supplies microsecond time from a steady clock or, while a SettableClock is installed, from that
 * clock, and maps a port to its window by reusing the pointer.
 */
#include "platform/carbon/carbon.h"

#include <chrono>

namespace {
carbon::SettableClock* installed = nullptr;
}

void Microseconds(UnsignedWide* out) {
    if (!out) return;
    uint64_t now;
    if (installed) {
        now = installed->get();
    } else {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
    }
    // Splits the 64-bit count in two: 2^32 + 5 gives hi 1, lo 5.
    out->lo = static_cast<UInt32>(now);
    out->hi = static_cast<UInt32>(now >> 32);
}

WindowRef GetWindowFromPort(GrafPtr port) { return reinterpret_cast<WindowRef>(port); }

namespace carbon {

SettableClock::SettableClock(uint64_t start) : now(start) { installed = this; }

SettableClock::~SettableClock() {
    if (installed == this) installed = nullptr;
}

}  // namespace carbon
