// tidewarp-rtas: the bundle's VST 2 entry (the RTAS build) and its RTAS entry.
// A VST host that loads it gets the RTAS parameter numbering.
#include "effects/tidewarp/pvocsmear.h"
#include "platform/rtas/rtasexport.h"
#include "platform/vst/vstexport.h"
#include "rtas/tidewarp/tidewarp_rtas.h"

using tidewarp::pvocsmear;

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new pvocsmear(audioMaster, pvocsmear::kNumPrograms, pvocsmear::kNumParamsRtas, pvocsmear::Build::rtas);
}

FX_VST_EXPORT_ENTRY(createEffectInstance)
FX_RTAS_EXPORT_ENTRY(NewTidewarpGroup)
