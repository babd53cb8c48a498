// Writing side of MRSoundFile: header creation and rewrite, float blocks to
// samples. Kept in its own library so that only the deliverables that write
// files carry it.
#include "soundfile/soundfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Only the low 16 or 32 bits of v are stored: BE puts the most significant byte first, LE the
// least, e.g. putBE16 of 0x12345 stores 0x23 then 0x45.
void putBE16(unsigned char* b, uint32_t v) { b[0] = uint8_t(v >> 8), b[1] = uint8_t(v); }
void putBE32(unsigned char* b, uint32_t v) {
    b[0] = uint8_t(v >> 24), b[1] = uint8_t(v >> 16), b[2] = uint8_t(v >> 8), b[3] = uint8_t(v);
}
void putLE16(unsigned char* b, uint32_t v) { b[0] = uint8_t(v), b[1] = uint8_t(v >> 8); }
void putLE32(unsigned char* b, uint32_t v) {
    b[0] = uint8_t(v), b[1] = uint8_t(v >> 8), b[2] = uint8_t(v >> 16), b[3] = uint8_t(v >> 24);
}
void putID(unsigned char* b, const char* id) { std::memcpy(b, id, 4); }
// Compares exactly four bytes, so an ID in the file needs no terminator.
bool isID(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// RIFF and IFF sizes are 32-bit: a form of more than 2^32 - 1 bytes after its
// 8-byte header cannot be described.
constexpr int64_t kMaxFormBytes = int64_t(0xFFFFFFFF);

// Bits per stored sample; 0 marks a format unknown here, which CreateWaveHeader refuses and which
// fails Create's SampleFormatFor check.
int bitsFor(SoundFourCC format) {
    switch (format) {
    case kFormatU8: case kFormatS8: case kFormatMuLaw: case kFormatALaw: return 8;
    case kFormatIMA: case kFormatMSADPCM: case kFormatIBMADPCM: return 4;
    case kFormatS16: return 16;
    case kFormatS24: return 24;
    case kFormatS32: case kFormatF32: return 32;
    default: return 0;
    }
}

// The format tag written into the fmt chunk; tag 1 also decides that the fmt chunk carries a
// bits-per-sample field.
int waveTag(SoundFourCC format) {
    switch (format) {
    case kFormatU8: case kFormatS16: case kFormatS24: case kFormatS32: return 1;
    case kFormatMSADPCM: return 2;
    case kFormatIMA: return 17;
    case kFormatMuLaw: return 257;
    case kFormatALaw: return 258;
    case kFormatIBMADPCM: return 259;
    default: return 0;  // "si08" and "fl32" have no WAVE format tag here
    }
}

// Sun header encoding for a format; 0 means the format cannot go into a Sun file, and both Sun
// header writers refuse it.
uint32_t sunEncoding(SoundFourCC format) {
    switch (format) {
    case kFormatS8: return 2;
    case kFormatS16: return 3;
    case kFormatS24: return 4;
    case kFormatS32: return 5;
    case kFormatF32: return 6;
    default: return 0;
    }
}

// What AIFF-C writes into COMM for a sample format: a compression type ID, a stored sample size
// and a name written as a length-prefixed string.
struct AIFCCompression {
    const char* type;
    int sampleSize;  // 0: bitsPerSample
    const char* name;
};

AIFCCompression aifcCompression(SoundFourCC format) {
    switch (format) {
    case kFormatF32: return {"FL32", 32, "32-bit Floating Point"};
    case kFormatMuLaw: return {"ulaw", 16, "\xC2\xB5Law 2:1 Compression"};
    case kFormatALaw: return {"alaw", 16, "aLaw 2:1 Compression"};
    case kFormatIMA: return {"ima4", 16, "IMA 4:1 ADPCM Compression"};
    case kFormatMSADPCM: return {"ADP4", 16, "Intel/DVI 4:1 ADPCM Compression"};
    default: return {"NONE", 0, "No Compression"};
    }
}

// The float times scale, truncated toward zero and clipped to [lo, hi]
// (not-a-number gives 0): samples outside -1..1 saturate instead of wrapping.
int64_t quantize(float x, double scale, int64_t lo, int64_t hi) {
    // e.g. x = 1.0 with scale 32768 gives p = 32768, which meets hi and yields 32767; x = -1.0
    // gives -32768; x = 0.3 gives 9830.4, truncated to 9830.
    const double p = double(x) * scale;
    if (std::isnan(p)) return 0;
    if (p >= double(hi)) return hi;
    if (p <= double(lo)) return lo;
    return int64_t(std::trunc(p));
}

}  // namespace

void double_to_ieee_80(double x, unsigned char* b) {
    std::memset(b, 0, 10);
    // Zero must leave early: frexp of 0 gives f = 0 and ex = 0, which would store exponent 16382
    // with an empty mantissa.
    if (x == 0.0) return;
    const bool negative = x < 0.0;
    const double m = std::fabs(x);
    uint32_t exponent;
    uint64_t mantissa;
    if (std::isnan(x)) {
        exponent = 0x7FFF, mantissa = 0xC000000000000000ull;
    } else if (std::isinf(x)) {
        exponent = 0x7FFF, mantissa = 0x8000000000000000ull;
    } else {
        // frexp gives m = f * 2^ex with f in [0.5, 1), so floor(log2 m) = ex - 1
        // exactly, and f * 2^64 is the mantissa with its top bit set.
        int ex;
        // e.g. 44100 = 0.6729... * 2^16, so ex = 16, the biased exponent is 15 + 16383 = 0x400E
        // and the mantissa is 44100 shifted left 48 bits, 0xAC44000000000000.
        const double f = std::frexp(m, &ex);
        exponent = uint32_t(ex - 1 + 16383);
        mantissa = uint64_t(std::ldexp(f, 64));
    }
    // Byte 0 holds the sign and the top seven exponent bits, byte 1 the low eight; the 64-bit
    // mantissa follows most significant byte first.
    b[0] = uint8_t((negative ? 0x80 : 0) | ((exponent >> 8) & 0x7F));
    b[1] = uint8_t(exponent);
    putBE32(b + 2, uint32_t(mantissa >> 32));
    putBE32(b + 6, uint32_t(mantissa));
}

// ---- writer entry --------------------------------------------------------------

SoundFourCC MRSoundFile::SampleFormatFor(SoundFourCC type, int bits, bool floatSamples) {
    // Floats are written only as 32-bit into AIFF-C or Sun; integer widths map to signed formats
    // except 8-bit WAVE, which is unsigned. e.g. (WAVE, 8, false) gives kFormatU8, (AIFF, 24,
    // false) kFormatS24, (WAVE, 32, true) 0.
    if (floatSamples) return (bits == 32 && (type == kTypeAIFC || type == kTypeSun)) ? kFormatF32 : 0;
    switch (bits) {
    case 8:
        if (type == kTypeWave) return kFormatU8;
        return (type == kTypeAIFF || type == kTypeAIFC || type == kTypeSun) ? kFormatS8 : 0;
    case 16: case 24: case 32:
        if (type != kTypeWave && type != kTypeAIFF && type != kTypeAIFC && type != kTypeSun) return 0;
        return bits == 16 ? kFormatS16 : bits == 24 ? kFormatS24 : kFormatS32;
    default:
        return 0;
    }
}

int MRSoundFile::Create(const char* path, SoundFourCC type, SoundFourCC format, int32_t rate, int32_t channelCount) {
    // Releases whatever the object held before, so a reused object starts without an old file or
    // buffers.
    Close();
    // Only what WriteFloatBlock can fill and a reader can read back.
    const bool writable = format != 0 && SampleFormatFor(type, bitsFor(format), format == kFormatF32) == format;
    // WAVE and AIFF store the channel count in a signed 16-bit field.
    const int32_t maxChannels = type == kTypeSun ? kMaxChannels : 32767;
    // The format must map back to itself: kFormatS8 for WAVE maps to kFormatU8 and is refused, and
    // a compressed format maps to a plain integer format of its bitsFor width. All checks come
    // before openFile touches the path.
    if (!writable || channelCount < 1 || channelCount > maxChannels || rate < 1) return -1;
    if (openFile(path, true) != 0) return -1;

    // Set before CreateHeader, since the header creators and WriteHeader read these fields from
    // the object.
    fileType = type;
    sampleFormat = format;
    sampleRate = rate;
    channels = channelCount;
    frames = 0;
    position = 0;
    writing = true;
    writeFailed = false;
    // On failure Close releases the file, but openFile has already created or truncated the path.
    if (CreateHeader() != 0) {
        Close();
        return -1;
    }
    // Set only once the header is on disk, so a failed Create leaves isOpen false.
    isOpen = true;
    return 0;
}

int MRSoundFile::FinishWrite() {
    if (!file || !writing) return -1;
    // Each call is made before combining with ok, so fflush, ferror and fclose all run after an
    // earlier failure; putting ok first would short-circuit and skip them. A recorded block
    // failure skips the last header rewrite and gives -1.
    bool ok = !writeFailed && WriteHeader() == 0;
    ok = std::fflush(file) == 0 && ok;
    ok = !std::ferror(file) && ok;
    ok = std::fclose(file) == 0 && ok;
    // Cleared before Close so that Close no longer holds the stream fclose has just closed.
    file = nullptr;
    Close();
    return ok ? 0 : -1;
}

// ---- headers -------------------------------------------------------------------

int MRSoundFile::CreateHeader() {
    // Each creator sets dataOffset to its header length; WriteHeader then fills sizes from
    // dataBytes = 0 and frames = 0.
    bitsPerSample = bitsFor(sampleFormat);
    dataOffset = 0;
    dataBytes = 0;
    int r;
    switch (fileType) {
    case kTypeWave: r = CreateWaveHeader(); break;
    case kTypeAIFF: r = CreateAIFFHeader(); break;
    case kTypeAIFC: r = CreateAIFCHeader(); break;
    case kTypeSun: r = CreateSunHeader(); break;
    default: r = -1;
    }
    // Rewriting at once also walks the chunks just written, so a WAVE file lacking its fmt or data
    // chunk fails Create.
    return r == 0 ? WriteHeader() : -1;
}

int MRSoundFile::CreateWaveHeader() {
    const int tag = waveTag(sampleFormat);
    if (tag == 0 || bitsPerSample == 0) return -1;
    const bool withBits = tag == 1;
    // Tag 1 gets a 16-byte fmt chunk ending in bits per sample; other tags get 14 bytes without
    // it, making the header 42 bytes instead of 44.
    const uint32_t fmtSize = withBits ? 16 : 14;
    const int64_t headerBytes = withBits ? 44 : 42;
    unsigned char h[44] = {};
    putID(h, "RIFF");
    putLE32(h + 4, uint32_t(headerBytes - 8));
    putID(h + 8, "WAVE");
    putID(h + 12, "fmt ");
    putLE32(h + 16, fmtSize);
    putLE16(h + 20, uint32_t(tag));
    putLE16(h + 22, uint32_t(channels));
    putLE32(h + 24, uint32_t(sampleRate));
    // Byte rate and block align: 44100 Hz, 16 bits, 2 channels give 44100 * 16 * 2 / 8 = 176400
    // bytes a second and 4 bytes a frame.
    putLE32(h + 28, uint32_t(int64_t(sampleRate) * bitsPerSample * channels / 8));
    putLE16(h + 32, uint32_t(bitsPerSample * channels / 8));
    unsigned char* p = h + 34;
    if (withBits) putLE16(p, uint32_t(bitsPerSample)), p += 2;
    putID(p, "data");
    putLE32(p + 4, 0);
    if (!writeAt(0, h, size_t(headerBytes))) return -1;
    dataOffset = headerBytes;
    return 0;
}

int MRSoundFile::CreateAIFFHeader() {
    // Layout: FORM header 12, COMM chunk 8 + 18, SSND header plus zeroed offset and block-size
    // fields 16, 12 + 26 + 16 = 54; the frame count at offset 22 stays 0 until rewritten.
    unsigned char h[54] = {};
    putID(h, "FORM");
    putBE32(h + 4, 54 - 8);
    putID(h + 8, "AIFF");
    putID(h + 12, "COMM");
    putBE32(h + 16, 18);
    putBE16(h + 20, uint32_t(channels));
    putBE16(h + 26, uint32_t(bitsPerSample));
    // e.g. 44100 is stored as 40 0E AC 44 followed by six zero bytes.
    double_to_ieee_80(double(uint32_t(sampleRate)), h + 28);
    putID(h + 38, "SSND");
    // The SSND size counts the 8 bytes of offset and block size before the samples, so an empty
    // sound gives 8.
    putBE32(h + 42, 8);
    if (!writeAt(0, h, sizeof h)) return -1;
    dataOffset = 54;
    return 0;
}

int MRSoundFile::CreateAIFCHeader() {
    const AIFCCompression c = aifcCompression(sampleFormat);
    // Layout: FORM header 12, FVER chunk 12, COMM chunk 8 + 278, SSND header plus offset and block
    // size 16, 12 + 12 + 286 + 16 = 326 bytes.
    unsigned char h[326] = {};
    putID(h, "FORM");
    putBE32(h + 4, 326 - 8);
    putID(h + 8, "AIFC");
    putID(h + 12, "FVER");
    putBE32(h + 16, 4);
    putBE32(h + 20, 0xA2805140u);
    putID(h + 24, "COMM");
    // 278 = 18 common bytes + 4 for the compression type + 256 for a count byte and up to 255 name
    // characters, so every name from aifcCompression fits.
    putBE32(h + 28, 278);
    putBE16(h + 32, uint32_t(channels));
    putBE16(h + 38, uint32_t(c.sampleSize ? c.sampleSize : bitsPerSample));
    double_to_ieee_80(double(uint32_t(sampleRate)), h + 40);
    putID(h + 50, c.type);
    // The name is a count byte at offset 54 followed by its characters; the rest of the 256 bytes
    // stays zero.
    h[54] = uint8_t(std::strlen(c.name));
    std::memcpy(h + 55, c.name, std::strlen(c.name));
    putID(h + 310, "SSND");
    putBE32(h + 314, 8);
    if (!writeAt(0, h, sizeof h)) return -1;
    dataOffset = 326;
    return 0;
}

int MRSoundFile::CreateSunHeader() {
    // Only the first 8 bytes go out here; CreateHeader's WriteHeader call then writes all 24 bytes
    // with sizes, encoding, rate and channels.
    if (sunEncoding(sampleFormat) == 0) return -1;
    unsigned char h[8];
    putBE32(h, 0x2E736E64u);
    putBE32(h + 4, 24);
    if (!writeAt(0, h, sizeof h)) return -1;
    dataOffset = 24;
    return 0;
}

int MRSoundFile::CreateSDIIHeader() { return -1; }

int MRSoundFile::WriteHeader() {
    // kTypeSDII is not dispatched, so SDII and unknown types give -1.
    switch (fileType) {
    case kTypeAIFC: return WriteAIFCHeader();
    case kTypeAIFF: return WriteAIFFHeader();
    case kTypeWave: return WriteWaveHeader();
    case kTypeSun: return WriteSunHeader();
    default: return -1;
    }
}

// Rewrites the form header's size from the file's length; 0 or -1.
int MRSoundFile::writeFormSize(bool bigEndian) {
    // The form size is the file length less the 8-byte RIFF or FORM header, e.g. 36 for an empty
    // 44-byte WAVE file; lengths under 12 or whose size would exceed 32 bits are refused.
    const int64_t length = fileLength();
    if (length < 12 || length - 8 > kMaxFormBytes) return -1;
    unsigned char h[4];
    if (bigEndian) putBE32(h, uint32_t(length - 8));
    else putLE32(h, uint32_t(length - 8));
    return writeAt(4, h, 4) ? 0 : -1;
}

namespace {
// After the sample data of an odd length comes one pad byte.
constexpr unsigned char kPad = 0;
}  // namespace

int MRSoundFile::WriteWaveHeader() {
    unsigned char form[12];
    if (!readAt(0, form, 12) || !isID(form, "RIFF") || !isID(form + 8, "WAVE")) return -1;
    if (writeFormSize(false) != 0) return -1;
    bool fmtDone = false, dataDone = false;
    // Returning 0 stops the walk once fmt and data are both rewritten; if the file ends before
    // both are seen, readAt fails and the rewrite returns -1.
    const int r = walkChunks(false, [&](const unsigned char* id, uint32_t size, int64_t at) -> int {
        if (isID(id, "fmt ")) {
            const int tag = waveTag(sampleFormat);
            unsigned char f[24];
            putID(f, "fmt ");
            putLE32(f + 4, size);
            putLE16(f + 8, uint32_t(tag));
            putLE16(f + 10, uint32_t(channels));
            putLE32(f + 12, uint32_t(sampleRate));
            putLE32(f + 16, uint32_t(int64_t(sampleRate) * bitsPerSample * channels / 8));
            putLE16(f + 20, uint32_t(bitsPerSample * channels / 8));
            putLE16(f + 22, uint32_t(bitsPerSample));
            // The stored chunk size bounds the write: 8 + 16 = 24 bytes with the bits field for
            // tag 1 when size allows, else 22 bytes (8 + 14).
            if (!writeAt(at, f, tag == 1 && size >= 16 ? 24 : 22)) return -1;
            fmtDone = true;
        } else if (isID(id, "data")) {
            unsigned char d[8];
            putID(d, "data");
            putLE32(d + 4, uint32_t(dataBytes));
            if (!writeAt(at, d, 8)) return -1;
            // An odd data size needs a pad byte after the samples; it lengthens the file, so the
            // form size is written again. The next block starts at that byte and overwrites it
            // with samples.
            if (dataBytes & 1) {
                if (!writeAt(at + 8 + dataBytes, &kPad, 1) || writeFormSize(false) != 0) return -1;
            }
            dataDone = true;
        }
        return fmtDone && dataDone ? 0 : 1;
    });
    if (r != 0) return -1;
    // e.g. 176400 data bytes of 16-bit stereo give 176400 * 8 / 32 = 44100 frames.
    frames = dataBytes * 8 / (int64_t(channels) * bitsPerSample);
    return 0;
}

int MRSoundFile::WriteAIFFHeader() { return rewriteIffHeader(false); }
int MRSoundFile::WriteAIFCHeader() { return rewriteIffHeader(true); }

// AIFF and AIFF-C differ only in the COMM chunk: AIFF-C adds its compression
// type and name.
int MRSoundFile::rewriteIffHeader(bool aifc) {
    unsigned char form[12];
    // The form ID must match the kind, so an AIFF file is not rewritten as AIFF-C or the other way
    // round.
    if (!readAt(0, form, 12) || !isID(form, "FORM") || !isID(form + 8, aifc ? "AIFC" : "AIFF")) return -1;
    if (writeFormSize(true) != 0) return -1;
    bool commDone = false, ssndDone = false;
    const int r = walkChunks(true, [&](const unsigned char* id, uint32_t size, int64_t at) -> int {
        if (isID(id, "COMM")) {
            const AIFCCompression comp = aifcCompression(sampleFormat);
            unsigned char c[286] = {};
            putID(c, "COMM");
            putBE32(c + 4, size);
            putBE16(c + 8, uint32_t(channels));
            // WriteDiskBlock updates frames before calling WriteHeader, so this count matches the
            // samples on disk.
            putBE32(c + 10, uint32_t(frames));
            putBE16(c + 14, uint32_t(aifc && comp.sampleSize ? comp.sampleSize : bitsPerSample));
            double_to_ieee_80(double(uint32_t(sampleRate)), c + 16);
            int64_t bytes = 26;
            if (aifc) {
                putID(c + 26, comp.type);
                c[30] = uint8_t(std::strlen(comp.name));
                std::memcpy(c + 31, comp.name, std::strlen(comp.name));
                // A COMM chunk of another stored size is rewritten only within
                // itself.
                bytes = std::min<int64_t>(sizeof c, 8 + int64_t(size));
            }
            // AIFF writes 26 bytes, the 8-byte header and 18 common fields; AIFF-C is capped at 8
            // + size, so a smaller stored COMM chunk is not overrun.
            if (!writeAt(at, c, size_t(bytes))) return -1;
            commDone = true;
        } else if (isID(id, "SSND")) {
            unsigned char s[8];
            putID(s, "SSND");
            putBE32(s + 4, uint32_t(dataBytes + 8));
            if (!writeAt(at, s, 8)) return -1;
            if (dataBytes & 1) {
                // Samples start at dataOffset, after the SSND offset and block-size fields, so the
                // pad lands right after the last sample byte.
                if (!writeAt(dataOffset + dataBytes, &kPad, 1) || writeFormSize(true) != 0) return -1;
            }
            ssndDone = true;
        }
        return commDone && ssndDone ? 0 : 1;
    });
    if (r != 0) return -1;
    frames = dataBytes * 8 / (int64_t(channels) * bitsPerSample);
    return 0;
}

// Rewritten whole at offset 0 with no chunk walk: six big-endian 32-bit fields, the data size at
// offset 8.
int MRSoundFile::WriteSunHeader() {
    const uint32_t encoding = sunEncoding(sampleFormat);
    if (encoding == 0) return -1;
    unsigned char h[24];
    putBE32(h, 0x2E736E64u);
    putBE32(h + 4, 24);
    putBE32(h + 8, uint32_t(dataBytes));
    putBE32(h + 12, encoding);
    putBE32(h + 16, uint32_t(sampleRate));
    putBE32(h + 20, uint32_t(channels));
    return writeAt(0, h, sizeof h) ? 0 : -1;
}

int MRSoundFile::WriteSDIIHeader() { return -1; }

// ---- sample blocks -------------------------------------------------------------

int64_t MRSoundFile::WriteDiskBlock(int64_t n) {
    unsigned char* buffer = blockBuffer();
    // Returns 0 without writing for a missing buffer, more frames than the prepared block holds,
    // or a negative position; WriteFloatBlock turns that into -1.
    if (!file || !buffer || n <= 0 || n > blockFrames || position < 0) return 0;
    const int64_t sampleBytes = bitsPerSample / 8;
    int64_t written = 0;
    // e.g. frame 10 of 16-bit stereo WAVE starts at 44 + 10 * 2 * 2 = 84.
    if (::fseeko(file, off_t(dataOffset + position * channels * sampleBytes), SEEK_SET) == 0) {
        const size_t samples = std::fwrite(buffer, size_t(sampleBytes), size_t(n * channels), file);
        // Partial frames are dropped from the count: 5 stereo samples written count as 2 frames.
        written = int64_t(samples) / channels;
    }
    // The short write is remembered so FinishWrite reports -1, while the header below describes
    // only the frames that arrived.
    if (written < n) writeFailed = true;
    frames += written;
    dataBytes = frames * channels * sampleBytes;
    // Rewriting after every block keeps the sizes on disk right between blocks.
    if (WriteHeader() != 0) writeFailed = true;
    return written;
}

int64_t MRSoundFile::WriteFloatBlock(int64_t n, const float* in) {
    if (!file || !writing || !in || n <= 0 || position < 0) return -1;
    const int64_t sampleBytes = bitsPerSample / 8;
    switch (sampleFormat) {
    case kFormatU8: case kFormatS8: case kFormatS16: case kFormatS24: case kFormatS32: case kFormatF32:
        break;
    default:
        return -1;  // compressed kinds get headers but no samples
    }
    // Refuse a block whose end the header's 32-bit sizes could not describe,
    // rather than writing a header with wrapped sizes.
    if (fileType != kTypeSun) {
        // The + 1 allows for a pad byte; 16-bit stereo WAVE stops near 1.07 billion frames. Sun
        // files skip this limit here.
        const int64_t end = dataOffset + (position + n) * channels * sampleBytes + 1;
        if (end - 8 > kMaxFormBytes) return -1;
    }
    // A failure here refuses the block before any sample is converted.
    if (InitDiskBlock(n) != 0) return -1;

    unsigned char* raw = blockBuffer();
    const int64_t count = n * channels;
    // WAVE samples are little-endian; AIFF, AIFF-C and Sun samples are big-endian.
    const bool little = fileType == kTypeWave;
    for (int64_t i = 0; i < count; ++i) {
        const float x = in[i];
        switch (sampleFormat) {
        case kFormatS8:
            raw[i] = uint8_t(quantize(x, 128.0, -128, 127));
            break;
        case kFormatU8:
            // Unsigned is the signed value plus 128: -1.0 gives 0, 0.0 gives 128, 1.0 clips to
            // 255.
            raw[i] = uint8_t(quantize(x, 128.0, -128, 127) + 128);
            break;
        case kFormatS16: {
            const uint32_t v = uint32_t(quantize(x, 32768.0, -32768, 32767));
            if (little) putLE16(raw + 2 * i, v);
            else putBE16(raw + 2 * i, v);
            break;
        }
        case kFormatS24: {
            // The upper 24 bits of the 32-bit sample.
            const int32_t v32 = int32_t(quantize(x, 2147483648.0, INT32_MIN, INT32_MAX));
            const uint32_t v = uint32_t(v32 >> 8);
            unsigned char* b = raw + 3 * i;
            if (little) b[0] = uint8_t(v), b[1] = uint8_t(v >> 8), b[2] = uint8_t(v >> 16);
            else b[0] = uint8_t(v >> 16), b[1] = uint8_t(v >> 8), b[2] = uint8_t(v);
            break;
        }
        case kFormatS32: {
            const uint32_t v = uint32_t(quantize(x, 2147483648.0, INT32_MIN, INT32_MAX));
            if (little) putLE32(raw + 4 * i, v);
            else putBE32(raw + 4 * i, v);
            break;
        }
        case kFormatF32: {
            uint32_t v;
            // Floats keep their IEEE bit pattern, unclipped, in the file's byte order.
            std::memcpy(&v, &x, 4);
            if (little) putLE32(raw + 4 * i, v);
            else putBE32(raw + 4 * i, v);
            break;
        }
        }
    }
    const int64_t written = WriteDiskBlock(n);
    // Position grows only by the frames actually written, keeping it equal to frames; none written
    // gives -1.
    position += written;
    return written > 0 ? written : -1;
}
