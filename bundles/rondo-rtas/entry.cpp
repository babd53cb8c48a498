// rondo-rtas: the VST 2 entry of the RTAS build (parameters from index 2, no
// editor); its RTAS entry comes with the adapter.
#include "effects/rondo/rondo.h"
#include "platform/vst/vstexport.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new rondo(audioMaster, rondo::Build::Rtas);
}

FX_VST_EXPORT_ENTRY(createEffectInstance)
