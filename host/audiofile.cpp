#include "host/audiofile.h"

#include <cstdio>

namespace fxhost {

bool readAudioFile(const std::string& path, std::vector<std::vector<float>>&, float*, std::string* error) {
    if (error) *error = "cannot read " + path + ": sound-file input is not available yet";
    return false;
}

bool writeAudioFile(const std::string& path, const std::vector<std::vector<float>>& channels, float,
                    std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    bool ok = true;
    for (size_t i = 0; i < frames && ok; ++i)
        for (const auto& ch : channels) ok = ok && std::fwrite(&ch[i], sizeof(float), 1, f) == 1;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok && error) *error = "write failed: " + path;
    return ok;
}

}  // namespace fxhost
