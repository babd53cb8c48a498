// Whether values that work computed ahead depends on keep changing. A frame
// computed before its hop is thrown away when such a value changes before the
// hop comes, so a value automated in every block would have every block's
// share thrown away. A change that follows the one before within kHops hops
// marks the values unsettled, and they stay so until they have held for kHops
// hops; a lone change leaves them settled, so the work is redone ahead at
// once. Values changing every so often thus throw away at most a hop's work
// per change, half of it on average: at most a fraction 1 / kHops of the
// work, 1 / (2 kHops) on average. Audio thread only.
#pragma once

#include <cstdint>

class Settling {
public:
    static constexpr int64_t kHops = 2;

    // The values changed at sample time t; hop is the synthesis hop in samples.
    void changed(int64_t t, int64_t hop) {
        if (t - lastChange_ < kHops * hop) unsettled_ = true;
        lastChange_ = t;
    }
    // Whether work that depends on the values may be computed ahead at sample time now.
    bool settled(int64_t now, int64_t hop) {
        if (unsettled_ && now - lastChange_ >= kHops * hop) unsettled_ = false;
        return !unsettled_;
    }

private:
    int64_t lastChange_ = INT64_MIN / 2;
    bool unsettled_ = false;
};
