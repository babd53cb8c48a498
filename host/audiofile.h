// Reading and writing the host's sound files.
#pragma once

#include <string>
#include <vector>

namespace fxhost {

// Reads a sound file into planar channels.
bool readAudioFile(const std::string& path, std::vector<std::vector<float>>& channels, float* sampleRate,
                   std::string* error);
// Writes planar channels; the format follows the extension (.f32: raw
// interleaved 32-bit float).
bool writeAudioFile(const std::string& path, const std::vector<std::vector<float>>& channels, float sampleRate,
                    std::string* error);

}  // namespace fxhost
