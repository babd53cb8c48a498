// The tests' one door into rondo's inside: the form its kernels run, the
// frames computed ahead and their counts, the samples asked of files, the
// seam between a MIDI volume change's two steps.
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/rondo/rondo.h"

namespace rondofx {

struct TestAccess {
    using AheadCounts = rondo::AheadCounts;
    static bool& useAvx2(rondo& fx) { return fx.useAvx2; }
    static bool& computeAhead(rondo& fx) { return fx.computeAhead; }
    static AheadCounts& aheadCounts(rondo& fx) { return fx.aheadCounts; }
    static int64_t samplesAskedOfFiles(const rondo& fx) { return fx.samplesAskedOfFiles.load(); }
    using VolumeSeam = rondo::VolumeSeam;
    static VolumeSeam& betweenVolumeSteps(rondo& fx) { return fx.betweenVolumeSteps; }
};

}  // namespace rondofx
