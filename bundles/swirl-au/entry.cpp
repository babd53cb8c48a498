// swirl-au: the VST 2 entry of the phaser's VST/AU build (the Audio Unit face
// needs a macOS kit and is not built here).
#include "effects/swirl/swirl.h"
#include "platform/vst/vstexport.h"

using swirl::TarnSwirl;

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new TarnSwirl(audioMaster, TarnSwirl::Build::Vst);
}

FX_VST_EXPORT_ENTRY(createEffectInstance)
