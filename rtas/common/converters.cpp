/*
 * Converts between host control longs and effect parameters in 0..1, using offset 2^31 and scale
 * 2^32 - 1, and gives a host callback that answers 0.
 */
#include "rtas/common/converters.h"

#include <cmath>

float LongToParam(int32_t value) {
    const float v = float(value);
    return float((double(v) + 2147483648.0) / 4294967295.0);
}

int32_t ParamToLong(float value) {
    double x = value;
    if (!(x <= 1.0)) x = 1.0;  // NaN too
    if (x < 0.0) x = 0.0;
    return int32_t(std::floor(x * 4294967295.0 - 2147483648.0 + 0.5));
}

VstIntPtr AdapterHostCallback(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }
