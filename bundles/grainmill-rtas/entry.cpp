// grainmill-rtas: the VST 2 entry of the bundle (the RTAS entry comes with its adapter).
#include "platform/vst/vstexport.h"

FX_VST_EXPORT_ENTRY(createEffectInstance)
