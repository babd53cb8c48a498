// What a bypass fade (engine/bypassfade.h) gives for one sample whose dry
// share stands at p / kLength: the wet sample itself at 0, the dry one at
// kLength, their linear mix between. Tests build the output a switch must give
// from the signals on both sides of it.
#pragma once

#include "engine/bypassfade.h"

inline float fadeMix(float wet, float dry, int p) {
    if (p <= 0) return wet;
    if (p >= BypassFade::kLength) return dry;
    return wet + (dry - wet) * (float(p) * (1.0f / float(BypassFade::kLength)));
}
