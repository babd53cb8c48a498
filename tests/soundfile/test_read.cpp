// Reading side: files made by sox and libsndfile must read exactly as
// libsndfile reads them; hostile headers are refused; block reads follow the
// zero-fill and position rules; opening never writes or blocks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "soundfile/soundfile.h"
#include "tests/soundfile/fixtures.h"
#include "tests/support/noise.h"
#include "tests/support/widefiles.h"

using namespace sftest;

namespace {

// Packs the four bytes of the code most significant first into a printable string, so a failed
// comparison shows letters instead of a number; for example, 0x41424344 gives "ABCD". Each char
// cast keeps only the low byte of its shifted value.
std::string fourcc(SoundFourCC c) {
    const char s[5] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c), 0};
    return s;
}

// Reads the whole file in blocks of `block` frames (a count that does not
// divide the file, so the last block is partial) and checks the zero fill.
std::vector<float> readAll(MRSoundFile& sf, int64_t block) {
    // The buffer holds one block of interleaved frames, so its length is block * channels floats.
    std::vector<float> all, buf(size_t(block * sf.channels));
    for (;;) {
        // The 7.0 sentinel marks every slot before the read, so any slot the reader leaves
        // untouched fails the zero-fill check below.
        std::fill(buf.begin(), buf.end(), 7.0f);
        const int64_t got = sf.ReadFloatBlock(block, buf.data());
        // `used` counts the floats the reader filled. When the end is reported (got <= 0), it is
        // 0, so the whole buffer must read as zero.
        const size_t used = got > 0 ? size_t(got * sf.channels) : 0;
        // Stops at the first bad slot so that a block with a missing fill reports once, not
        // thousands of times.
        for (size_t i = used; i < buf.size(); ++i) {
            EXPECT_EQ(buf[i], 0.0f) << "tail of a block is not zero-filled at " << i;
            if (buf[i] != 0.0f) break;
        }
        // The loop ends only after the end block's zero fill has been checked. With 2205 frames
        // and blocks of 1000, the reads return 1000, 1000, 205 and then the end.
        if (got <= 0) break;
        // Only the filled part of each block is kept, so the result has frames * channels floats
        // and can be compared with libsndfile's reading.
        all.insert(all.end(), buf.begin(), buf.begin() + long(used));
    }
    return all;
}

// Same values, bit for bit (covers -0.0 and every rounding of the conversion).
void expectSameBits(const std::vector<float>& got, const std::vector<float>& want) {
    // A size mismatch ends this helper at once, because the element loop would index past the
    // shorter vector.
    ASSERT_EQ(got.size(), want.size());
    size_t mismatches = 0;
    // Reporting stops after five mismatches to keep the log readable when a whole format is wrong.
    for (size_t i = 0; i < got.size() && mismatches < 5; ++i) {
        // Comparing the raw four bytes tells -0.0 from 0.0, which operator== would treat as equal.
        if (std::memcmp(&got[i], &want[i], 4) != 0) {
            ADD_FAILURE() << "sample " << i << ": read " << got[i] << ", libsndfile " << want[i];
            ++mismatches;
        }
    }
}

// ---- formats against libsndfile --------------------------------------------------

enum class Maker { Sox, SndInt, SndFloat };
// Byte patches for kinds that no tool writes. The reference stays the
// unpatched file, whose sample bytes are the same.
enum class Patch { None, In08, In16, In24, In32, NoFVER, DataFirst };

// One row of the format table: how the source file is made, the name the reader sees, an optional
// byte patch, and the type, sample format and width the reader must report.
struct FormatCase {
    const char* name;
    const char* file;  // name the reader sees (its extension picks the readers)
    Maker maker;
    // Argument string passed to sox for Maker::Sox rows; null for the libsndfile rows.
    const char* soxArgs;
    // libsndfile major|subtype format for the Snd makers; 0 where sox makes the file.
    int sfFormat;
    // Channel count the file is written with; the reader's count is checked against libsndfile's.
    int channels;
    // Patch applied to a copy before MRSoundFile reads it; libsndfile always reads the unpatched
    // source.
    Patch patch;
    SoundFourCC type, format;
    // Bit width the reader must report, which for the patched AIFF-C rows comes from the
    // compression type.
    int bits;
};

// Sox rows synthesize 50 ms of white noise at 44.1 kHz; libsndfile rows write the deterministic
// samples below at 22050 or 48000 Hz. Mixed-case extensions such as "x.AIFF", "x.WAV" and "x.wave"
// also exercise the extension table.
const FormatCase kFormats[] = {
    {"sox_aiff_8", "x.aiff", Maker::Sox, "-t aiff -e signed-integer -b 8", 0, 2, Patch::None, kTypeAIFF, kFormatS8, 8},
    {"sox_aiff_16", "x.aiff", Maker::Sox, "-t aiff -e signed-integer -b 16", 0, 2, Patch::None, kTypeAIFF, kFormatS16, 16},
    {"sox_aiff_24", "x.aif", Maker::Sox, "-t aiff -e signed-integer -b 24", 0, 1, Patch::None, kTypeAIFF, kFormatS24, 24},
    {"sox_aiff_32", "x.AIFF", Maker::Sox, "-t aiff -e signed-integer -b 32", 0, 2, Patch::None, kTypeAIFF, kFormatS32, 32},
    {"sox_aifc_none_16", "x.aifc", Maker::Sox, "-t aifc -e signed-integer -b 16", 0, 2, Patch::None, kTypeAIFC, kFormatS16, 16},
    {"sox_aifc_none_24", "x.aifc", Maker::Sox, "-t aifc -e signed-integer -b 24", 0, 1, Patch::None, kTypeAIFC, kFormatS24, 24},
    {"sox_aifc_fl32", "x.aifc", Maker::Sox, "-t aifc -e floating-point -b 32", 0, 2, Patch::None, kTypeAIFC, kFormatF32, 32},
    {"sox_wav_u8", "x.wav", Maker::Sox, "-t wav -e unsigned-integer -b 8", 0, 2, Patch::None, kTypeWave, kFormatU8, 8},
    {"sox_wav_16", "x.wav", Maker::Sox, "-t wav -e signed-integer -b 16", 0, 2, Patch::None, kTypeWave, kFormatS16, 16},
    {"sox_wavpcm_24", "x.wav", Maker::Sox, "-t wavpcm -e signed-integer -b 24", 0, 2, Patch::None, kTypeWave, kFormatS24, 24},
    {"sox_wavpcm_32", "x.WAV", Maker::Sox, "-t wavpcm -e signed-integer -b 32", 0, 1, Patch::None, kTypeWave, kFormatS32, 32},
    {"sox_au_8", "x.au", Maker::Sox, "-t au -e signed-integer -b 8", 0, 2, Patch::None, kTypeSun, kFormatS8, 8},
    {"sox_au_16", "x.au", Maker::Sox, "-t au -e signed-integer -b 16", 0, 2, Patch::None, kTypeSun, kFormatS16, 16},
    {"sox_au_24", "x.au", Maker::Sox, "-t au -e signed-integer -b 24", 0, 1, Patch::None, kTypeSun, kFormatS24, 24},
    {"sox_au_32", "x.au", Maker::Sox, "-t au -e signed-integer -b 32", 0, 2, Patch::None, kTypeSun, kFormatS32, 32},
    {"sox_au_float", "x.au", Maker::Sox, "-t au -e floating-point -b 32", 0, 2, Patch::None, kTypeSun, kFormatF32, 32},
    {"snd_aiff_8", "x.aif", Maker::SndInt, nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2, Patch::None, kTypeAIFF, kFormatS8, 8},
    {"snd_aiff_16", "x.aif", Maker::SndInt, nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, Patch::None, kTypeAIFF, kFormatS16, 16},
    {"snd_aiff_24", "x.aif", Maker::SndInt, nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, Patch::None, kTypeAIFF, kFormatS24, 24},
    {"snd_aiff_32", "x.aif", Maker::SndInt, nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 2, Patch::None, kTypeAIFF, kFormatS32, 32},
    // libsndfile writes float AIFF as AIFF-C "FL32"; named .aiff it is read
    // by the AIFF-C reader after the AIFF reader refuses it.
    {"snd_aifc_FL32", "x.aiff", Maker::SndFloat, nullptr, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, Patch::None, kTypeAIFC, kFormatF32, 32},
    {"snd_wav_u8", "x.wav", Maker::SndInt, nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, Patch::None, kTypeWave, kFormatU8, 8},
    {"snd_wav_16", "x.wav", Maker::SndInt, nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Patch::None, kTypeWave, kFormatS16, 16},
    {"snd_wav_24", "x.wave", Maker::SndInt, nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, Patch::None, kTypeWave, kFormatS24, 24},
    {"snd_wav_32", "x.wav", Maker::SndInt, nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, Patch::None, kTypeWave, kFormatS32, 32},
    {"snd_au_8", "x.snd", Maker::SndInt, nullptr, SF_FORMAT_AU | SF_FORMAT_PCM_S8, 1, Patch::None, kTypeSun, kFormatS8, 8},
    {"snd_au_16", "x.snd", Maker::SndInt, nullptr, SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, Patch::None, kTypeSun, kFormatS16, 16},
    {"snd_au_24", "x.snd", Maker::SndInt, nullptr, SF_FORMAT_AU | SF_FORMAT_PCM_24, 2, Patch::None, kTypeSun, kFormatS24, 24},
    {"snd_au_32", "x.snd", Maker::SndInt, nullptr, SF_FORMAT_AU | SF_FORMAT_PCM_32, 2, Patch::None, kTypeSun, kFormatS32, 32},
    {"snd_au_float", "x.snd", Maker::SndFloat, nullptr, SF_FORMAT_AU | SF_FORMAT_FLOAT, 2, Patch::None, kTypeSun, kFormatF32, 32},
    {"patched_aifc_in08", "x.aifc", Maker::Sox, "-t aifc -e signed-integer -b 8", 0, 2, Patch::In08, kTypeAIFC, kFormatS8, 8},
    {"patched_aifc_in16", "x.aifc", Maker::Sox, "-t aifc -e signed-integer -b 16", 0, 2, Patch::In16, kTypeAIFC, kFormatS16, 16},
    {"patched_aifc_in24", "x.aifc", Maker::Sox, "-t aifc -e signed-integer -b 24", 0, 1, Patch::In24, kTypeAIFC, kFormatS24, 24},
    {"patched_aifc_in32", "x.aifc", Maker::Sox, "-t aifc -e signed-integer -b 32", 0, 2, Patch::In32, kTypeAIFC, kFormatS32, 32},
    {"patched_aifc_no_fver", "x.aifc", Maker::Sox, "-t aifc -e signed-integer -b 16", 0, 2, Patch::NoFVER, kTypeAIFC, kFormatS16, 16},
    {"patched_wav_data_before_fmt", "x.wav", Maker::Sox, "-t wavpcm -e signed-integer -b 16", 0, 2, Patch::DataFirst, kTypeWave, kFormatS16, 16},
};

// Deterministic full-range integers, led by the extremes.
std::vector<int> intSamples(size_t count) {
    // The extreme values come first so that they land in every file; resize then trims the noise
    // to exactly count values.
    std::vector<int> v = {INT32_MAX, INT32_MIN, 0, -1, 1, 0x00800000, -0x00800000, 0x7FFFFF00, 0x40000000};
    // Each 32-bit noise word is reinterpreted as a signed sample, covering the full int range.
    for (uint32_t w : testsignals::noiseWords(count, 12345678)) v.push_back(int32_t(w));
    v.resize(count);
    return v;
}

// Float samples include values outside [-1, 1] (3.0), a tiny value (1e-30) and -0.0, so the float
// path must pass through exactly what libsndfile reads.
std::vector<float> floatSamples(size_t count) {
    std::vector<float> v = {1.0f, -1.0f, 0.0f, -0.0f, 0.5f, 1e-30f, -0.999f, 3.0f};
    const std::vector<float> noise = testsignals::noise(count, 87654321);
    v.insert(v.end(), noise.begin(), noise.end());
    v.resize(count);
    return v;
}

// Rewrites the header bytes of a sox-made file in place into a kind that no tool writes, leaving
// the sample bytes unchanged.
void patch(Bytes& f, Patch p) {
    // COMM offsets are relative to the chunk start: 8-byte header, channels at +8, frames at +10,
    // sample size at +14, rate at +16 and compression type at +26. With COMM at 24 this puts the
    // type at 50, as in the aifcFile layout.
    auto setCompression = [&](const char* type) {
        const long comm = findChunk(f, "COMM");
        ASSERT_GE(comm, 0);
        std::memcpy(&f[size_t(comm) + 26], type, 4);
        // The sample-size field is not used for these types; make it useless.
        f[size_t(comm) + 14] = 0, f[size_t(comm) + 15] = 0;
    };
    switch (p) {
    case Patch::None: break;
    case Patch::In08: setCompression("in08"); break;
    case Patch::In16: setCompression("in16"); break;
    case Patch::In24: setCompression("in24"); break;
    case Patch::In32: setCompression("in32"); break;
    // FVER is 12 bytes, an 8-byte header plus the 4-byte version, so removing it shortens the file
    // by 12.
    case Patch::NoFVER: {
        const long fver = findChunk(f, "FVER");
        ASSERT_GE(fver, 0);
        f.erase(f.begin() + fver, f.begin() + fver + 12);
        // The FORM size excludes the 8 bytes of the FORM identifier and its size field.
        putBE32(f, 4, uint32_t(f.size() - 8));
        break;
    }
    // Moves the data chunk ahead of fmt, so a reader that walks the chunks must find fmt after the
    // data and still read the samples.
    case Patch::DataFirst: {
        const long fmt = findChunk(f, "fmt ");
        const long data = findChunk(f, "data");
        // The move assumes sox put fmt directly after the 12-byte RIFF header and data after it.
        ASSERT_EQ(fmt, 12);
        ASSERT_GT(data, fmt);
        // RIFF header, then data (to the end of the file), then the chunks
        // that came before it.
        Bytes out(f.begin(), f.begin() + 12);
        out.insert(out.end(), f.begin() + data, f.end());
        // An odd-length data chunk gets its pad byte so the chunks moved behind it start on an
        // even offset, as RIFF chunk walking expects.
        if (out.size() & 1) out.push_back(0);
        out.insert(out.end(), f.begin() + 12, f.begin() + data);
        // Rewrites the RIFF size, little-endian, as the total length minus the 8-byte RIFF header.
        putLE32(out, 4, uint32_t(out.size() - 8));
        f = out;
        break;
    }
    }
}

// Lets gtest print a failing parameter by its name instead of the struct's raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

// Makes a source file, takes libsndfile's reading of it as the reference, writes a patched copy
// under the case's name, and checks that MRSoundFile reports the same fields and the same sample
// bits.
TEST_P(FormatTable, ReadsAsLibsndfileDoes) {
    const FormatCase& c = GetParam();
    TempDir dir;
    // The "source_" prefix keeps the reference file apart from the reader's copy in the same
    // directory while keeping the extension.
    const std::string source = dir.path(std::string("source_") + c.file);
    // 2205 frames read in blocks of 1000 give two full blocks and one partial block of 205.
    const size_t frames = 2205;  // 50 ms at 44.1 kHz, not a multiple of the block
    switch (c.maker) {
    case Maker::Sox:
        if (!haveSox()) GTEST_SKIP() << "sox not installed";
        // `-n` gives sox a null input; the frame count sox produces is taken from libsndfile, not
        // assumed.
        ASSERT_TRUE(runSox("-n -r 44100 -c " + std::to_string(c.channels) + " " + c.soxArgs + " " + source +
                           " synth 0.05 whitenoise"));
        break;
    case Maker::SndInt:
        // The libsndfile makers write frames * channels interleaved samples, so each file holds
        // exactly 2205 frames whatever its rate.
        ASSERT_TRUE(sndWriteInt(source, c.sfFormat, c.channels, 22050, intSamples(frames * size_t(c.channels))));
        break;
    case Maker::SndFloat:
        ASSERT_TRUE(sndWriteFloat(source, c.sfFormat, c.channels, 48000, floatSamples(frames * size_t(c.channels))));
        break;
    }
    SF_INFO info;
    std::vector<float> want;
    // The reference is read before patching; the patch touches only header bytes, so these samples
    // remain the expected values.
    ASSERT_TRUE(sndRead(source, &info, &want)) << "libsndfile cannot read " << source;

    const std::string path = dir.path(c.file);
    Bytes bytes = readFile(source);
    patch(bytes, c.patch);
    writeFile(path, bytes);

    MRSoundFile sf;
    // Open returns 0 on success and -1 on refusal throughout this suite.
    ASSERT_EQ(sf.Open(path.c_str()), 0);
    EXPECT_TRUE(sf.isOpen);
    // Four-character codes are compared as strings so a mismatch prints readable identifiers.
    EXPECT_EQ(fourcc(sf.fileType), fourcc(c.type));
    EXPECT_EQ(fourcc(sf.sampleFormat), fourcc(c.format));
    EXPECT_EQ(sf.bitsPerSample, c.bits);
    EXPECT_EQ(sf.channels, info.channels);
    EXPECT_EQ(sf.sampleRate, info.samplerate);
    EXPECT_EQ(sf.frames, info.frames);
    // Reading starts at the frame in `position`, set explicitly here after Open.
    sf.position = 0;
    expectSameBits(readAll(sf, 1000), want);
    // After the end is reported, position must stand at the frame count, which shows it advanced
    // by exactly the frames returned.
    EXPECT_EQ(sf.position, sf.frames);
    sf.Close();
    EXPECT_FALSE(sf.isOpen);
}

// Case names become the test names, so each must consist of letters, digits and underscores, as
// every row's name does.
INSTANTIATE_TEST_SUITE_P(SoundFile, FormatTable, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- extension and fallback order ------------------------------------------------

TEST(SoundFileExtension, TableIsCaseSensitiveAndTakesOnlyTheFileName) {
    // Extensions match only in all-lower or all-upper case ("wave" and "WAVE" are treated
    // differently). The extension is taken from the last path component ("a.wav/loop" has none,
    // "dir/.wav" counts). ".au" and ".snd" have no table entry, so they map to the null type.
    const struct {
        const char* path;
        SoundFourCC type;
    } cases[] = {
        {"loop.wav", kTypeWave},   {"loop.WAV", kTypeWave},   {"loop.wave", kTypeWave},
        {"beat.WAVE", kTypeNull},  {"loop.Wav", kTypeNull},   {"loop.aif", kTypeAIFF},
        {"loop.AIF", kTypeAIFF},   {"loop.aiff", kTypeAIFF},  {"loop.AIFF", kTypeAIFF},
        {"loop.aifc", kTypeAIFC},  {"loop.AIFC", kTypeAIFC},  {"x.sd2", kTypeSDII},
        {"x.sd2f", kTypeSDII},     {"x.SD2", kTypeSDII},      {"x.SD2F", kTypeSDII},
        {"x.au", kTypeNull},       {"x.snd", kTypeNull},      {"x.aiffx", kTypeNull},
        {"x.", kTypeNull},         {"noext", kTypeNull},      {"/Volumes/take.2/loop", kTypeNull},
        {"a.b/c.aif", kTypeAIFF},  {"a.wav/loop", kTypeNull}, {"dir/.wav", kTypeWave},
        {"x.tar.wav", kTypeWave},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fourcc(MRSoundFile::FileTypeForPath(c.path)), fourcc(c.type)) << c.path;
}

// Writes each kind of file under a name whose extension may point to another reader, and checks
// which reader, if any, accepts it.
TEST(SoundFileExtension, FallbackOrderReadsOrRefuses) {
    TempDir dir;
    // Eight bytes of 16-bit mono PCM make 4 frames, which is why each successful open below must
    // report 4 frames.
    const Bytes pcm = {0, 0, 1, 0, 2, 0, 3, 0};
    const Bytes wave = waveFile(1, 1, 44100, 16, pcm);
    const Bytes aiff = aiffFile(1, 4, 16, pcm);
    const Bytes aifc = aifcFile("NONE", 1, 4, 16, pcm);
    // Sun encoding 3 is read as 16-bit signed, as the header cases below also show.
    const Bytes sun = sunFile(3, 8000, 1, pcm);
    // The "take.2" directory gives a path whose only dot lies in a directory name.
    std::filesystem::create_directories(dir.path("take.2"));
    const struct {
        const char* name;
        const Bytes* bytes;
        int result;
        SoundFourCC type;
    } cases[] = {
        {"beat.WAVE", &wave, 0, kTypeWave},    // unknown extension: every reader in turn
        {"loop.aif", &aifc, 0, kTypeAIFC},     // AIFF reader refuses, AIFF-C reads it
        {"loop.aifc", &aiff, 0, kTypeAIFF},    // and the other way round
        {"loop.wav", &aiff, -1, 0},            // .wav runs the WAVE reader only
        {"loop.aiff", &wave, -1, 0},
        {"take.2/loop", &aiff, 0, kTypeAIFF},  // the dot of a directory is no extension
        {"sun.au", &sun, 0, kTypeSun},
        {"sun.snd", &sun, 0, kTypeSun},
        {"sun.wav", &sun, -1, 0},
        {"loop.sd2", &wave, -1, 0},            // Sound Designer II is never read
    };
    for (const auto& c : cases) {
        const std::string path = dir.path(c.name);
        writeFile(path, *c.bytes);
        MRSoundFile sf;
        EXPECT_EQ(sf.Open(path.c_str()), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(fourcc(sf.fileType), fourcc(c.type)) << c.name;
            EXPECT_EQ(sf.frames, 4) << c.name;
        } else {
            // A refused Open must leave no file handle behind.
            EXPECT_FALSE(sf.isOpen) << c.name;
            EXPECT_EQ(sf.file, nullptr) << c.name;
        }
    }
}

// ---- opening: read-only, never creating, never blocking --------------------------

TEST(SoundFileOpen, MissingPathIsRefusedAndNotCreated) {
    // A missing path is refused, and the check after Open shows the attempt did not create it.
    TempDir dir;
    const std::string path = dir.path("missing.wav");
    MRSoundFile sf;
    EXPECT_EQ(sf.Open(path.c_str()), -1);
    EXPECT_FALSE(fileExists(path));
    EXPECT_EQ(sf.file, nullptr);
    // Both an empty path and a null pointer are refused without a crash.
    EXPECT_EQ(sf.Open(""), -1);
    EXPECT_EQ(sf.Open(nullptr), -1);
}

TEST(SoundFileOpen, ReadOnlyFileOpensWithReadAccessOnly) {
    TempDir dir;
    const std::string path = dir.path("ro.wav");
    // Forty bytes are 10 stereo 16-bit frames, the count read back below.
    const Bytes wave = waveFile(1, 2, 44100, 16, Bytes(40, 0x11));
    writeFile(path, wave);
    // The file is 0444 and its directory 0555, so for a non-root user any write or create fails.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.dir().c_str(), 0555), 0);
    MRSoundFile sf;
    ASSERT_EQ(sf.Open(path.c_str()), 0);
    ASSERT_NE(sf.file, nullptr);
    // Root ignores permission bits, so check the access mode itself.
    EXPECT_EQ(::fcntl(::fileno(sf.file), F_GETFL) & O_ACCMODE, O_RDONLY);
    std::vector<float> out(20);
    sf.position = 0;
    // Ten stereo frames fill exactly the 20 floats of `out`.
    EXPECT_EQ(sf.ReadFloatBlock(10, out.data()), 10);
    sf.Close();
    // The bytes must be unchanged after Close, which shows that opening and reading never wrote to
    // the file.
    EXPECT_EQ(readFile(path), wave);
}

// A FIFO, a directory and a character device are each refused. If Open blocked on the FIFO while
// waiting for a writer, this test would hang instead of passing.
TEST(SoundFileOpen, NonRegularPathsAreRefusedWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir.path("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    MRSoundFile sf;
    EXPECT_EQ(sf.Open(fifo.c_str()), -1);  // would block for a writer if opened plainly
    EXPECT_EQ(sf.Open(dir.dir().c_str()), -1);
    EXPECT_EQ(sf.Open("/dev/null"), -1);
    EXPECT_FALSE(sf.isOpen);
    EXPECT_EQ(sf.file, nullptr);
}

// ---- hostile headers ---------------------------------------------------------------

struct HostileCase {
    // Case name shown by SCOPED_TRACE.
    const char* name;
    // File name, whose extension chooses which readers are tried.
    const char* file;
    // Builds the hostile bytes when the case runs, so each case starts from a fresh well-formed
    // file.
    std::function<Bytes()> make;
};

// Inserts a chunk whose header claims `size` bytes but holds only 8. At offset p, a size of
// 0xFFFFFFF8 puts the next chunk at p + 8 + 0xFFFFFFF8, which wraps to p in 32 bits; 0xFFFFFFFF is
// odd, so its pad byte makes size + 1 wrap to 0. The chunk `before` must exist in f.
Bytes withChunkBefore(Bytes f, const char* before, const char* id, uint32_t size, bool little) {
    const long at = findChunk(f, before);
    Builder c;
    c.id(id);
    if (little) c.le32(size);
    else c.be32(size);
    c.fill(8);
    f.insert(f.begin() + at, c.b.begin(), c.b.end());
    return f;
}

// Overwrites bytes starting at `at`; the range must lie inside f.
Bytes setByte(Bytes f, size_t at, std::initializer_list<uint8_t> v) {
    std::copy(v.begin(), v.end(), f.begin() + long(at));
    return f;
}

// 400 bytes are 100 stereo 16-bit frames, matching the 100 frames declared by the AIFF and AIFF-C
// bases.
const Bytes kPcm16 = Bytes(400, 0x21);

// Each case starts from one well-formed file and breaks a single field, so the refusal can only
// come from that field.
std::vector<HostileCase> hostileCases() {
    auto wave = [] { return waveFile(1, 2, 44100, 16, kPcm16); };
    auto aiff = [] { return aiffFile(2, 100, 16, kPcm16); };
    // Returns a generator for an AIFF-C file with the given compression type and otherwise valid
    // fields.
    auto aifc = [](const char* comp) { return [comp] { return aifcFile(comp, 2, 100, 16, kPcm16); }; };
    auto sun = [](uint32_t enc, uint32_t ch, uint32_t offset, uint32_t rate) {
        return [=] { return sunFile(enc, rate, ch, kPcm16, offset); };
    };
    // Offsets in waveFile: fmt at 12 (tag 20, channels 22, rate 24, bits 34),
    // data at 36. aiffFile: COMM at 12 (channels 20, frames 22, size 26, rate
    // 28), SSND at 38 (offset field 46). aifcFile: FVER at 12 (version 20),
    // COMM at 24 (channels 32, rate 40, compression 50), SSND at 56.
    return {
        {"empty", "e.wav", [] { return Bytes{}; }},
        {"riff_header_only", "h.wav", [] { return Builder().id("RIFF").le32(4).id("WAVE").b; }},
        {"wave_ends_before_data", "t.wav", [=] { Bytes f = wave(); f.resize(36); return f; }},
        {"wave_data_header_cut", "t.wav", [=] { Bytes f = wave(); f.resize(40); return f; }},
        {"wave_chunk_size_wraps", "w.wav", [=] { return withChunkBefore(wave(), "data", "junk", 0xFFFFFFF8u, true); }},
        {"wave_chunk_pad_overflows", "w.wav", [=] { return withChunkBefore(wave(), "data", "junk", 0xFFFFFFFFu, true); }},
        {"wave_chunk_before_fmt_wraps", "w.wav", [=] { return withChunkBefore(wave(), "fmt ", "LIST", 0xFFFFFFF8u, true); }},
        // A 14-byte fmt (no sample width) followed by a chunk whose identifier
        // starts 16, 0: a walk without the size check would read that as a
        // width of 16 and accept the file.
        {"wave_fmt_smaller_than_fields", "f.wav", [] {
             // Assembled by hand because the fmt chunk must be shorter than the builders make it.
             Builder b;
             // The RIFF size 4 + 22 + 8 + 8 + 400 counts "WAVE", the 14-byte fmt with its header,
             // the 8-byte fake chunk, the data header and the 400 data bytes.
             b.id("RIFF").le32(4 + 22 + 8 + 8 + 400).id("WAVE");
             // Fields: tag 1, 2 channels, 44100 Hz, byte rate 176400 (44100 * 2 channels * 2
             // bytes), block align 4, and no bits field.
             b.id("fmt ").le32(14).le16(1).le16(2).le32(44100).le32(176400).le16(4);
             // Bytes 16, 0 sit exactly where a 16-byte fmt would keep its bit width; the chunk's
             // size is 0.
             b.raw({16, 0, 'x', 'x'}).le32(0);
             b.id("data").le32(400).fill(400, 0x21);
             return b.b;
         }},
        {"wave_zero_channels", "c.wav", [=] { return setByte(wave(), 22, {0, 0}); }},
        {"wave_negative_channels", "c.wav", [=] { return setByte(wave(), 22, {0xFF, 0xFF}); }},
        {"wave_12_bit", "b.wav", [=] { return setByte(wave(), 34, {12, 0}); }},
        {"wave_float_tag", "t.wav", [=] { return setByte(wave(), 20, {3, 0}); }},
        {"wave_mulaw_tag", "t.wav", [=] { return setByte(wave(), 20, {0x01, 0x01}); }},
        {"wave_adpcm_tag", "t.wav", [=] { return setByte(wave(), 20, {2, 0}); }},
        {"wave_extensible_tag", "t.wav", [=] { return setByte(wave(), 20, {0xFE, 0xFF}); }},
        {"wave_data_past_eof", "d.wav", [=] { Bytes f = wave(); putLE32(f, 40, 401); return f; }},
        {"wave_data_size_max", "d.wav", [=] { Bytes f = wave(); putLE32(f, 40, 0xFFFFFFFFu); return f; }},
        {"wave_rate_beyond_int", "r.wav", [=] { Bytes f = wave(); putLE32(f, 24, 0x80000000u); return f; }},
        {"aiff_comm_smaller_than_fields", "c.aiff", [=] { Bytes f = aiff(); putBE32(f, 16, 10); return f; }},
        {"aiff_rate_exponent_7fff", "r.aiff", [=] { return setByte(aiff(), 28, {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}); }},
        {"aiff_rate_nan", "r.aiff", [=] { return setByte(aiff(), 28, {0xFF, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 1}); }},
        {"aiff_rate_2_pow_40", "r.aiff", [=] { return setByte(aiff(), 28, {0x40, 0x27, 0x80, 0, 0, 0, 0, 0, 0, 0}); }},
        {"aiff_rate_minus_2_pow_40", "r.aiff", [=] { return setByte(aiff(), 28, {0xC0, 0x27, 0x80, 0, 0, 0, 0, 0, 0, 0}); }},
        {"aiff_sample_size_12", "s.aiff", [=] { return setByte(aiff(), 26, {0, 12}); }},
        {"aiff_zero_channels", "c.aiff", [=] { return setByte(aiff(), 20, {0, 0}); }},
        {"aiff_negative_channels", "c.aiff", [=] { return setByte(aiff(), 20, {0x80, 0}); }},
        {"aiff_ssnd_offset_past_eof", "o.aiff", [=] { Bytes f = aiff(); putBE32(f, 46, 0xFFFFFFF0u); return f; }},
        // SSND declares only its offset field; the block-size field and the
        // data still follow, so only the size check refuses it.
        {"aiff_ssnd_smaller_than_fields", "o.aiff", [=] { Bytes f = aiff(); putBE32(f, 42, 4); return f; }},
        {"aiff_missing_ssnd", "m.aiff", [=] { Bytes f = aiff(); f.resize(38); return f; }},
        {"aiff_chunk_size_wraps", "w.aiff", [=] { return withChunkBefore(aiff(), "SSND", "ANNO", 0xFFFFFFF8u, false); }},
        {"aiff_chunk_pad_overflows", "w.aiff", [=] { return withChunkBefore(aiff(), "SSND", "ANNO", 0xFFFFFFFFu, false); }},
        {"aifc_bad_fver", "v.aifc", [] { return aifcFile("NONE", 2, 100, 16, kPcm16, true, 0xA2805141u); }},
        {"aifc_fver_smaller_than_field", "v.aifc", [] {
             // In the aifcFile layout FVER is at 12, so its size field is at 16.
             Bytes f = aifcFile("NONE", 2, 100, 16, kPcm16);
             putBE32(f, 16, 2);  // the version field lies past the chunk's size
             return f;
         }},
        {"aifc_comm_without_compression", "c.aifc", [] {
             // COMM starts at 24 here, so its size field is at 28.
             Bytes f = aifcFile("NONE", 2, 100, 16, kPcm16);
             putBE32(f, 28, 20);  // under 22: no compression type
             return f;
         }},
        {"aifc_ulaw", "u.aifc", aifc("ulaw")},
        {"aifc_alaw", "u.aifc", aifc("alaw")},
        {"aifc_ima4", "u.aifc", aifc("ima4")},
        {"aifc_adp4", "u.aifc", aifc("ADP4")},
        {"aifc_mac3", "u.aifc", aifc("MAC3")},
        {"aifc_sowt", "u.aifc", aifc("sowt")},
        {"aifc_none_sample_size_20", "u.aifc", [] { return aifcFile("NONE", 2, 100, 20, kPcm16); }},
        {"aifc_zero_channels", "u.aifc", [] { return aifcFile("in16", 0, 100, 16, kPcm16); }},
        {"sun_bad_magic", "x.au", [=] { return setByte(sun(3, 2, 24, 8000)(), 0, {'.', 's', 'n', 'e'}); }},
        {"sun_header_cut", "x.au", [=] { Bytes f = sun(3, 2, 24, 8000)(); f.resize(20); return f; }},
        {"sun_offset_inside_header", "x.au", sun(3, 2, 16, 8000)},
        {"sun_offset_past_eof", "x.au", sun(3, 2, 100000, 8000)},
        {"sun_offset_max", "x.au", sun(3, 2, 0xFFFFFFFFu, 8000)},
        {"sun_zero_channels", "x.au", sun(3, 0, 24, 8000)},
        {"sun_65536_channels", "x.au", sun(3, 65536, 24, 8000)},
        {"sun_channels_max", "x.au", sun(3, 0xFFFFFFFFu, 24, 8000)},
        {"sun_mulaw", "x.au", sun(1, 2, 24, 8000)},
        {"sun_alaw", "x.au", sun(27, 2, 24, 8000)},
        {"sun_double", "x.au", sun(7, 2, 24, 8000)},
        {"sun_rate_beyond_int", "x.au", sun(3, 2, 24, 0x80000000u)},
        {"noise", "noise", [] {
             // 256 bytes taken from the top byte of each noise word; the name has no extension, so
             // every reader is tried.
             Bytes f;
             for (uint32_t w : testsignals::noiseWords(256, 1)) f.push_back(uint8_t(w >> 24));
             return f;
         }},
    };
}

// A good file is opened first each time, so the hostile Open must also release it. Afterwards the
// object must be closed, with no handle and no readable block, and the same bytes must also be
// refused under a name without an extension.
TEST(SoundFileHostile, EveryBadHeaderIsRefusedAndNothingStaysOpen) {
    TempDir dir;
    const std::string good = dir.path("good.wav");
    writeFile(good, waveFile(1, 2, 44100, 16, kPcm16));
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        // Several cases share a file name; each case rewrites the file before opening it.
        const std::string path = dir.path(c.file);
        writeFile(path, c.make());
        MRSoundFile sf;
        // A file held from before must be released by the refused Open too.
        ASSERT_EQ(sf.Open(good.c_str()), 0);
        EXPECT_EQ(sf.Open(path.c_str()), -1);
        EXPECT_FALSE(sf.isOpen);
        EXPECT_EQ(sf.file, nullptr);
        // 64 floats are enough for 16 frames of the stereo file opened before.
        std::vector<float> out(64, 7.0f);
        sf.position = 0;
        EXPECT_EQ(sf.ReadFloatBlock(16, out.data()), -1);
        // And the NULL order (no extension) refuses it as well.
        const std::string bare = dir.path("bare");
        // A copy without an extension, which forces the order in which every reader is tried.
        writeFile(bare, readFile(path));
        EXPECT_EQ(sf.Open(bare.c_str()), -1);
    }
}

// ---- hand-made edge cases ----------------------------------------------------------

Bytes withOddChunkBeforeData(const Bytes& f) {
    // Inserts "junk" with size 3, its three bytes and one pad byte (12 bytes in all) before data,
    // then fixes the RIFF size. In waveFile data is at 36, so the data header moves to 48 and the
    // samples start at 56.
    const long at = findChunk(f, "data");
    Builder b;
    b.b.assign(f.begin(), f.begin() + at);
    b.id("junk").le32(3).raw({'a', 'b', 'c', 0});
    b.b.insert(b.b.end(), f.begin() + at, f.end());
    putLE32(b.b, 4, uint32_t(b.b.size() - 8));
    return b.b;
}

// Checks header fields, including the byte offset of the first sample and the data length the
// reader records. In aiffFile, COMM at 12 is 26 bytes long, so SSND is at 38 and its 16-byte
// header puts the samples at 54. Without FVER, the AIFF-C samples start at 60.
TEST(SoundFileHeaders, FieldsOfHandMadeHeaders) {
    TempDir dir;
    const struct {
        const char* name;
        Bytes bytes;
        SoundFourCC type, format;
        int32_t channels, rate;
        // Expected frame count, data offset and data byte count of each file.
        int64_t frames, dataOffset, dataBytes;
    } cases[] = {
        // 24 + 4 * 100 bytes, 2 channels, 16-bit: 100 frames.
        {"sun.au", sunFile(3, 8000, 2, Bytes(400, 0)), kTypeSun, kFormatS16, 2, 8000, 100, 24, 400},
        // A partial last frame is not counted.
        {"sun_odd.au", sunFile(5, 8000, 2, Bytes(403, 0)), kTypeSun, kFormatS32, 2, 8000, 50, 24, 403},
        // Data may start exactly at the end of the file: no frames.
        {"sun_empty.au", sunFile(2, 8000, 1, Bytes()), kTypeSun, kFormatS8, 1, 8000, 0, 24, 0},
        {"rate.aiff", aiffFile(2, 100, 16, Bytes(400, 0)), kTypeAIFF, kFormatS16, 2, 44100, 100, 54, 400},
        {"nofver.aifc", aifcFile("in24", 1, 10, 0, Bytes(30, 0), false), kTypeAIFC, kFormatS24, 1, 44100, 10, 60, 30},
        // The frame count of COMM is kept even where the data is shorter.
        {"long.aiff", aiffFile(1, 0xFFFFFFFFu, 8, Bytes(10, 0)), kTypeAIFF, kFormatS8, 1, 44100, 0xFFFFFFFFll, 54, 0xFFFFFFFFll},
        {"odd.wav", waveFile(1, 1, 8000, 8, Bytes(7, 0x80)), kTypeWave, kFormatU8, 1, 8000, 7, 44, 7},
        // A 3-byte chunk before the data is followed by its pad byte.
        {"padded.wav", withOddChunkBeforeData(waveFile(1, 2, 44100, 16, Bytes(400, 0))), kTypeWave, kFormatS16, 2,
         44100, 100, 56, 400},
    };
    // Each file is written and opened on its own, and every field is compared with the row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(c.name);
        writeFile(path, c.bytes);
        MRSoundFile sf;
        ASSERT_EQ(sf.Open(path.c_str()), 0);
        EXPECT_EQ(fourcc(sf.fileType), fourcc(c.type));
        EXPECT_EQ(fourcc(sf.sampleFormat), fourcc(c.format));
        EXPECT_EQ(sf.channels, c.channels);
        EXPECT_EQ(sf.sampleRate, c.rate);
        EXPECT_EQ(sf.frames, c.frames);
        EXPECT_EQ(sf.dataOffset, c.dataOffset);
        EXPECT_EQ(sf.dataBytes, c.dataBytes);
    }
}

TEST(SoundFileSamples, ConversionOfSingleSamples) {
    // Integer samples are scaled by 2^(bits-1), and 8-bit WAVE is unsigned: 255 gives (255 - 128)
    // / 128 = 0.9921875. In s32.au, 0x7FFFFFFF / 2^31 rounds to 1.0f in float. Float files are
    // big-endian IEEE: 0x3F800000 is 1.0 and 0xC0400000 is -3.0.
    TempDir dir;
    const struct {
        const char* name;
        Bytes bytes;
        std::vector<float> want;
    } cases[] = {
        {"u8.wav", waveFile(1, 1, 8000, 8, {0, 128, 255, 1}), {-1.0f, 0.0f, 0.9921875f, -0.9921875f}},
        {"s16.wav", waveFile(1, 1, 8000, 16, {0x00, 0x80, 0xFF, 0x7F}), {-1.0f, 32767.0f / 32768.0f}},
        {"s24.wav", waveFile(1, 1, 8000, 24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}), {-1.0f, 8388607.0f / 8388608.0f}},
        {"s32.wav", waveFile(1, 1, 8000, 32, {0, 0, 0, 0x80, 0, 0, 0, 0x40}), {-1.0f, 0.5f}},
        {"s8.aiff", aiffFile(1, 3, 8, {0x80, 0x7F, 0x01}), {-1.0f, 0.9921875f, 0.0078125f}},
        {"s16.aiff", aiffFile(1, 2, 16, {0x80, 0x00, 0x00, 0x01}), {-1.0f, 1.0f / 32768.0f}},
        {"s24.aiff", aiffFile(1, 2, 24, {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00}), {8388607.0f / 8388608.0f, -1.0f}},
        {"s32.au", sunFile(5, 8000, 1, {0x80, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}), {-1.0f, 1.0f}},
        {"f32.au", sunFile(6, 8000, 1, {0x3F, 0x80, 0, 0, 0xC0, 0x40, 0, 0}), {1.0f, -3.0f}},
        {"f32.aifc", aifcFile("fl32", 1, 2, 32, {0xBF, 0x00, 0, 0, 0x00, 0, 0, 0}), {-0.5f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(c.name);
        writeFile(path, c.bytes);
        MRSoundFile sf;
        ASSERT_EQ(sf.Open(path.c_str()), 0);
        sf.position = 0;
        // Eight mono frames are asked for; each file holds fewer, so the return is the frames held
        // and the rest must be zero.
        std::vector<float> out(8, 7.0f);
        ASSERT_EQ(sf.ReadFloatBlock(8, out.data()), int64_t(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out[i], c.want[i]) << i;
        for (size_t i = c.want.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0.0f) << i;
    }
}

// ---- blocks and position -------------------------------------------------------------

class SoundFileBlocks : public ::testing::Test {
protected:
    // Stereo 16-bit WAVE of 10000 frames; sample k holds k mod 32768.
    void SetUp() override {
        // 20000 samples make 10000 stereo frames. The low byte is k and the high byte is k >> 8
        // masked to 7 bits, so every sample is positive and, since k < 32768, equals k.
        Bytes pcm;
        for (int k = 0; k < 20000; ++k) pcm.push_back(uint8_t(k)), pcm.push_back(uint8_t((k >> 8) & 0x7F));
        path = dir.path("blocks.wav");
        writeFile(path, waveFile(1, 2, 44100, 16, pcm));
        ASSERT_EQ(sf.Open(path.c_str()), 0);
        sf.position = 0;
    }
    // Expected float for interleaved sample index k.
    static float value(int64_t k) { return float(k % 32768) / 32768.0f; }

    TempDir dir;
    std::string path;
    MRSoundFile sf;
    // One block of 8192 stereo frames, prefilled with the sentinel.
    std::vector<float> out = std::vector<float>(2 * 8192, 7.0f);
};

// 10000 frames in blocks of 8192: 8192 frames, then 1808 frames ending at sample 2 * 10000 - 1 =
// 19999 at out[3615], then -1 with the buffer all zero and position left at 10000.
TEST_F(SoundFileBlocks, LastBlockIsZeroFilledThenEndIsReported) {
    ASSERT_EQ(sf.frames, 10000);
    EXPECT_EQ(sf.ReadFloatBlock(8192, out.data()), 8192);
    EXPECT_EQ(out[0], value(0));
    EXPECT_EQ(out[16383], value(16383));
    std::fill(out.begin(), out.end(), 7.0f);
    EXPECT_EQ(sf.ReadFloatBlock(8192, out.data()), 1808);
    EXPECT_EQ(out[0], value(16384));
    EXPECT_EQ(out[3615], value(19999));
    for (size_t i = 3616; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    std::fill(out.begin(), out.end(), 7.0f);
    EXPECT_EQ(sf.ReadFloatBlock(8192, out.data()), -1);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(sf.position, 10000);
}

// Positions at or past the end, negative, and the int64 extremes each read nothing, leave position
// unchanged and zero the buffer.
TEST_F(SoundFileBlocks, PositionOutsideTheFileReadsNothing) {
    for (int64_t p : {int64_t(10000), int64_t(20000), int64_t(-1), std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max()}) {
        sf.position = p;
        std::fill(out.begin(), out.end(), 7.0f);
        EXPECT_EQ(sf.ReadFloatBlock(8192, out.data()), -1) << p;
        EXPECT_EQ(sf.position, p);
        for (float v : out) ASSERT_EQ(v, 0.0f);
    }
}

// Reading 4096 frames from frame 5000 covers frames 5000 to 9095, so out[8191] is sample 2 * 9095
// + 1. The next read starts at 9096 and gets 904 frames. blockFrames follows the requested block
// size each time.
TEST_F(SoundFileBlocks, ChangingTheBlockSizeRemakesTheBuffer) {
    sf.position = 5000;
    EXPECT_EQ(sf.ReadFloatBlock(4096, out.data()), 4096);
    EXPECT_EQ(sf.blockFrames, 4096);
    EXPECT_EQ(out[8191], value(2 * 9095 + 1));
    EXPECT_EQ(sf.ReadFloatBlock(8192, out.data()), 10000 - 9096);
    EXPECT_EQ(sf.blockFrames, 8192);
    EXPECT_EQ(out[0], value(2 * 9096));
    EXPECT_EQ(out[2 * 904 - 1], value(19999));
}

TEST_F(SoundFileBlocks, RefusesBlocksBeyondThirtyTwoBitCountsAndClosedFiles) {
    // 2^28 stereo frames of 4 bytes reach 2^31: refused before the output is
    // touched (the array is far smaller; the sanitizer build sees any write).
    std::vector<float> small(16, 7.0f);
    EXPECT_EQ(sf.ReadFloatBlock(int64_t(1) << 28, small.data()), -1);
    // The largest count, zero, a negative count and a null output are refused as well.
    EXPECT_EQ(sf.ReadFloatBlock(std::numeric_limits<int64_t>::max(), small.data()), -1);
    EXPECT_EQ(sf.ReadFloatBlock(0, small.data()), -1);
    EXPECT_EQ(sf.ReadFloatBlock(-5, small.data()), -1);
    // The first float still holds the sentinel, so the refusals wrote nothing.
    EXPECT_EQ(small[0], 7.0f);
    EXPECT_EQ(sf.ReadFloatBlock(8, nullptr), -1);

    // After Close, a read returns -1, and every one of the 16 floats must be zero.
    sf.Close();
    sf.position = 0;
    EXPECT_EQ(sf.ReadFloatBlock(8, small.data()), -1);
    for (float v : small) EXPECT_EQ(v, 0.0f);

    // A never-opened object refuses to read.
    MRSoundFile fresh;
    EXPECT_EQ(fresh.ReadFloatBlock(8, small.data()), -1);
}

// COMM declares 1000 frames but the data holds 20 bytes, 10 mono 16-bit frames. One read returns
// those 10 with the rest zero; the next reports the end.
TEST(SoundFileBlocksAIFF, FramesBeyondTheDataReadAsSilence) {
    TempDir dir;
    const std::string path = dir.path("short.aiff");
    writeFile(path, aiffFile(1, 1000, 16, Bytes(20, 0x40)));
    MRSoundFile sf;
    ASSERT_EQ(sf.Open(path.c_str()), 0);
    EXPECT_EQ(sf.frames, 1000);
    sf.position = 0;
    std::vector<float> out(256, 7.0f);
    EXPECT_EQ(sf.ReadFloatBlock(256, out.data()), 10);
    // Bytes 0x40, 0x40 big-endian are 16448, which is divided by 32768.
    EXPECT_EQ(out[9], float(0x4040) / 32768.0f);
    for (size_t i = 10; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
    std::fill(out.begin(), out.end(), 7.0f);
    EXPECT_EQ(sf.ReadFloatBlock(256, out.data()), -1);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

// Headers that declare huge channel counts over a few bytes are read, not
// refused (the channel counts are within what the formats allow): frames come
// from the data the file holds (WAVE, Sun) or from COMM (AIFF, whose missing
// frames read as silence). In blocks small enough for their channels, the
// first short block shows the end, and the content is the frames held.
TEST(SoundFileWideHeaders, HugeChannelCountsReadOnlyTheFramesHeld) {
    TempDir dir;
    for (const widefiles::WideFile& w : widefiles::make(dir.dir())) {
        SCOPED_TRACE(w.name);
        MRSoundFile sf;
        ASSERT_EQ(sf.Open(w.path.c_str()), 0);
        EXPECT_EQ(sf.channels, w.channels);
        EXPECT_EQ(sf.frames, w.declaredFrames);
        // SoundBlockFrames picks a frame count for this channel count; the next line checks that a
        // block stays within 65536 floats.
        const int64_t block = SoundBlockFrames(sf.channels, 8192);
        EXPECT_LE(block * sf.channels, 65536);
        std::vector<float> out(size_t(block * sf.channels), 7.0f);
        sf.position = 0;
        const int64_t got = sf.ReadFloatBlock(block, out.data());
        // With no frames held the first read reports the end; otherwise it returns the frames
        // held, capped at one block.
        EXPECT_EQ(got, w.heldFrames > 0 ? std::min(block, w.heldFrames) : -1);
        for (int64_t f = 0; f < block; ++f)
            for (int c = 0; c < sf.channels; ++c) {
                // Samples are 8-bit, so the expected value is aiffSample(f, c) / 128, and frames
                // past those held are zero.
                const float want = f < w.heldFrames ? float(widefiles::aiffSample(int(f), c)) / 128.0f : 0.0f;
                ASSERT_EQ(out[size_t(f * sf.channels + c)], want) << f << " " << c;
            }
        // Past the frames held: nothing, whether the header declares more or not.
        std::fill(out.begin(), out.end(), 7.0f);
        EXPECT_EQ(sf.ReadFloatBlock(block, out.data()), -1);
        for (float v : out) ASSERT_EQ(v, 0.0f);
        // The last frame the AIFF declares lies 2^47 bytes in: reading there
        // gives nothing and breaks nothing.
        sf.position = sf.frames - 1;
        EXPECT_EQ(sf.ReadFloatBlock(block, out.data()), -1);
    }
}

// ---- 80-bit rates --------------------------------------------------------------------

TEST(SoundFileExtended, EightyBitValues) {
    // The 80-bit layout is a sign bit, a 15-bit exponent biased by 16383, and a 64-bit mantissa
    // with an explicit integer bit. For 44100, the exponent 0x400E gives 2^15 and the mantissa
    // 0xAC44 << 48 scaled by 2^(15 - 63) gives 0xAC44, which is 44100.
    const struct {
        uint8_t bytes[10];
        double value;
    } cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 48000.0},
        {{0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}, 8000.0},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0xC0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}, -2.0},
        {{0x3F, 0xFE, 0xC0, 0, 0, 0, 0, 0, 0, 0}, 0.75},
        // The lower mantissa word counts too: 1 + 2^-52.
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0x08, 0x00}, 1.0 + 0x1p-52},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
    };
    // Each value is exact in a double, so exact equality is required.
    for (const auto& c : cases) EXPECT_EQ(ieee_80_to_double(c.bytes), c.value);
    // The largest exponent gets no special treatment, and stays defined.
    const uint8_t inf[10] = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::isinf(ieee_80_to_double(inf)));
}

}  // namespace

namespace {

TEST(SoundFileText, LengthPrefixedAndZeroTerminatedConvertBothWays) {
    // "\x05hello" is a length byte of 5 followed by the text; PVertC turns it into a
    // zero-terminated string in place, and CVertP restores the same six bytes.
    char text[300] = "\x05hello";
    EXPECT_EQ(MRSoundFile::PVertC(text), 0);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(MRSoundFile::CVertP(text), 0);
    EXPECT_EQ(std::string(text, 6), std::string("\x05hello", 6));
    // Longer texts keep their first 255 characters and never overrun.
    std::string longText(290, 'x');
    std::memcpy(text, longText.c_str(), longText.size() + 1);
    EXPECT_EQ(MRSoundFile::CVertP(text), 0);
    EXPECT_EQ(uint8_t(text[0]), 255);
    // CheckChunkID returns 0 when all four characters match and -1 when any differs.
    EXPECT_EQ(MRSoundFile::CheckChunkID("RIFF", "RIFF"), 0);
    EXPECT_EQ(MRSoundFile::CheckChunkID("RIFF", "RIFX"), -1);
}

}  // namespace
