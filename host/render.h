// Offline rendering through a loaded bundle: the heart of `fxhost render`.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/plugin.h"

namespace fxhost {

struct RenderOptions {
    int program = -1;                              // -1: leave the current program
    std::vector<char> presetChunk;                 // applied after the program when not empty
    std::vector<std::pair<int, float>> params;     // applied after the program
    float sampleRate = 44100.0f;
    int blockSize = 512;
    bool randomBlocks = false;                     // sizes drawn from 0..blockSize
    uint32_t seed = 1;
    std::vector<MidiNote> midi;                    // frames of the whole render
    bool accumulate = false;                       // process() instead of processReplacing()
};

struct RenderStats {
    float peak = 0.0f;
    double rms = 0.0;
    double cpuSeconds = 0.0;                       // CPU time of the processing calls (below)
    double audioSeconds = 0.0;
    bool finite = true;
};

// CPU time the calling thread has run, in nanoseconds. Time the thread was
// pre-empted or blocked does not count, so a render's figure is the cost of
// processing whatever else the machine is doing.
int64_t threadCpuNanoseconds();

// Runs `input` (planar, 2 channels) through the plug-in, which must be opened;
// resumes before and suspends after. `output` receives 2 planar channels.
RenderStats render(Plugin& plugin, const RenderOptions& options, const std::vector<std::vector<float>>& input,
                   std::vector<std::vector<float>>& output);

}  // namespace fxhost
