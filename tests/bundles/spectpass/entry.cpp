/*
 * Exports the spectral pass-through effect: each instance is a new SpectPass.
 */
#include "platform/vst/vstexport.h"
#include "tests/bundles/spectpass/spectpass.h"

AudioEffect* createEffectInstance(audioMasterCallback master) { return new SpectPass(master); }

FX_VST_EXPORT_ENTRY(createEffectInstance)
