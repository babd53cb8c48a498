/*
 * Builds sound files for tests, either through libsndfile or sox or byte by byte as WAVE, AIFF,
 * AIFC and Sun files around raw sample bytes, inside a temporary folder that is removed with its
 * contents. The hand-built formats append fields through Builder. AIFF and AIFC first write a zero
 * FORM size and patch it with putBE32 once the body is complete. findChunk then locates a chunk in
 * such a file so a test can alter it with putBE32 or putLE32.
 */
#include "tests/soundfile/fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sftest {

// Uses TMPDIR when it is set and non-empty, else /tmp. mkdtemp rewrites the XXXXXX in place, so it
// needs a writable NUL-terminated copy of the template. If it fails, dir_ stays empty.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/fx_soundfile_XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) dir_ = buf.data();
}

TempDir::~TempDir() {
    if (dir_.empty()) return;
    std::error_code ec;
    // Giving the owner full rights first lets remove_all enter folders a test made unreadable or
    // unwritable. Errors land in ec and are ignored.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields empty Bytes.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    // symlink_status counts a dangling link as existing, and an error answers false.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool haveSox() {
    // The static local means sox is probed only once per process.
    static const bool found = std::system("sox --version >/dev/null 2>&1") == 0;
    return found;
}

bool runSox(const std::string& args) {
    // -R: repeatable noise; -D: no dither, so the file holds what synth made.
    const std::string cmd = "sox -R -D -V1 " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

bool sndRead(const std::string& path, SF_INFO* info, std::vector<float>* samples) {
    std::memset(info, 0, sizeof *info);
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, info);
    if (!f) return false;
    // The samples are interleaved, frames times channels. The read succeeds only when every frame
    // arrived.
    samples->assign(size_t(info->frames) * size_t(info->channels), 0.0f);
    const sf_count_t got = sf_readf_float(f, samples->data(), info->frames);
    sf_close(f);
    return got == info->frames;
}

namespace {
template <class T, class W>
bool sndWrite(const std::string& path, int format, int channels, int rate, const std::vector<T>& samples, W write) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // A partial frame at the end is dropped: 5 samples in 2 channels write 2 frames.
    const sf_count_t n = sf_count_t(samples.size()) / channels;
    const bool ok = write(f, samples.data(), n) == n;
    return sf_close(f) == 0 && ok;
}
}  // namespace

bool sndWriteInt(const std::string& path, int format, int channels, int rate, const std::vector<int>& samples) {
    return sndWrite(path, format, channels, rate, samples, sf_writef_int);
}

bool sndWriteFloat(const std::string& path, int format, int channels, int rate, const std::vector<float>& samples) {
    return sndWrite(path, format, channels, rate, samples, sf_writef_float);
}

Bytes waveFile(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, const Bytes& data) {
    Builder w;
    // 36 covers WAVE (4), the fmt header and body (8 + 16) and the data header (8). For 44100 Hz,
    // 2 channels and 16 bits, the byte rate is 176400 and the block align is 4.
    w.id("RIFF").le32(uint32_t(36 + data.size())).id("WAVE");
    w.id("fmt ").le32(16).le16(tag).le16(channels).le32(rate);
    w.le32(rate * channels * bits / 8).le16(channels * bits / 8).le16(bits);
    w.id("data").le32(uint32_t(data.size()));
    w.b.insert(w.b.end(), data.begin(), data.end());
    // An odd data length gets a pad byte so that chunks stay on even offsets.
    if (data.size() & 1) w.u8(0);
    return w.b;
}

Bytes aiffFile(uint32_t channels, uint32_t frames, uint32_t bits, const Bytes& data) {
    Builder a;
    a.id("FORM").be32(0).id("AIFF");
    // 18 covers channels (2), frames (4), bits (2) and the 10-byte rate copied from kRate44100.
    a.id("COMM").be32(18).be16(channels).be32(frames).be16(bits);
    a.b.insert(a.b.end(), kRate44100, kRate44100 + 10);
    // The SSND size counts its zero offset and block-size words (8) plus the data.
    a.id("SSND").be32(uint32_t(8 + data.size())).be32(0).be32(0);
    a.b.insert(a.b.end(), data.begin(), data.end());
    if (data.size() & 1) a.u8(0);
    // The FORM size is everything after its own 8-byte header, including any pad byte.
    putBE32(a.b, 4, uint32_t(a.b.size() - 8));
    return a.b;
}

Bytes aifcFile(const char* compression, uint32_t channels, uint32_t frames, uint32_t bits, const Bytes& data,
               bool withFVER, uint32_t version) {
    Builder a;
    a.id("FORM").be32(0).id("AIFC");
    if (withFVER) a.id("FVER").be32(4).be32(version);
    // 24 is the AIFF 18 plus a 4-byte compression id and 2 bytes for an empty name.
    a.id("COMM").be32(24).be16(channels).be32(frames).be16(bits);
    a.b.insert(a.b.end(), kRate44100, kRate44100 + 10);
    a.id(compression).u8(0).u8(0);  // empty compression name, padded
    a.id("SSND").be32(uint32_t(8 + data.size())).be32(0).be32(0);
    a.b.insert(a.b.end(), data.begin(), data.end());
    if (data.size() & 1) a.u8(0);
    putBE32(a.b, 4, uint32_t(a.b.size() - 8));
    return a.b;
}

Bytes sunFile(uint32_t encoding, uint32_t rate, uint32_t channels, const Bytes& data, uint32_t offset) {
    Builder s;
    s.be32(0x2E736E64u).be32(offset).be32(uint32_t(data.size())).be32(encoding).be32(rate).be32(channels);
    // Padding is written only for offsets between 24 and 4096. Otherwise the data follows the
    // 24-byte header directly, whatever the offset field says.
    if (offset > 24 && offset < 4096) s.fill(offset - 24);
    s.b.insert(s.b.end(), data.begin(), data.end());
    return s.b;
}

long findChunk(const Bytes& file, const char* id) {
    // RIFF files hold little-endian sizes and any other file big-endian ones. The walk starts past
    // the 12-byte outer header.
    const bool little = file.size() >= 4 && std::memcmp(file.data(), "RIFF", 4) == 0;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        if (std::memcmp(&file[at], id, 4) == 0) return long(at);
        const uint8_t* s = &file[at + 4];
        const uint64_t size = little ? (uint64_t(s[3]) << 24 | s[2] << 16 | s[1] << 8 | s[0])
                                     : (uint64_t(s[0]) << 24 | s[1] << 16 | s[2] << 8 | s[3]);
        // Odd sizes skip a pad byte: a 5-byte chunk at 12 leads to 26. The function returns -1
        // when the id is absent.
        at += 8 + size + (size & 1);
    }
    return -1;
}

void putBE32(Bytes& f, size_t at, uint32_t v) {
    f[at] = uint8_t(v >> 24), f[at + 1] = uint8_t(v >> 16), f[at + 2] = uint8_t(v >> 8), f[at + 3] = uint8_t(v);
}

void putLE32(Bytes& f, size_t at, uint32_t v) {
    f[at] = uint8_t(v), f[at + 1] = uint8_t(v >> 8), f[at + 2] = uint8_t(v >> 16), f[at + 3] = uint8_t(v >> 24);
}

}  // namespace sftest
