// Test helpers for the sound-file suite: a temporary directory, byte builders
// for hand-made headers, and the peers (sox, libsndfile) that make fixtures and
// give the reference reading.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <sndfile.h>

namespace sftest {

using Bytes = std::vector<uint8_t>;

// A fresh directory, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
bool fileExists(const std::string& path);

// Runs sox with the given argument string (paths without blanks); true on exit 0.
bool haveSox();
bool runSox(const std::string& args);

// libsndfile's reading of a file: its info and all frames as floats
// (interleaved). Returns false when libsndfile cannot open it.
bool sndRead(const std::string& path, SF_INFO* info, std::vector<float>* samples);
// Writes interleaved int samples (full 32-bit range) or floats with libsndfile.
bool sndWriteInt(const std::string& path, int format, int channels, int rate, const std::vector<int>& samples);
bool sndWriteFloat(const std::string& path, int format, int channels, int rate, const std::vector<float>& samples);

// Appends fields in a chosen byte order.
struct Builder {
    Bytes b;
    Builder& id(const char* s) { b.insert(b.end(), s, s + 4); return *this; }
    Builder& u8(uint32_t v) { b.push_back(uint8_t(v)); return *this; }
    Builder& be16(uint32_t v) { return u8(v >> 8).u8(v); }
    Builder& be32(uint32_t v) { return u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v); }
    Builder& le16(uint32_t v) { return u8(v).u8(v >> 8); }
    Builder& le32(uint32_t v) { return u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24); }
    Builder& raw(std::initializer_list<uint8_t> v) { b.insert(b.end(), v); return *this; }
    Builder& fill(size_t n, uint8_t v = 0) { b.insert(b.end(), n, v); return *this; }
};

// 80-bit extended-float bytes of common rates.
inline constexpr uint8_t kRate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};

// Well-formed minimal files, the starting point of the hostile cases.
Bytes waveFile(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, const Bytes& data);
Bytes aiffFile(uint32_t channels, uint32_t frames, uint32_t bits, const Bytes& data);
Bytes aifcFile(const char* compression, uint32_t channels, uint32_t frames, uint32_t bits,
               const Bytes& data, bool withFVER = true, uint32_t version = 0xA2805140u);
Bytes sunFile(uint32_t encoding, uint32_t rate, uint32_t channels, const Bytes& data, uint32_t offset = 24);

// Byte offset of the first chunk with this identifier at or after 12, or -1.
long findChunk(const Bytes& file, const char* id);
void putBE32(Bytes& file, size_t at, uint32_t v);
void putLE32(Bytes& file, size_t at, uint32_t v);

}  // namespace sftest
