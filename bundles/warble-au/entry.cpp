// warble-au: the VST 2 entry of the bundle; it constructs the VST/AU build.
#include "effects/warble/pvocpitch.h"
#include "platform/vst/vstexport.h"

using warble::pvocpitch;

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new pvocpitch(audioMaster, pvocpitch::kNumPrograms, pvocpitch::kVstParams, pvocpitch::Build::Vst);
}

FX_VST_EXPORT_ENTRY(createEffectInstance)
