// rondo-rtas: the VST 2 entry of the RTAS build (parameters from index 2, no
// editor) and the RTAS entry of its adapter.
#include "effects/rondo/rondo.h"
#include "platform/rtas/rtasexport.h"
#include "platform/vst/vstexport.h"
#include "rtas/rondo/rondo_rtas.h"

using rondofx::rondo;

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new rondo(audioMaster, rondo::Build::Rtas);
}

FX_VST_EXPORT_ENTRY(createEffectInstance)
FX_RTAS_EXPORT_ENTRY(NewRondoGroup)
