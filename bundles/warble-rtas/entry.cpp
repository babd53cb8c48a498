// warble-rtas: the bundle's VST 2 entry and its RTAS entry. The VST entry
// constructs the RTAS build with all 12 parameters, so a VST host reaches every
// one of them, tuning included.
#include "effects/warble/pvocpitch.h"
#include "platform/rtas/rtasexport.h"
#include "platform/vst/vstexport.h"
#include "rtas/warble/warble_rtas.h"

using warble::pvocpitch;

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new pvocpitch(audioMaster, pvocpitch::kNumPrograms, pvocpitch::kRtasParams, pvocpitch::Build::Rtas);
}

FX_VST_EXPORT_ENTRY(createEffectInstance)
FX_RTAS_EXPORT_ENTRY(NewWarbleGroup)
