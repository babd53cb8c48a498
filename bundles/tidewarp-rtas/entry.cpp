// tidewarp-rtas: the VST 2 entry of the RTAS build (the RTAS entry comes with
// its adapter). A VST host that loads it gets the RTAS parameter numbering.
#include "effects/tidewarp/pvocsmear.h"
#include "platform/vst/vstexport.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new pvocsmear(audioMaster, pvocsmear::kNumPrograms, pvocsmear::kNumParamsRtas, pvocsmear::Build::rtas);
}

FX_VST_EXPORT_ENTRY(createEffectInstance)
