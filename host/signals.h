// Built-in test signals of the offline host.
#pragma once

#include <string>
#include <vector>

namespace fxhost {

// Names: "mix" (default: chord, sweep, noise bursts and clicks), "sine" (440 Hz),
// "sweep" (20 Hz to 20 kHz), "noise" (full-scale white), "impulse" (one click
// per second), "silence". Fills `channels` planar buffers of `frames` samples;
// false for an unknown name.
bool makeSignal(const std::string& name, int channels, long frames, float sampleRate,
                std::vector<std::vector<float>>& out);

}  // namespace fxhost
