// A loadable module that uses the FFT facade the way a plug-in bundle does, for unload_test.cpp.

#include "platform/fft/fft.h"

// Forward transform of 16 ones through a fresh object; position 0 should be 2N = 32.
extern "C" __attribute__((visibility("default"))) float fxFftProbe() {
    fft::RealFft fft;
    float in[16], out[16];
    for (float& x : in) x = 1.0f;
    fft.forward(4, in, out);
    return out[0];
}
