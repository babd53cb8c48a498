// The entry point every bundle exports. A bundle's entry file is just:
//
//     #include "platform/vst/vstexport.h"
//     FX_VST_EXPORT_ENTRY(createEffectInstance)
//
// which defines VSTPluginMain and the legacy `main` alias with C linkage and
// default visibility.
#pragma once

#include "platform/vst/audioeffect.h"

namespace vst {

using EffectFactory = AudioEffect* (*)(audioMasterCallback);

// Asks the host for its version, creates the effect and returns its AEffect.
// Returns null (never throws) when construction fails.
AEffect* pluginMain(audioMasterCallback audioMaster, EffectFactory factory);

// Copies at most limit - 1 characters of src and a NUL into dst.
void copyBounded(char* dst, const char* src, size_t limit);

}  // namespace vst

#define FX_VST_EXPORT_ENTRY(factory)                                                          \
    extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(                 \
        audioMasterCallback audioMaster) {                                                    \
        return vst::pluginMain(audioMaster, &factory);                                        \
    }                                                                                         \
    extern "C" __attribute__((visibility("default"))) AEffect* fxLegacyMain(                  \
        audioMasterCallback audioMaster) __asm__("main");                                     \
    extern "C" AEffect* fxLegacyMain(audioMasterCallback audioMaster) {                       \
        return vst::pluginMain(audioMaster, &factory);                                        \
    }
