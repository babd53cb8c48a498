// The RTAS control-value converters and the host callback every RTAS process
// gives its effect.
//
// A host control value ("long", int32_t) spans the whole integer range:
// INT32_MIN is parameter 0.0, INT32_MAX is 1.0, 0 is 0.5. The scale is
// 2^32 - 1 with the offset 2^31.
//
// Threads: all three are stateless and may run on any thread.
#pragma once

#include <cstdint>

#include "platform/vst/aeffect.h"

// Host to effect: the long read in single precision (neighbouring longs share
// a float; near the ends one float covers 256 longs), widened, offset, scaled.
// Every input gives 0.0 to 1.0.
float LongToParam(int32_t value);

// Effect to host: NaN and values above 1 become 1, values below 0 become 0;
// then floor(x * (2^32 - 1) - 2^31 + 0.5). ParamToLong(LongToParam(v)) stays
// within 200 of v.
int32_t ParamToLong(float value);

// The audioMaster of an effect inside an RTAS host: there is no VST host, so
// every request gets 0 ("not supported") and nothing is touched.
VstIntPtr AdapterHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                              float opt);
