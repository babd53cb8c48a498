// libFuzzer target: opens a sound file made of the input bytes and reads it.
// The first byte picks the file name, so every extension's reader order is
// reached; the rest is the file.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "soundfile/soundfile.h"

namespace {

// One scratch folder per run, removed at exit (each input's file is removed
// as soon as it has been read).
struct ScratchDir {
    std::string path;
    ScratchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/fx_fuzz_soundfile_XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) std::abort();
        path = buf.data();
    }
    ~ScratchDir() { ::rmdir(path.c_str()); }
};

const std::string& scratchDir() {
    static const ScratchDir dir;
    return dir.path;
}

const char* const kNames[] = {"f.wav", "f.aif", "f.aifc", "f", "f.au", "f.sd2"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string path = scratchDir() + "/" + kNames[data[0] % 6];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    MRSoundFile sf;
    if (sf.Open(path.c_str()) == 0) {
        // Blocks of at most 4096 samples, so wide files stay cheap.
        const int64_t n = std::max<int64_t>(1, 4096 / sf.channels);
        std::vector<float> out(size_t(n * sf.channels));
        const bool integer = sf.sampleFormat != kFormatF32;
        sf.position = 0;
        for (int i = 0; i < 64; ++i) {
            const int64_t got = sf.ReadFloatBlock(n, out.data());
            if (got <= 0) break;
            if (got > n) std::abort();
            // Integer samples always land in [-1, 1] (a 32-bit maximum rounds
            // to 1.0 in single precision).
            if (integer)
                for (float v : out)
                    if (!(v >= -1.0f && v <= 1.0f)) std::abort();
        }
        sf.position = sf.frames - 1;
        sf.ReadFloatBlock(n, out.data());
        sf.Close();
    }
    ::unlink(path.c_str());
    return 0;
}
