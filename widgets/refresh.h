// The pace at which an editor refreshes widgets from its effect at idle, on
// the microsecond clock. Only the clock's low 32 bits are compared, and their
// difference is taken modulo 2^32, so the pace keeps running when they wrap
// (every 71.6 minutes) instead of stalling.
//
// Threads: ui.
#pragma once

#include <cstdint>

class RefreshClock {
public:
    // Takes the current time as the last refresh.
    void start();
    // True when at least `interval` microseconds have passed since the last
    // refresh; the current time then becomes the last refresh.
    bool due(uint32_t interval);
    uint64_t last() const { return lastRefresh; }

private:
    uint64_t lastRefresh = 0;
};
