// swirl-rtas: the phaser's RTAS bundle, with its RTAS entry and a VST 2 entry.
// A VST host that loads it gets the RTAS build: parameters from index 2, no
// editor.
#include "effects/swirl/swirl.h"
#include "platform/rtas/rtasexport.h"
#include "platform/vst/vstexport.h"
#include "rtas/swirl/swirl_rtas.h"

using swirl::TarnSwirl;

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new TarnSwirl(audioMaster, TarnSwirl::Build::Rtas);
}

FX_VST_EXPORT_ENTRY(createEffectInstance)
FX_RTAS_EXPORT_ENTRY(NewSwirlGroup)
