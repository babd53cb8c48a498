// Reading side of MRSoundFile: opening, the header readers and sample blocks.
#include "soundfile/soundfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Big-endian readers for the AIFF and Sun header fields: the first byte is the most significant,
// so bytes 01 02 give 0x0102 = 258.
uint16_t be16(const unsigned char* b) { return uint16_t((b[0] << 8) | b[1]); }
uint32_t be32(const unsigned char* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}
// Little-endian readers for the WAVE fields: bytes 01 02 give 0x0201 = 513.
uint16_t le16(const unsigned char* b) { return uint16_t((b[1] << 8) | b[0]); }
uint32_t le32(const unsigned char* b) {
    return (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
}

// Compares exactly four bytes, so neither the chunk id in the file nor the literal needs a
// terminator.
bool isID(const unsigned char* p, const char* id) { return MRSoundFile::CheckChunkID(reinterpret_cast<const char*>(p), id) == 0; }

// Zero and negative channel counts are refused, so the frame divisions in the readers never divide
// by zero.
bool channelsValid(int64_t ch) { return ch >= 1 && ch <= kMaxChannels; }

// Blocks are addressed with 32-bit counts: n * channels * 4 stays below 2^31.
bool blockValid(int64_t n, int32_t ch) {
    // Example: with 2 channels n may be at most (2^29 - 1) / 2 = 268435455 frames, and 268435455 *
    // 2 * 4 = 2147483640 bytes stays under 2^31.
    return n > 0 && channelsValid(ch) && n <= ((int64_t(1) << 29) - 1) / ch;
}

// AIFF sample rate: refuses infinities, not-a-numbers and values that do not
// fit an int once truncated, so the conversion below is always defined.
bool rateFrom80(const unsigned char* b, int32_t* rate) {
    // An all-ones 15-bit exponent marks infinity or not-a-number in the 80-bit format, so it is
    // refused before any conversion.
    if ((((b[0] & 0x7F) << 8) | b[1]) == 0x7FFF) return false;
    const double v = ieee_80_to_double(b);
    // The negated test also rejects a not-a-number result; the bounds lie one past the int32
    // range, so 2147483647.9 passes and truncates to 2147483647.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
    *rate = int32_t(v);
    return true;
}

struct ExtensionEntry {
    const char* ext;
    SoundFourCC type;
};
// Only these exact spellings match; any other, such as Wav, gives kTypeNull, and ReadHeader then
// tries every reader.
constexpr ExtensionEntry kExtensions[] = {
    {"wav", kTypeWave},  {"WAV", kTypeWave},  {"wave", kTypeWave}, {"sd2", kTypeSDII},
    {"sd2f", kTypeSDII}, {"SD2", kTypeSDII},  {"SD2F", kTypeSDII}, {"aiff", kTypeAIFF},
    {"AIFF", kTypeAIFF}, {"aif", kTypeAIFF},  {"AIF", kTypeAIFF},  {"aifc", kTypeAIFC},
    {"AIFC", kTypeAIFC},
};

// Used when the file's byte order differs from the host's: swap16(0x1234) is 0x3412.
uint16_t swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace

// Layout: sign bit, 15-bit exponent biased by 16383, then a 64-bit mantissa whose explicit top bit
// counts as 2^0.
double ieee_80_to_double(const unsigned char* b) {
    const bool negative = (b[0] & 0x80) != 0;
    const int exponent = ((b[0] & 0x7F) << 8) | b[1];
    const uint32_t upper = be32(b + 2);
    const uint32_t lower = be32(b + 6);
    // A zero exponent and mantissa give a signed zero; every other value goes through the general
    // formula.
    if (exponent == 0 && upper == 0 && lower == 0) return negative ? -0.0 : 0.0;
    // ldexp keeps this defined for every exponent: overflow gives infinity.
    const double mantissa = std::ldexp(double(upper), -31) + std::ldexp(double(lower), -63);
    // Example: exponent 16398 and upper 0xAC440000 give a mantissa of 44100 * 2^-15, and scaling
    // by 2^15 yields 44100.
    const double v = std::ldexp(mantissa, exponent - 16383);
    return negative ? -v : v;
}

// The bytes a, b, c, d read as one 32-bit integer equal 0x61626364 only when the first byte is the
// most significant.
MRSoundFile::MRSoundFile() {
    const char abcd[4] = {'a', 'b', 'c', 'd'};
    uint32_t probe;
    std::memcpy(&probe, abcd, 4);
    hostBigEndian = probe == 0x61626364u ? 1 : 0;
}

// Destruction closes the file and frees the block buffers through Close.
MRSoundFile::~MRSoundFile() { Close(); }

// ---- file access ---------------------------------------------------------------

int MRSoundFile::openFile(const char* path, bool forWriting) {
    // A null or empty path returns -1 before any system call is made.
    if (!path || !*path) return -1;
    if (forWriting) {
        // Only a regular file may be truncated; a FIFO or device would block
        // or be damaged.
        struct stat st;
        // A missing path passes this check and is created by O_CREAT below; an existing
        // non-regular path is refused before O_TRUNC can touch it.
        if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return -1;
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    const int flags = (forWriting ? O_RDWR | O_CREAT | O_TRUNC : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int fd = ::open(path, flags, 0666);
    if (fd < 0) return -1;
    struct stat st;
    // The check on the opened descriptor sees the file actually opened, whatever stat saw earlier
    // by path.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the FILE owns the descriptor and Close releases it with fclose; on failure the
    // descriptor is closed here, so none leaks.
    file = ::fdopen(fd, forWriting ? "w+b" : "rb");
    if (!file) {
        ::close(fd);
        return -1;
    }
    // The size at open time, from the same fstat; the header readers bound their data offsets
    // against it.
    fileBytes = st.st_size;
    return 0;
}

// Each call seeks from the start, so callers need not track the stream position; a short read
// counts as failure, which refuses a chunk cut off by the end of the file.
bool MRSoundFile::readAt(int64_t offset, void* dst, size_t bytes) {
    if (!file || offset < 0) return false;
    if (::fseeko(file, off_t(offset), SEEK_SET) != 0) return false;
    return std::fread(dst, 1, bytes, file) == bytes;
}

// Same contract for writes: true only when every byte was written at that offset.
bool MRSoundFile::writeAt(int64_t offset, const void* src, size_t bytes) {
    if (!file || offset < 0) return false;
    if (::fseeko(file, off_t(offset), SEEK_SET) != 0) return false;
    return std::fwrite(src, 1, bytes, file) == bytes;
}

// Leaves the stream at end of file; returns -1 when no file is open or the seek fails.
int64_t MRSoundFile::fileLength() {
    if (!file || ::fseeko(file, 0, SEEK_END) != 0) return -1;
    return int64_t(::ftello(file));
}

// ---- opening -------------------------------------------------------------------

SoundFourCC MRSoundFile::FileTypeForPath(const char* path) {
    // Only the last path component is searched, so a dot in a directory name is ignored: take.aif
    // gives kTypeAIFF, a name without a dot kTypeNull.
    if (!path) return kTypeNull;
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return kTypeNull;
    const char* ext = dot + 1;
    for (const ExtensionEntry& e : kExtensions)
        if (std::strcmp(ext, e.ext) == 0) return e.type;
    return kTypeNull;
}

int MRSoundFile::Open(const char* path) {
    // Closing first means a second Open on the same object drops the earlier file and its buffers.
    Close();
    if (openFile(path, false) != 0) return -1;
    // The extension only chooses which readers run; the reader that accepts sets fileType to the
    // format actually found.
    fileType = FileTypeForPath(path);
    if (ReadHeader() == 0) {
        isOpen = true;
        return 0;
    }
    // A refused file is released at once: nothing stays half-open.
    Close();
    return -1;
}

int MRSoundFile::ReadHeader() {
    switch (fileType) {
    case kTypeAIFC:
        // Each of AIFF-C and AIFF also tries the other variant, so a file whose extension names
        // the wrong one still opens.
        return (ReadAIFCHeader() == 0 || ReadAIFFHeader() == 0) ? 0 : -1;
    case kTypeAIFF:
        return (ReadAIFFHeader() == 0 || ReadAIFCHeader() == 0) ? 0 : -1;
    case kTypeWave:
        return ReadWaveHeader();
    case kTypeSDII:
        // SDII is refused whatever the file holds.
        return -1;
    case kTypeSun:
        return ReadSunHeader();
    case kTypeNull:
        // The readers run in this order and the first that accepts stops the rest.
        return (ReadWaveHeader() == 0 || ReadAIFFHeader() == 0 || ReadAIFCHeader() == 0 ||
                ReadSunHeader() == 0)
                   ? 0
                   : -1;
    default:
        return -1;
    }
}

// Every reader works on locals and sets the fields only once the whole header
// has been accepted, so a refused header leaves nothing half-read behind.

int MRSoundFile::ReadWaveHeader() {
    unsigned char form[12];
    // The RIFF size field at byte 4 is not checked; only the two ids are.
    if (!readAt(0, form, 12) || !isID(form, "RIFF") || !isID(form + 8, "WAVE")) return -1;

    bool haveFmt = false, haveData = false;
    SoundFourCC format = 0;
    int32_t ch = 0, bits = 0;
    uint32_t rate = 0;
    int64_t offset = 0, bytes = 0;
    // The callback returns 0 once both fmt and data have been seen, 1 while one is missing and -1
    // on a bad fmt; only a walk result of 0 is accepted below.
    const int r = walkChunks(false, [&](const unsigned char* id, uint32_t size, int64_t at) -> int {
        if (isID(id, "fmt ")) {
            unsigned char f[16];
            // The 16 basic fmt bytes are required; any extra bytes of a larger chunk are ignored.
            if (size < 16 || !readAt(at + 8, f, 16)) return -1;
            const uint16_t tag = le16(f);
            // Read as signed, so 0xFFFF becomes -1 and fails channelsValid instead of passing as
            // 65535.
            ch = int16_t(le16(f + 2));
            rate = le32(f + 4);
            const uint16_t width = le16(f + 14);
            switch (tag) {
            // Only integer PCM (tag 1) at 8, 16, 24 or 32 bits is read; 8-bit WAVE samples are
            // unsigned, hence kFormatU8.
            case 1:
                switch (width) {
                case 8: format = kFormatU8; break;
                case 16: format = kFormatS16; break;
                case 24: format = kFormatS24; break;
                case 32: format = kFormatS32; break;
                default: return -1;
                }
                bits = width;
                break;
            default:
                // Includes the recognised compressed kinds (2, 17, 257, 258,
                // 259) and floating point (3): none of them is read.
                return -1;
            }
            haveFmt = true;
        } else if (isID(id, "data")) {
            // at + 8 skips the chunk's 8-byte header; the declared size is taken as is and checked
            // against the file below.
            offset = at + 8;
            bytes = size;
            haveData = true;
        }
        return haveFmt && haveData ? 0 : 1;
    });
    // The rate is unsigned in the file; values above INT32_MAX are refused so the cast below keeps
    // its value.
    if (r != 0 || !channelsValid(ch) || rate > uint32_t(INT32_MAX)) return -1;
    if (offset + bytes > fileBytes) return -1;  // data span past the end of the file

    fileType = kTypeWave;
    sampleFormat = format;
    bitsPerSample = bits;
    channels = ch;
    sampleRate = int32_t(rate);
    dataOffset = offset;
    dataBytes = bytes;
    // Example: 1764000 data bytes, 2 channels at 16 bits give 1764000 * 8 / 32 = 441000 frames; a
    // trailing partial frame is dropped.
    frames = bytes * 8 / (int64_t(ch) * bits);
    return 0;
}

namespace {

// COMM fields common to AIFF and AIFF-C (the chunk's bytes 8 to 25).
struct CommonChunk {
    // Channels and sample size are sign-extended from 16 bits, so out-of-range values fail the
    // later checks.
    int32_t channels;
    uint32_t frames;
    int32_t sampleSize;
    int32_t rate;
};

// c points at the COMM body: channels at byte 0, frame count at 2, sample size at 6, the 80-bit
// rate at 8; fails only when the rate cannot become an int.
bool parseComm(const unsigned char* c, CommonChunk* out) {
    out->channels = int16_t(be16(c));
    out->frames = be32(c + 2);
    out->sampleSize = int16_t(be16(c + 6));
    return rateFrom80(c + 8, &out->rate);
}

// Signed widths for uncompressed COMM data; 0 means the size is refused.
SoundFourCC formatForSize(int32_t size) {
    switch (size) {
    case 8: return kFormatS8;
    case 16: return kFormatS16;
    case 24: return kFormatS24;
    case 32: return kFormatS32;
    default: return 0;
    }
}

}  // namespace

int MRSoundFile::ReadAIFFHeader() { return readIffHeader(false); }
int MRSoundFile::ReadAIFCHeader() { return readIffHeader(true); }

// AIFF and AIFF-C share the walk; AIFF-C adds the compression type to COMM and
// may carry a format version chunk.
int MRSoundFile::readIffHeader(bool aifc) {
    unsigned char form[12];
    if (!readAt(0, form, 12) || !isID(form, "FORM") || !isID(form + 8, aifc ? "AIFC" : "AIFF")) return -1;

    bool haveComm = false, haveSsnd = false;
    CommonChunk comm{};
    SoundFourCC format = 0;
    int32_t bits = 0;
    int64_t offset = 0;
    const int r = walkChunks(true, [&](const unsigned char* id, uint32_t size, int64_t at) -> int {
        if (isID(id, "COMM")) {
            // 18 bytes of AIFF fields, then (AIFF-C) the compression type.
            unsigned char c[22];
            // Only the bytes this kind needs are read, so a plain AIFF COMM of exactly 18 bytes
            // passes and its missing type bytes are never looked at.
            const uint32_t need = aifc ? 22 : 18;
            if (size < need || !readAt(at + 8, c, need) || !parseComm(c, &comm)) return -1;
            const unsigned char* type = c + 18;
            // Plain AIFF and AIFF-C NONE take the width from COMM's sample size; the named integer
            // and float types fix the width whatever COMM says.
            if (!aifc || isID(type, "NONE")) {
                format = formatForSize(comm.sampleSize);
                if (!format) return -1;
                bits = comm.sampleSize;
            } else if (isID(type, "in08")) {
                format = kFormatS8, bits = 8;
            } else if (isID(type, "in16")) {
                format = kFormatS16, bits = 16;
            } else if (isID(type, "in24")) {
                format = kFormatS24, bits = 24;
            } else if (isID(type, "in32")) {
                format = kFormatS32, bits = 32;
            } else if (isID(type, "fl32") || isID(type, "FL32")) {
                format = kFormatF32, bits = 32;
            } else {
                return -1;  // ima4, ADP4, ulaw, alaw, MAC3, MAC6 and the rest
            }
            haveComm = true;
        } else if (aifc && isID(id, "FVER")) {
            unsigned char v[4];
            // A format version chunk whose first 4 bytes differ from this value refuses the whole
            // file.
            if (size < 4 || !readAt(at + 8, v, 4) || be32(v) != 0xA2805140u) return -1;
        } else if (isID(id, "SSND")) {
            unsigned char s[8];
            if (size < 8 || !readAt(at + 8, s, 8)) return -1;
            // SSND begins with a 4-byte data offset and a 4-byte block size; samples start after
            // the 8-byte chunk header, these 8 bytes and that offset.
            offset = at + 16 + int64_t(be32(s));
            haveSsnd = true;
        }
        return haveComm && haveSsnd ? 0 : 1;
    });
    if (r != 0 || !channelsValid(comm.channels)) return -1;
    // The amount of data follows from COMM and may exceed the file (read as
    // silence), but the data must start inside it.
    if (offset > fileBytes) return -1;

    fileType = aifc ? kTypeAIFC : kTypeAIFF;
    sampleFormat = format;
    bitsPerSample = bits;
    channels = comm.channels;
    sampleRate = comm.rate;
    frames = comm.frames;
    // The byte count is derived, not read: 1000 frames at 24 bits in 2 channels give 1000 * 24 * 2
    // / 8 = 6000 bytes.
    dataBytes = frames * bitsPerSample * channels / 8;
    dataOffset = offset;
    return 0;
}

int MRSoundFile::ReadSunHeader() {
    unsigned char h[24];
    // The first word must equal the format's magic number; the data-size field at byte 8 is not
    // used.
    if (!readAt(0, h, 24) || be32(h) != 0x2E736E64u) return -1;
    const int64_t offset = be32(h + 4);
    const uint32_t encoding = be32(h + 12);
    const uint32_t rate = be32(h + 16);
    // Held as int64 so a large unsigned count stays positive and fails the range check instead of
    // wrapping.
    const int64_t ch = be32(h + 20);
    SoundFourCC format;
    int32_t bits;
    switch (encoding) {
    case 2: format = kFormatS8, bits = 8; break;
    case 3: format = kFormatS16, bits = 16; break;
    case 4: format = kFormatS24, bits = 24; break;
    case 5: format = kFormatS32, bits = 32; break;
    case 6: format = kFormatF32, bits = 32; break;
    default: return -1;  // 1 mu-law, 27 A-law and everything else
    }
    if (!channelsValid(ch) || rate > uint32_t(INT32_MAX)) return -1;
    // The data must start after the header and inside the file.
    if (offset < 24 || offset > fileBytes) return -1;

    fileType = kTypeSun;
    sampleFormat = format;
    bitsPerSample = bits;
    channels = int32_t(ch);
    sampleRate = int32_t(rate);
    dataOffset = offset;
    // The data runs to the end of the file, so its size comes from the file size minus the offset.
    dataBytes = fileBytes - offset;
    // Example: a 48024-byte file with offset 24, mono 16-bit, holds 48000 * 8 / 16 = 24000 frames.
    frames = dataBytes * 8 / (ch * bits);
    return 0;
}

// ---- small helpers ---------------------------------------------------------------

int MRSoundFile::CheckChunkID(const char* a, const char* b) {
    // Returns 0 on a match and -1 otherwise, not a memcmp ordering.
    return std::memcmp(a, b, 4) == 0 ? 0 : -1;
}

// In place: byte 0 holds the count (up to 255) and the buffer needs count + 1 bytes; the count 3
// followed by abc becomes abc and a terminator.
int MRSoundFile::PVertC(char* text) {
    const unsigned count = static_cast<unsigned char>(text[0]);
    std::memmove(text, text + 1, count);
    text[count] = '\0';
    return 0;
}

// The reverse: the text moves up one byte and its length, cut to 255, goes in byte 0, so abc
// becomes the count 3 followed by abc.
int MRSoundFile::CVertP(char* text) {
    const size_t count = std::min<size_t>(std::strlen(text), 255);
    std::memmove(text + 1, text, count);
    text[0] = char(count);
    return 0;
}

// ---- sample blocks -------------------------------------------------------------

unsigned char* MRSoundFile::blockBuffer() {
    // 24 and 32 bits share one buffer; any other width gives null, on which ReadDiskBlock reads
    // nothing.
    switch (bitsPerSample) {
    case 4: case 8: return byteBuffer.get();
    case 16: return shortBuffer.get();
    case 24: case 32: return wideBuffer.get();
    default: return nullptr;
    }
}

void MRSoundFile::FreeDiskMemory() {
    byteBuffer.reset();
    shortBuffer.reset();
    wideBuffer.reset();
}

int MRSoundFile::InitDiskBlock(int64_t n) {
    if (!blockValid(n, channels)) return -1;
    // A new block size drops every buffer, so each is reallocated at the new size on first use; an
    // unchanged size keeps them.
    if (n != blockFrames) FreeDiskMemory();
    blockFrames = n;
    std::unique_ptr<unsigned char[]>* slot;
    int64_t bytes;
    switch (bitsPerSample) {
    case 4: case 8: slot = &byteBuffer, bytes = 1; break;
    case 16: slot = &shortBuffer, bytes = 2; break;
    case 24: slot = &wideBuffer, bytes = 3; break;
    case 32: slot = &wideBuffer, bytes = 4; break;
    default: return -1;
    }
    // The 24- and 32-bit kinds share one buffer; size it for 4 bytes so a
    // change of width between files can never overrun it.
    if (slot == &wideBuffer) bytes = 4;
    // Open closes first, which frees the buffers, so a buffer kept here was sized for this file's
    // channel count and this n.
    if (!*slot) {
        // nothrow new turns an allocation failure into -1 instead of an exception; blockValid
        // keeps n * channels * 4 under 2^31.
        slot->reset(new (std::nothrow) unsigned char[size_t(n * channels * bytes)]);
        if (!*slot) return -1;
    }
    return 0;
}

int64_t MRSoundFile::ReadDiskBlock(int64_t count) {
    unsigned char* buffer = blockBuffer();
    // The buffer holds blockFrames frames; a read never goes beyond it.
    if (!file || !buffer || count <= 0 || count > blockFrames || position < 0 || position > frames)
        return 0;
    // Widths under 8 bits are addressed as whole bytes.
    const int64_t sampleBytes = bitsPerSample >= 8 ? bitsPerSample / 8 : 1;
    // Example: position 100 with 2 channels of 3-byte samples seeks to dataOffset + 600.
    if (::fseeko(file, off_t(dataOffset + position * channels * sampleBytes), SEEK_SET) != 0) return 0;
    const size_t samples = std::fread(buffer, size_t(sampleBytes), size_t(count * channels), file);
    // A read cut off by the end of the file counts whole frames only; the samples of a split last
    // frame are not counted.
    return int64_t(samples) / channels;
}

int64_t MRSoundFile::ReadFloatBlock(int64_t n, float* out) {
    if (!out || !blockValid(n, channels)) return -1;
    // Zeroing comes first, so on every failure, and in the tail of a short final block, the caller
    // gets silence.
    std::fill(out, out + n * channels, 0.0f);
    if (!isOpen || !file) return -1;
    switch (sampleFormat) {
    case kFormatU8: case kFormatS8: case kFormatS16: case kFormatS24: case kFormatS32: case kFormatF32:
        break;
    default:
        return -1;
    }
    if (InitDiskBlock(n) != 0) return -1;
    if (position < 0) return -1;
    // Reading stops at the header's frame count; an AIFF count beyond the file ends in a short
    // read from ReadDiskBlock.
    const int64_t remaining = frames - position;
    if (remaining <= 0) return -1;
    const int64_t read = ReadDiskBlock(std::min(n, remaining));
    if (read <= 0) return -1;

    const int64_t count = read * channels;
    const unsigned char* raw = blockBuffer();
    // WAVE stores samples least significant byte first, the other types most
    // significant first; swap when that differs from the host.
    const bool fileBigEndian = fileType != kTypeWave;
    // Example: a WAVE file on a little-endian host needs no swap; an AIFF file on the same host
    // does.
    const bool swap = fileBigEndian != (hostBigEndian != 0);
    switch (sampleFormat) {
    case kFormatS8:
        for (int64_t i = 0; i < count; ++i) out[i] = float(int8_t(raw[i])) * scale8;
        break;
    case kFormatU8:
        // Subtracting 128 centres the unsigned bytes, so 128 becomes silence and 0 the most
        // negative value.
        for (int64_t i = 0; i < count; ++i) out[i] = float(int(raw[i]) - 128) * scale8;
        break;
    case kFormatS16:
        for (int64_t i = 0; i < count; ++i) {
            uint16_t v;
            std::memcpy(&v, raw + 2 * i, 2);
            if (swap) v = swap16(v);
            out[i] = float(int16_t(v)) * scale16;
        }
        break;
    case kFormatS24:
        for (int64_t i = 0; i < count; ++i) {
            const unsigned char* b = raw + 3 * i;
            // The 24 bits go to the top of a 32-bit integer whose low byte is 0.
            const uint32_t v = fileBigEndian
                ? (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8)
                : (uint32_t(b[2]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[0]) << 8);
            out[i] = float(int32_t(v)) * scale32;
        }
        break;
    case kFormatS32:
        for (int64_t i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, raw + 4 * i, 4);
            if (swap) v = swap32(v);
            out[i] = float(int32_t(v)) * scale32;
        }
        break;
    case kFormatF32:
        for (int64_t i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, raw + 4 * i, 4);
            if (swap) v = swap32(v);
            // After the swap the bits are copied unchanged into the float.
            std::memcpy(&out[i], &v, 4);
        }
        break;
    }
    // Advances by the frames actually read, so the next call continues from there.
    position += read;
    return read;
}

void MRSoundFile::Close() {
    // Can run on an already closed object: the buffers, file pointer and flags are reset either
    // way, and both Open and the destructor rely on it.
    FreeDiskMemory();
    if (file) std::fclose(file);
    file = nullptr;
    isOpen = false;
    writing = false;
}
