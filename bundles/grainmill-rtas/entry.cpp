// grainmill-rtas: the bundle's VST 2 entry and its RTAS entry.
#include "platform/rtas/rtasexport.h"
#include "platform/vst/vstexport.h"
#include "rtas/grainmill/grainmill_rtas.h"

FX_VST_EXPORT_ENTRY(createEffectInstance)
FX_RTAS_EXPORT_ENTRY(NewGrainmillGroup)
