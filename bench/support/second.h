// One second of stereo 44.1 kHz audio through an effect, in host-sized blocks:
// the unit the effect benchmarks report their cost in.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/vst/audioeffect.h"

namespace benchsupport {

constexpr int kSecondFrames = 44100;
constexpr int kHostBlock = 512;

inline void runSecond(AudioEffect& fx, std::vector<float>& inL, std::vector<float>& inR, std::vector<float>& outL,
                      std::vector<float>& outR) {
    for (int pos = 0; pos < kSecondFrames; pos += kHostBlock) {
        const int n = std::min(kHostBlock, kSecondFrames - pos);
        float* ins[2] = {inL.data() + pos, inR.data() + pos};
        float* outs[2] = {outL.data() + pos, outR.data() + pos};
        fx.processReplacing(ins, outs, n);
    }
}

}  // namespace benchsupport
