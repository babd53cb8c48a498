// MRSoundFile: reads RIFF WAVE, AIFF, AIFF-C and Sun audio files as blocks of
// interleaved floats, and writes the same formats.
//
// Reading side (library fx_soundfile): Open, ReadFloatBlock, Close and the
// header readers. The loop effect uses it to fill its loop buffers; the
// offline host reads its inputs with it.
//
// Writing side (library fx_soundfile_writer, its own translation unit): Create,
// WriteFloatBlock, FinishWrite and the header writers. Only the offline host
// and the rondo-au bundle link it.
//
// Threads: every member does file I/O and may allocate, so call it from a
// non-audio thread (ui, loader or tool thread). One object is used by one
// thread at a time; nothing is locked.
//
// Results: 0 or a count on success, -1 on any failure; nothing throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

// A four-character code: the first character is the most significant byte.
using SoundFourCC = uint32_t;

constexpr SoundFourCC MakeFourCC(const char (&s)[5]) {
    return (SoundFourCC(uint8_t(s[0])) << 24) | (SoundFourCC(uint8_t(s[1])) << 16) |
           (SoundFourCC(uint8_t(s[2])) << 8) | SoundFourCC(uint8_t(s[3]));
}

// File types.
constexpr SoundFourCC kTypeNull = MakeFourCC("NULL");
constexpr SoundFourCC kTypeWave = MakeFourCC("WAVE");
constexpr SoundFourCC kTypeAIFF = MakeFourCC("AIFF");
constexpr SoundFourCC kTypeAIFC = MakeFourCC("AIFC");
constexpr SoundFourCC kTypeSDII = MakeFourCC("SDII");
constexpr SoundFourCC kTypeSun = MakeFourCC("SUN ");

// Sample formats. The first six are read and written; the rest are
// recognised in headers and refused.
constexpr SoundFourCC kFormatU8 = MakeFourCC("us08");
constexpr SoundFourCC kFormatS8 = MakeFourCC("si08");
constexpr SoundFourCC kFormatS16 = MakeFourCC("si16");
constexpr SoundFourCC kFormatS24 = MakeFourCC("si24");
constexpr SoundFourCC kFormatS32 = MakeFourCC("si32");
constexpr SoundFourCC kFormatF32 = MakeFourCC("fl32");
constexpr SoundFourCC kFormatMuLaw = MakeFourCC("mu08");
constexpr SoundFourCC kFormatALaw = MakeFourCC("al08");
constexpr SoundFourCC kFormatIMA = MakeFourCC("imad");
constexpr SoundFourCC kFormatMSADPCM = MakeFourCC("msad");
constexpr SoundFourCC kFormatIBMADPCM = MakeFourCC("ibad");

// Largest channel count accepted: a block of 8192 frames of 4-byte samples
// must stay below 2^31 bytes, because blocks are addressed with 32-bit counts.
constexpr int32_t kMaxChannels = 65535;

// Frames per ReadFloatBlock for a reader that walks a file in blocks of at
// most `most` frames while keeping a block within 65536 floats: a file of many
// channels is read a few frames at a time into a small buffer. At least 1.
constexpr int64_t SoundBlockFrames(int32_t channels, int64_t most) {
    const int64_t fit = channels > 0 ? 65536 / channels : 65536;
    const int64_t frames = fit < most ? fit : most;
    return frames > 0 ? frames : 1;
}

// The value of an 80-bit extended float stored most significant byte first.
double ieee_80_to_double(const unsigned char* bytes);
// Stores x as an 80-bit extended float, most significant byte first
// (writer library).
void double_to_ieee_80(double x, unsigned char* bytes);

class MRSoundFile {
public:
    MRSoundFile();
    ~MRSoundFile();  // as Close
    MRSoundFile(const MRSoundFile&) = delete;
    MRSoundFile& operator=(const MRSoundFile&) = delete;

    // ---- reading -----------------------------------------------------------
    // Opens a regular file read-only (never creates one) and reads its header,
    // choosing the readers by extension. 0: the header fields describe the
    // file and isOpen is true; position is left as it was. -1: nothing is
    // held and isOpen is false.
    int Open(const char* path);
    // Reads up to n frames at position into out (n * channels floats, which
    // are zeroed first) and advances position. Returns the frames read, or -1
    // when none could be read (past the end, no open file, a format that is
    // not read, or n * channels * 4 reaching 2^31; that last refusal leaves
    // out untouched).
    int64_t ReadFloatBlock(int64_t n, float* out);
    // Releases the buffers and the file; header fields and position stay.
    void Close();

    // The file type that the extension of path selects ("NULL" for none).
    static SoundFourCC FileTypeForPath(const char* path);

    int ReadHeader();
    int ReadWaveHeader();
    int ReadAIFFHeader();
    int ReadAIFCHeader();
    int ReadSunHeader();

    int InitDiskBlock(int64_t n);
    int64_t ReadDiskBlock(int64_t count);
    void FreeDiskMemory();

    static int CheckChunkID(const char* a, const char* b);
    static int PVertC(char* text);  // length-prefixed -> zero-terminated
    static int CVertP(char* text);  // zero-terminated (<= 255) -> length-prefixed

    // ---- writing (fx_soundfile_writer) ---------------------------------------
    // Creates or truncates path and writes an empty header of `type` for the
    // given sample format, rate and channel count; frames and position start
    // at 0 and isOpen is true until FinishWrite or Close. Refuses (-1) before
    // touching the path a type or format this class cannot write samples for,
    // a channel count the header cannot hold, a rate below 1, and paths that
    // are not regular files. Use: Create, WriteFloatBlock per block in order
    // (position stays equal to frames), FinishWrite.
    int Create(const char* path, SoundFourCC type, SoundFourCC format, int32_t rate, int32_t channelCount);
    // The sample format to write for a file type, bit width and sample kind;
    // 0 when the combination is not writable (e.g. 8-bit WAVE is unsigned,
    // float WAVE is not written).
    static SoundFourCC SampleFormatFor(SoundFourCC type, int bits, bool floatSamples);
    // Converts n frames of interleaved floats (clipped to the format's range)
    // and appends them at position; the header on disk is brought up to date.
    // Returns the frames written, or -1.
    int64_t WriteFloatBlock(int64_t n, const float* in);
    // Rewrites the header a last time, flushes and closes. 0 when every write
    // reached the file, else -1.
    int FinishWrite();

    int CreateHeader();
    int CreateWaveHeader();
    int CreateAIFFHeader();
    int CreateAIFCHeader();
    int CreateSunHeader();
    int CreateSDIIHeader();
    int WriteHeader();
    int WriteWaveHeader();
    int WriteAIFFHeader();
    int WriteAIFCHeader();
    int WriteSunHeader();
    int WriteSDIIHeader();
    int64_t WriteDiskBlock(int64_t n);

    // ---- fields --------------------------------------------------------------
    bool isOpen = false;
    FILE* file = nullptr;
    int32_t hostBigEndian = 0;
    SoundFourCC fileType = kTypeNull;
    SoundFourCC sampleFormat = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int64_t dataOffset = 0;
    int64_t dataBytes = 0;
    int64_t frames = 0;
    int32_t channels = 0;
    int64_t position = 0;  // callers set it directly
    std::unique_ptr<unsigned char[]> byteBuffer, shortBuffer, wideBuffer;
    int64_t blockFrames = 0;

    const float scale8 = 1.0f / 128.0f;          // 2^-7
    const float scale16 = 1.0f / 32768.0f;       // 2^-15
    const float scale32 = 1.0f / 2147483648.0f;  // 2^-31

private:
    // Chunk walk of the RIFF and IFF formats from offset 12: handle(id, size,
    // offset) sees each chunk header and answers 1 to go on, 0 when done, -1 to
    // fail. Offsets are 64-bit and grow by at least 8 per step, so a hostile
    // size can neither wrap nor loop; a chunk header past the end of the file
    // fails the walk.
    template <class Handler>
    int walkChunks(bool bigEndian, Handler&& handle) {
        for (int64_t offset = 12;;) {
            unsigned char h[8];
            if (!readAt(offset, h, 8)) return -1;
            const uint32_t size = bigEndian
                ? (uint32_t(h[4]) << 24) | (uint32_t(h[5]) << 16) | (uint32_t(h[6]) << 8) | h[7]
                : (uint32_t(h[7]) << 24) | (uint32_t(h[6]) << 16) | (uint32_t(h[5]) << 8) | h[4];
            const int r = handle(h, size, offset);
            if (r <= 0) return r;
            offset += 8 + int64_t(size) + (size & 1);
        }
    }

    bool readAt(int64_t offset, void* dst, size_t bytes);
    bool writeAt(int64_t offset, const void* src, size_t bytes);
    int64_t fileLength();
    int writeFormSize(bool bigEndian);
    int rewriteIffHeader(bool aifc);
    int readIffHeader(bool aifc);
    unsigned char* blockBuffer();
    int openFile(const char* path, bool forWriting);

    int64_t fileBytes = 0;   // length of the file when it was opened for reading
    bool writing = false;    // the file was made by Create and is writable
    bool writeFailed = false;
};
