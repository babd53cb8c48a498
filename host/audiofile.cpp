/*
 * Moves sound between planar float channels (one vector per channel) and files. Reading goes
 * through MRSoundFile in interleaved blocks that are split out per channel. Writing interleaves
 * the channels into blocks for MRSoundFile or, for .f32 paths, writes raw interleaved floats
 * directly. The file type for writing comes from the path's extension, and the sample format is
 * the first one that type accepts: 32-bit float, then 24-bit integer. Both directions report
 * failure through a false result and an optional error string.
 */
#include "host/audiofile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "soundfile/soundfile.h"

namespace fxhost {

namespace {

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Writes frame by frame, each frame holding one float per channel in channel order. The frame
// count comes from the first channel, so every other channel must hold at least that many samples;
// with no channels the file is created empty.
bool writeRawFloat(const std::string& path, const std::vector<std::vector<float>>& channels, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    bool ok = true;
    for (size_t i = 0; i < frames && ok; ++i)
        for (const auto& ch : channels) ok = ok && std::fwrite(&ch[i], sizeof(float), 1, f) == 1;
    // fclose runs even after a failed write so the handle is released, and its own failure also
    // counts as a write failure.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok && error) *error = "write failed: " + path;
    return ok;
}

}  // namespace

bool readAudioFile(const std::string& path, std::vector<std::vector<float>>& channels, float* sampleRate,
                   std::string* error) {
    MRSoundFile file;
    if (file.Open(path.c_str()) != 0) {
        if (error) *error = "cannot read " + path + ": not a readable AIFF, AIFF-C, WAVE or Sun audio file";
        return false;
    }
    const int count = file.channels;
    channels.assign(size_t(count), {});
    // The frames the file really holds bound the work: a header may declare
    // far more frames (or channels) than the file carries, so nothing is sized
    // from the declared length and reading stops at the first short block.
    const int64_t blockFrames = SoundBlockFrames(count, 8192);
    std::vector<float> block(size_t(blockFrames * count));
    file.position = 0;
    while (file.position < file.frames) {
        // Each request is capped at the frames left: 20000 frames in blocks of 8192 asks for 8192,
        // 8192 and then 3616.
        const int64_t want = std::min<int64_t>(blockFrames, file.frames - file.position);
        const int64_t got = file.ReadFloatBlock(want, block.data());
        for (int64_t i = 0; i < got; ++i)
            for (int c = 0; c < count; ++c) channels[size_t(c)].push_back(block[size_t(i * count + c)]);
        if (got < want) break;
    }
    if (sampleRate) *sampleRate = float(file.sampleRate);
    file.Close();
    return true;
}

bool writeAudioFile(const std::string& path, const std::vector<std::vector<float>>& channels, float sampleRate,
                    std::string* error) {
    if (endsWith(path, ".f32")) return writeRawFloat(path, channels, error);
    // The reader finds Sun files by their header; for writing, name them by extension.
    const SoundFourCC type = (endsWith(path, ".au") || endsWith(path, ".snd")) ? kTypeSun
                                                                          : MRSoundFile::FileTypeForPath(path.c_str());
    // Float where the format can hold it, else 24-bit integers.
    SoundFourCC format = MRSoundFile::SampleFormatFor(type, 32, true);
    // Zero means the type takes no such format, so 24-bit integer is tried next; zero again
    // rejects the path below.
    if (format == 0) format = MRSoundFile::SampleFormatFor(type, 24, false);
    const int count = int(channels.size());
    MRSoundFile file;
    if (format == 0 || count == 0 ||
        file.Create(path.c_str(), type, format, int32_t(std::lround(sampleRate)), count) != 0) {
        if (error) *error = "cannot write " + path + " (use .wav, .aif, .aiff, .aifc, .au, .snd or .f32)";
        return false;
    }
    // The frame count comes from the first channel, so the others must be at least as long.
    const size_t frames = channels[0].size();
    constexpr size_t kBlock = 8192;
    std::vector<float> block(kBlock * size_t(count));
    bool ok = true;
    for (size_t pos = 0; pos < frames && ok; pos += kBlock) {
        const size_t n = std::min(kBlock, frames - pos);
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < count; ++c) block[i * size_t(count) + size_t(c)] = channels[size_t(c)][pos + i];
        ok = file.WriteFloatBlock(int64_t(n), block.data()) == int64_t(n);
    }
    // FinishWrite runs even after a failed block so the file is completed, and its failure also
    // makes the result false.
    ok = file.FinishWrite() == 0 && ok;
    if (!ok && error) *error = "write failed: " + path;
    return ok;
}

}  // namespace fxhost
