// swirl-rtas: the VST 2 entry of the phaser's RTAS bundle. A VST host that
// loads it gets the RTAS build: parameters from index 2, no editor. (The RTAS
// entry comes with its adapter.)
#include "effects/swirl/swirl.h"
#include "platform/vst/vstexport.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new TarnSwirl(audioMaster, TarnSwirl::Build::Rtas);
}

FX_VST_EXPORT_ENTRY(createEffectInstance)
