// Sound files for the loop effect's tests: a fresh directory, removed
// afterwards, and 32-bit float AIFF-C files, which read back bit-exact.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "soundfile/soundfile.h"

struct TempDir {
    TempDir() {
        char templ[] = "/tmp/rondo_test_XXXXXX";
        dir = mkdtemp(templ);
    }
    ~TempDir() { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

// Writes interleaved float frames.
inline void writeFile(const std::string& path, int channels, const std::vector<float>& frames) {
    MRSoundFile f;
    ASSERT_EQ(f.Create(path.c_str(), kTypeAIFC, kFormatF32, 44100, channels), 0);
    ASSERT_EQ(f.WriteFloatBlock(int64_t(frames.size()) / channels, frames.data()), int64_t(frames.size()) / channels);
    ASSERT_EQ(f.FinishWrite(), 0);
}
