// The tests' one door into tidewarp's inside: the frames computed ahead and
// their counts.
#pragma once

#include "effects/tidewarp/pvocsmear.h"

namespace tidewarp {

struct TestAccess {
    using AheadCounts = pvocsmear::AheadCounts;
    static bool& computeAhead(pvocsmear& fx) { return fx.computeAhead; }
    static AheadCounts& aheadCounts(pvocsmear& fx) { return fx.aheadCounts; }
};

}  // namespace tidewarp
