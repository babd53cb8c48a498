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

// The planar stereo input of a render: the sound file at `path` when one is
// given (a mono file doubled; *fileRate its rate, 0 for none), otherwise
// `seconds` of the built-in signal `name` at `sampleRate`. 0 when done; else
// the exit code (1: unreadable file, 2: unknown signal) with *error saying why.
int renderInput(const std::string& path, const std::string& name, double seconds, double sampleRate,
                std::vector<std::vector<float>>& input, float* fileRate, std::string* error);

}  // namespace fxhost
