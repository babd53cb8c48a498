// warble-rtas: the VST 2 entry of the bundle (the RTAS entry comes with its
// adapter). It constructs the RTAS build with all 12 parameters, so a VST host
// reaches every one of them, tuning included.
#include "effects/warble/pvocpitch.h"
#include "platform/vst/vstexport.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new pvocpitch(audioMaster, pvocpitch::kNumPrograms, pvocpitch::kRtasParams, pvocpitch::Build::Rtas);
}

FX_VST_EXPORT_ENTRY(createEffectInstance)
