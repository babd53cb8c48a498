// libFuzzer target: hands the input to the loop effect as a chunk. The first
// byte picks preset or bank (bit 0), the build (bit 1) and whether a block of
// audio follows (bit 2); the rest is the chunk. A chunk is taken or refused;
// either way the stored strings stay terminated, the parameters read back
// within 0..1 and the audio stays finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "effects/rondo/rondo.h"

using rondofx::rondo;
using rondofx::rondoprogram;

namespace {

rondo& effect(bool rtas) {
    static rondo vst(nullptr, rondo::Build::Vst);
    static rondo rt(nullptr, rondo::Build::Rtas);
    return rtas ? rt : vst;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool preset = (data[0] & 1) == 0;
    rondo& fx = effect((data[0] & 2) != 0);
    // A copy of exactly the chunk's bytes, so reading past it is caught.
    std::vector<uint8_t> chunk(data + 1, data + size);
    const VstInt32 taken = fx.setChunk(chunk.empty() ? nullptr : chunk.data(), VstInt32(chunk.size()), preset);
    const VstInt32 record = VstInt32(sizeof(rondoprogram));
    if (taken != 0 && taken != (preset ? record : record * rondo::kNumPrograms)) std::abort();
    if (taken == 0 && VstInt32(chunk.size()) >= (preset ? record : record * rondo::kNumPrograms) && !chunk.empty())
        std::abort();
    for (int p = 0; p < rondo::kNumPrograms; ++p) {
        const rondoprogram& r = fx.programs[p];
        for (const auto& path : r.filePath)
            if (path[1023] != 0) std::abort();
        if (r.name[23] != 0) std::abort();
    }
    char text[kTextScratch];
    for (int i = 0; i < fx.getNumParams(); ++i) {
        const float v = fx.getParameter(i);
        if (!(v >= 0.0f && v <= 1.0f)) std::abort();
        std::memset(text, 0, sizeof(text));
        fx.getParameterDisplay(i, text);
        fx.getParameterName(i, text);
        if (text[kTextScratch - 1] != 0) std::abort();
    }
    fx.getProgramName(text);
    if ((data[0] & 4) == 0) return 0;
    static std::vector<float> in(256, 0.25f), outL(256), outR(256);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    fx.processReplacing(ins, outs, 256);
    for (int i = 0; i < 256; ++i)
        if (!std::isfinite(outL[size_t(i)]) || !std::isfinite(outR[size_t(i)])) std::abort();
    return 0;
}
