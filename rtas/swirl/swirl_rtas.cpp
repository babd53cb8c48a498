#include "rtas/swirl/swirl_rtas.h"

CEffectGroup* NewSwirlGroup() { return new CSwirlGroup; }

CEffectProcess* NewSwirlProcessRTAS() { return CSwirlProcessRTAS::create(); }
