/*
 * Paces the editor's timed refresh with the microsecond clock that Microseconds reports as two
 * 32-bit halves.
 */
#include "widgets/refresh.h"

#include "platform/carbon/carbon.h"

namespace {
uint64_t now() {
    UnsignedWide t;
    Microseconds(&t);
    return (uint64_t(t.hi) << 32) | t.lo;
}
}  // namespace

void RefreshClock::start() { lastRefresh = now(); }

bool RefreshClock::due(uint32_t interval) {
    const uint64_t t = now();
    if (uint32_t(uint32_t(t) - uint32_t(lastRefresh)) < interval) return false;
    lastRefresh = t;
    return true;
}
