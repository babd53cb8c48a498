// Small sound files whose headers declare huge channel counts, as a hostile or
// broken file may: a 444-byte WAVE of 32767 channels, a 444-byte Sun file of
// 65535 channels (neither holds one whole frame) and an AIFF of 32767 channels
// that declares 2^32 - 1 frames but holds two whole frames and part of a
// third. Readers must do work bounded by what the files hold, not by what they
// declare.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace widefiles {

struct WideFile {
    const char* name;
    std::string path;
    int32_t channels;        // as declared
    int64_t declaredFrames;  // the frame count the reader takes from the header
    int64_t heldFrames;      // whole frames the file really holds
};

constexpr int32_t kAiffChannels = 32767;

// The AIFF's 8-bit samples: channels 0 and 1 differ in each of the two frames
// (so left and right, and their order, can be told apart); every further
// channel holds 100 (0.78125), which a reader that plays only the first two
// must never show.
inline int8_t aiffSample(int frame, int channel) {
    static const int8_t firstTwo[2][2] = {{64, -32}, {-96, 16}};  // 0.5, -0.25; -0.75, 0.125
    return channel < 2 ? firstTwo[frame][channel] : int8_t(100);
}

namespace detail {
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& id(const char* s) { b.insert(b.end(), s, s + 4); return *this; }
    Bytes& u8(uint32_t v) { b.push_back(uint8_t(v)); return *this; }
    Bytes& be16(uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& be32(uint32_t v) { return u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v); }
    Bytes& le16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& le32(uint32_t v) { return u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24); }
    Bytes& fill(size_t n, uint8_t v) { b.insert(b.end(), n, v); return *this; }
};

inline void save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
}  // namespace detail

// Writes the three files into dir (which must exist) and describes them.
inline std::vector<WideFile> make(const std::string& dir) {
    using detail::Bytes;
    std::vector<WideFile> files;

    // WAVE, 16-bit PCM: 44 header bytes and 400 bytes of data, less than one
    // frame of 65534 bytes.
    Bytes wave;
    wave.id("RIFF").le32(436).id("WAVE");
    wave.id("fmt ").le32(16).le16(1).le16(32767).le32(44100).le32(44100u * 65534u).le16(65534).le16(16);
    wave.id("data").le32(400).fill(400, 0x40);
    files.push_back({"wave", dir + "/wide.wav", 32767, 0, 0});
    detail::save(files.back().path, wave.b);

    // Sun, 16-bit linear: 24 header bytes and 420 bytes of data.
    Bytes sun;
    sun.be32(0x2E736E64u).be32(24).be32(0xFFFFFFFFu).be32(3).be32(44100).be32(65535).fill(420, 0x40);
    files.push_back({"sun", dir + "/wide.au", 65535, 0, 0});
    detail::save(files.back().path, sun.b);

    // AIFF, 8-bit: 2^32 - 1 frames declared; two whole frames and 1000 bytes
    // of a third follow.
    const uint32_t data = 2 * kAiffChannels + 1000;
    Bytes aiff;
    aiff.id("FORM").be32(4 + 26 + 16 + data).id("AIFF");
    aiff.id("COMM").be32(18).be16(kAiffChannels).be32(0xFFFFFFFFu).be16(8);
    for (uint8_t r : {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}) aiff.u8(r);  // 44100 Hz
    aiff.id("SSND").be32(8 + data).be32(0).be32(0);
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < kAiffChannels; ++c) aiff.u8(uint8_t(aiffSample(f, c)));
    aiff.fill(1000, 0x7F);
    files.push_back({"aiff", dir + "/wide.aiff", kAiffChannels, 0xFFFFFFFFll, 2});
    detail::save(files.back().path, aiff.b);
    return files;
}

}  // namespace widefiles
