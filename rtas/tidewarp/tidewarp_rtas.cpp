#include "rtas/tidewarp/tidewarp_rtas.h"

CEffectGroup* NewTidewarpGroup() { return new CTidewarpGroup; }

CEffectProcess* NewTidewarpProcessRTAS() { return CTidewarpProcessRTAS::create(); }
