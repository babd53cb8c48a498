// tidewarp-au: the VST 2 entry of the VST/AU build.
#include "effects/tidewarp/pvocsmear.h"
#include "platform/vst/vstexport.h"

using tidewarp::pvocsmear;

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new pvocsmear(audioMaster, pvocsmear::kNumPrograms, pvocsmear::kNumParamsVst, pvocsmear::Build::vst);
}

FX_VST_EXPORT_ENTRY(createEffectInstance)
