// rondo-au: the VST 2 entry of the VST/AU build.
#include "effects/rondo/rondo.h"
#include "platform/vst/vstexport.h"

using rondofx::rondo;

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new rondo(audioMaster, rondo::Build::Vst);
}

FX_VST_EXPORT_ENTRY(createEffectInstance)
