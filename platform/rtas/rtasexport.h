// The RTAS entry points a bundle exports. A bundle's entry file adds:
//
//     #include "platform/rtas/rtasexport.h"
//     FX_RTAS_EXPORT_ENTRY(NewGrainmillGroup)
//
// NewMachOPlugIn builds the group with the factory and initialises it;
// CloseMachOPlugIn deletes it. No exception crosses into the host.
#pragma once

#include "platform/rtas/rtas.h"

#define FX_RTAS_EXPORT_ENTRY(groupFactory)                                                             \
    extern "C" __attribute__((visibility("default"))) int32_t NewMachOPlugIn(const RTASDispatch** dispatch, \
                                                                             RTASGroup** group) {      \
        return rtaslib::newMachOPlugIn([]() -> CEffectGroup* { return groupFactory(); }, dispatch, group); \
    }                                                                                                  \
    extern "C" __attribute__((visibility("default"))) void CloseMachOPlugIn(RTASGroup* group) {        \
        rtaslib::closeMachOPlugIn(group);                                                              \
    }
