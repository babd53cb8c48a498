#include "rtas/grainmill/grainmill_rtas.h"

CEffectGroup* NewGrainmillGroup() { return new CGrainmillGroup; }

CEffectProcess* NewGrainmillProcessRTAS() { return CGrainmillProcessRTAS::create(); }
