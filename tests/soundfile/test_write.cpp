// Writing side: files written block by block must read back through
// libsndfile (and the reader) with the expected quantised values; headers hold
// the documented bytes; Create truncates and refuses what it cannot write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "soundfile/soundfile.h"
#include "tests/soundfile/fixtures.h"
#include "tests/support/noise.h"

using namespace sftest;

namespace {

// Pairs the writer's file type and sample format with the major type and subtype libsndfile must
// report for the result; the AIFC cases expect SF_FORMAT_AIFF as their major type.
struct WriteCase {
    const char* name;
    SoundFourCC type, format;
    int channels;
    int sfMajor, sfSubtype;
};

// Every 8- and 24-bit case is mono, so each frame has an odd byte count and the data length turns
// odd between blocks; the others use two channels.
const WriteCase kWrites[] = {
    {"wave_u8", kTypeWave, kFormatU8, 1, SF_FORMAT_WAV, SF_FORMAT_PCM_U8},
    {"wave_s16", kTypeWave, kFormatS16, 2, SF_FORMAT_WAV, SF_FORMAT_PCM_16},
    {"wave_s24", kTypeWave, kFormatS24, 1, SF_FORMAT_WAV, SF_FORMAT_PCM_24},
    {"wave_s32", kTypeWave, kFormatS32, 2, SF_FORMAT_WAV, SF_FORMAT_PCM_32},
    {"aiff_s8", kTypeAIFF, kFormatS8, 1, SF_FORMAT_AIFF, SF_FORMAT_PCM_S8},
    {"aiff_s16", kTypeAIFF, kFormatS16, 2, SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
    {"aiff_s24", kTypeAIFF, kFormatS24, 1, SF_FORMAT_AIFF, SF_FORMAT_PCM_24},
    {"aiff_s32", kTypeAIFF, kFormatS32, 2, SF_FORMAT_AIFF, SF_FORMAT_PCM_32},
    {"aifc_s8", kTypeAIFC, kFormatS8, 1, SF_FORMAT_AIFF, SF_FORMAT_PCM_S8},
    {"aifc_s16", kTypeAIFC, kFormatS16, 2, SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
    {"aifc_s24", kTypeAIFC, kFormatS24, 1, SF_FORMAT_AIFF, SF_FORMAT_PCM_24},
    {"aifc_s32", kTypeAIFC, kFormatS32, 2, SF_FORMAT_AIFF, SF_FORMAT_PCM_32},
    {"aifc_f32", kTypeAIFC, kFormatF32, 2, SF_FORMAT_AIFF, SF_FORMAT_FLOAT},
    {"sun_s8", kTypeSun, kFormatS8, 1, SF_FORMAT_AU, SF_FORMAT_PCM_S8},
    {"sun_s16", kTypeSun, kFormatS16, 2, SF_FORMAT_AU, SF_FORMAT_PCM_16},
    {"sun_s24", kTypeSun, kFormatS24, 1, SF_FORMAT_AU, SF_FORMAT_PCM_24},
    {"sun_s32", kTypeSun, kFormatS32, 2, SF_FORMAT_AU, SF_FORMAT_PCM_32},
    {"sun_f32", kTypeSun, kFormatF32, 1, SF_FORMAT_AU, SF_FORMAT_FLOAT},
};

// Out-of-range and awkward values first, then noise somewhat beyond -1..1.
std::vector<float> writeInput(size_t count) {
    // The fixed values go first so the edge cases always land at the start of the buffer; resize
    // at the end keeps them whenever count is at least 14, which holds for the 1333 and 2666
    // requested here.
    std::vector<float> v = {-1.0f, 1.0f, 1.5f, -1.5f, 0.0f, 0.5f, -0.5f, 1e-9f, -1e-9f,
                            0.99999f, -0.99999f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // Noise is scaled by 1.2 and appended after the fixed values; resize then cuts or pads the
    // vector to exactly count samples.
    for (float x : testsignals::noise(count, 4242)) v.push_back(x * 1.2f);
    v.resize(count);
    return v;
}

// What a sample should read back as: the product in double precision,
// truncated toward zero, saturated to the format's range (NaN gives 0);
// 24-bit keeps the upper 24 bits of the 32-bit value.
float expectedReadBack(float x, SoundFourCC format) {
    // Float samples must come back unchanged, NaN and infinities included, which is why the caller
    // checks NaN separately.
    if (format == kFormatF32) return x;
    // U8 and S8 share the 8-bit scale, and S24 is computed at 32 bits and then shifted down at the
    // end.
    const int bits = format == kFormatU8 || format == kFormatS8 ? 8 : format == kFormatS16 ? 16 : 32;
    const double full = std::ldexp(1.0, bits - 1);
    double p = double(x) * full;
    if (std::isnan(p)) p = 0;
    // Saturation is asymmetric: S16 with x = 1.0 gives 32768, clamped to 32767, which reads back
    // as 32767/32768, while x = -1.5 gives -49152, clamped to -32768, which reads back as exactly
    // -1. Infinities clamp the same way.
    p = std::fmin(std::fmax(std::trunc(p), -full), full - 1);
    int64_t q = int64_t(p);
    // For S24, x = 1.0 gives 2^31 - 1; shifting right by 8 gives 8388607, so the result is
    // 8388607/8388608.
    if (format == kFormatS24) return float(int32_t(q >> 8)) * (1.0f / 8388608.0f);
    return float(q) * float(1.0 / full);
}

// Makes failure messages show the case name instead of the struct's bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteTable : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTable, BlocksReadBackThroughLibsndfileAndTheReader) {
    const WriteCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.path(std::string(c.name) + ".out");
    // Block sizes chosen so that odd data lengths (and their pad byte) occur
    // between blocks and at the end for the 8- and 24-bit mono cases.
    const int64_t blocks[] = {1000, 1, 332};
    // The block sizes 1000 + 1 + 332 add up to this total. For the 8-bit mono case the data is
    // 1000 bytes (even), then 1001 (odd), then 1333 (odd at the end).
    const int64_t total = 1333;
    const std::vector<float> input = writeInput(size_t(total * c.channels));

    MRSoundFile w;
    // Create returns 0 on success and -1 on refusal.
    ASSERT_EQ(w.Create(path.c_str(), c.type, c.format, 22050, c.channels), 0);
    EXPECT_TRUE(w.isOpen);
    const float* in = input.data();
    for (int64_t n : blocks) {
        ASSERT_EQ(w.WriteFloatBlock(n, in), n);
        in += n * c.channels;
        // After each block the write position equals the frame count, so each block is appended at
        // the end of the file.
        EXPECT_EQ(w.position, w.frames);
    }
    // These are read while the file is still open, before FinishWrite, and are used afterwards to
    // predict the file size.
    const int64_t dataBytes = w.dataBytes, dataOffset = w.dataOffset;
    EXPECT_EQ(w.frames, total);
    ASSERT_EQ(w.FinishWrite(), 0);
    EXPECT_FALSE(w.isOpen);
    // Finishing twice, or writing after finishing, is refused with -1.
    EXPECT_EQ(w.FinishWrite(), -1);
    EXPECT_EQ(w.WriteFloatBlock(1, input.data()), -1);

    // Except for Sun, an odd data length is followed by one pad byte. For example, wave_s24 mono
    // has 1333 × 3 = 3999 data bytes, so the pad is 1.
    const int64_t pad = c.type != kTypeSun && (dataBytes & 1) ? 1 : 0;
    EXPECT_EQ(int64_t(readFile(path).size()), dataOffset + dataBytes + pad);

    SF_INFO info;
    std::vector<float> theirs;
    ASSERT_TRUE(sndRead(path, &info, &theirs));
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.sfMajor);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.sfSubtype);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.samplerate, 22050);
    // This is asserted rather than expected, so the loop never indexes past the end of theirs.
    ASSERT_EQ(info.frames, total);
    for (size_t i = 0; i < input.size(); ++i) {
        const float want = expectedReadBack(input[i], c.format);
        // A NaN is only expected for F32, because the integer formats turn NaN into 0.
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(theirs[i])) << i;
        } else {
            ASSERT_EQ(theirs[i], want) << "sample " << i << " written as " << input[i];
        }
    }

    MRSoundFile r;
    ASSERT_EQ(r.Open(path.c_str()), 0);
    EXPECT_EQ(r.fileType, c.type);
    EXPECT_EQ(r.sampleFormat, c.format);
    EXPECT_EQ(r.frames, total);
    EXPECT_EQ(r.sampleRate, 22050);
    // The read position is set explicitly before reading all frames back through the reader.
    r.position = 0;
    std::vector<float> ours(input.size());
    ASSERT_EQ(r.ReadFloatBlock(total, ours.data()), total);
    // The comparison is bitwise, so NaNs and signed zeros must match what libsndfile produced
    // exactly.
    EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), ours.size() * 4), 0);
}

// Each instance is named by its case name, so filters and reports use names like wave_s16.
INSTANTIATE_TEST_SUITE_P(SoundFile, WriteTable, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- header bytes ----------------------------------------------------------------

struct HeaderCase {
    const char* name;
    SoundFourCC type, format;
    int channels, rate;
    std::vector<float> input;  // one block
    // This is the expected file size after the single block, read before FinishWrite.
    int64_t length;
    // Each entry pairs an offset in the file with the bytes expected there; unlisted bytes are not
    // checked.
    std::vector<std::pair<size_t, Bytes>> bytes;
};

TEST(SoundFileWriterHeaders, HoldTheDocumentedBytes) {
    // The lengths follow from the input. aiff_stereo_16 has 2000 samples over 2 channels, so 1000
    // frames × 4 bytes = 4000 data bytes after the 54-byte header. wave_mono_24_odd has 3 × 3 = 9
    // data bytes after 44, plus a pad byte at 53, giving 54. sun_stereo_16 has 20 samples × 2
    // bytes = 40 after 24.
    const HeaderCase cases[] = {
        {"aiff_stereo_16", kTypeAIFF, kFormatS16, 2, 44100, std::vector<float>(2000, 0.0f), 54 + 4000,
         {{0, {'F', 'O', 'R', 'M', 0x00, 0x00, 0x0F, 0xCE, 'A', 'I', 'F', 'F'}},
          {12, {'C', 'O', 'M', 'M', 0, 0, 0, 18, 0, 2, 0x00, 0x00, 0x03, 0xE8, 0, 16}},
          {28, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
          {38, {'S', 'S', 'N', 'D', 0x00, 0x00, 0x0F, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0}}}},
        {"wave_mono_24_odd", kTypeWave, kFormatS24, 1, 8000, {0.0f, 0.0f, 0.0f}, 54,
         {{0, {'R', 'I', 'F', 'F', 46, 0, 0, 0, 'W', 'A', 'V', 'E'}},
          {12, {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0xC0, 0x5D, 0, 0, 3, 0, 24, 0}},
          {36, {'d', 'a', 't', 'a', 9, 0, 0, 0}},
          {53, {0}}}},
        {"aifc_fl32", kTypeAIFC, kFormatF32, 1, 48000, {1.0f}, 326 + 4,
         {{0, {'F', 'O', 'R', 'M', 0, 0, 0x01, 0x42, 'A', 'I', 'F', 'C'}},
          {12, {'F', 'V', 'E', 'R', 0, 0, 0, 4, 0xA2, 0x80, 0x51, 0x40}},
          {24, {'C', 'O', 'M', 'M', 0, 0, 0x01, 0x16, 0, 1, 0, 0, 0, 1, 0, 32}},
          {40, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
          {50, {'F', 'L', '3', '2', 21, '3', '2', '-', 'b', 'i', 't', ' ', 'F', 'l', 'o', 'a', 't', 'i', 'n', 'g',
                ' ', 'P', 'o', 'i', 'n', 't', 0}},
          {310, {'S', 'S', 'N', 'D', 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0}}}},
        {"aiff_minus_one", kTypeAIFF, kFormatS16, 1, 44100, {-1.0f}, 56, {{54, {0x80, 0x00}}}},
        {"wave_minus_one", kTypeWave, kFormatS16, 1, 44100, {-1.0f}, 46, {{44, {0x00, 0x80}}}},
        {"wave_u8_zero", kTypeWave, kFormatU8, 1, 44100, {0.0f}, 46, {{44, {128, 0}}, {40, {1, 0, 0, 0}}}},
        {"sun_stereo_16", kTypeSun, kFormatS16, 2, 8000, std::vector<float>(20, 0.25f), 24 + 40,
         {{0, {0x2E, 0x73, 0x6E, 0x64, 0, 0, 0, 0x18, 0, 0, 0, 0x28, 0, 0, 0, 3, 0, 0, 0x1F, 0x40, 0, 0, 0, 2}},
          {24, {0x20, 0x00, 0x20, 0x00}}}},
    };
    TempDir dir;
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(c.name);
        MRSoundFile w;
        ASSERT_EQ(w.Create(path.c_str(), c.type, c.format, c.rate, c.channels), 0);
        // The frame count is the total number of samples divided by channels.
        const int64_t n = int64_t(c.input.size()) / c.channels;
        ASSERT_EQ(w.WriteFloatBlock(n, c.input.data()), n);
        // The header is up to date after every block, before any finishing.
        std::fflush(w.file);
        // The flush above pushes buffered output to disk so this read sees the header as it stands
        // mid-write.
        const Bytes f = readFile(path);
        EXPECT_EQ(int64_t(f.size()), c.length);
        for (const auto& [at, want] : c.bytes) {
            // This guards the slice below from running past the end of a short file.
            ASSERT_LE(at + want.size(), f.size());
            EXPECT_EQ(Bytes(f.begin() + long(at), f.begin() + long(at + want.size())), want) << "at " << at;
        }
        // Each case is finished here, before the next case creates its own file.
        EXPECT_EQ(w.FinishWrite(), 0);
    }
}

TEST(SoundFileWriterHeaders, EightyBitBytesAndRoundTrip) {
    const struct {
        double value;
        uint8_t bytes[10];
    } cases[] = {
        {44100.0, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {48000.0, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {8000.0, {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}},
        {1.0, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {-2.0, {0xC0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {4294967295.0, {0x40, 0x1E, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        uint8_t got[10];
        // Each value's encoding is compared byte for byte with the table.
        double_to_ieee_80(c.value, got);
        EXPECT_EQ(Bytes(got, got + 10), Bytes(c.bytes, c.bytes + 10)) << c.value;
    }
    // Every double is exact in the wider format, so the round trip is exact.
    for (double v : {11025.0, 22050.0, 96000.0, 192000.0, 0.5, 1.0 / 3.0, -7.25, 1e-300, 4.9e-324, 1e300}) {
        uint8_t b[10];
        double_to_ieee_80(v, b);
        EXPECT_EQ(ieee_80_to_double(b), v);
    }
}

// ---- create: truncation and refusals -----------------------------------------------

TEST(SoundFileWriterCreate, SampleFormatForTypeAndWidth) {
    const struct {
        SoundFourCC type;
        int bits;
        bool floatSamples;
        SoundFourCC want;
    } cases[] = {
        {kTypeWave, 8, false, kFormatU8},   {kTypeAIFF, 8, false, kFormatS8},   {kTypeSun, 8, false, kFormatS8},
        {kTypeWave, 16, false, kFormatS16}, {kTypeAIFC, 24, false, kFormatS24}, {kTypeSun, 32, false, kFormatS32},
        {kTypeAIFC, 32, true, kFormatF32},  {kTypeSun, 32, true, kFormatF32},   {kTypeWave, 32, true, 0},
        {kTypeAIFF, 32, true, 0},           {kTypeAIFF, 12, false, 0},          {kTypeSDII, 16, false, 0},
        {kTypeNull, 16, false, 0},          {kTypeSun, 16, true, 0},
    };
    // SampleFormatFor returns 0 when the type cannot hold that width. For example, 8 bits maps to
    // U8 for Wave but to S8 for AIFF and Sun, and float is accepted only at 32 bits for AIFC and
    // Sun.
    for (const auto& c : cases)
        EXPECT_EQ(MRSoundFile::SampleFormatFor(c.type, c.bits, c.floatSamples), c.want) << c.bits;
}

TEST(SoundFileWriterCreate, TruncatesAnOlderLongerFile) {
    TempDir dir;
    const std::string path = dir.path("take.wav");
    // The old file is 100000 bytes of 0x55, far longer than what is written next.
    writeFile(path, Bytes(100000, 0x55));
    MRSoundFile w;
    ASSERT_EQ(w.Create(path.c_str(), kTypeWave, kFormatS16, 44100, 2), 0);
    const float block[20] = {0.5f};
    // Only the first sample is 0.5 and the rest are zero. Ten stereo 16-bit frames make 40 data
    // bytes, so the file must shrink to 44 + 40.
    ASSERT_EQ(w.WriteFloatBlock(10, block), 10);
    ASSERT_EQ(w.FinishWrite(), 0);
    EXPECT_EQ(readFile(path).size(), 44u + 40u);
    SF_INFO info;
    std::vector<float> theirs;
    ASSERT_TRUE(sndRead(path, &info, &theirs));
    EXPECT_EQ(info.frames, 10);
    EXPECT_EQ(theirs[0], 0.5f);
}

TEST(SoundFileWriterCreate, RefusesWhatItCannotWriteAndCreatesNothing) {
    TempDir dir;
    const struct {
        const char* name;
        SoundFourCC type, format;
        int32_t rate, channels;
    } cases[] = {
        {"wave_s8", kTypeWave, kFormatS8, 44100, 1},     {"wave_f32", kTypeWave, kFormatF32, 44100, 1},
        {"aiff_u8", kTypeAIFF, kFormatU8, 44100, 1},     {"aiff_f32", kTypeAIFF, kFormatF32, 44100, 1},
        {"sun_u8", kTypeSun, kFormatU8, 44100, 1},       {"aifc_ulaw", kTypeAIFC, kFormatMuLaw, 44100, 1},
        {"wave_ima", kTypeWave, kFormatIMA, 44100, 1},   {"sdii", kTypeSDII, kFormatS16, 44100, 1},
        {"null", kTypeNull, kFormatS16, 44100, 1},       {"no_channels", kTypeWave, kFormatS16, 44100, 0},
        {"wave_32768_ch", kTypeWave, kFormatS16, 44100, 32768},
        {"sun_65536_ch", kTypeSun, kFormatS16, 44100, 65536},
        {"rate_zero", kTypeAIFF, kFormatS16, 0, 2},      {"rate_negative", kTypeSun, kFormatS16, -8000, 2},
    };
    for (const auto& c : cases) {
        const std::string path = dir.path(c.name);
        MRSoundFile w;
        EXPECT_EQ(w.Create(path.c_str(), c.type, c.format, c.rate, c.channels), -1) << c.name;
        // A refused Create must leave nothing on disk, not even an empty file.
        EXPECT_FALSE(fileExists(path)) << c.name;
        EXPECT_FALSE(w.isOpen);
    }
    // Paths that are not regular files are neither truncated nor opened.
    const std::string fifo = dir.path("pipe");
    // A FIFO is used here because it is a path that exists but is not a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    MRSoundFile w;
    EXPECT_EQ(w.Create(fifo.c_str(), kTypeWave, kFormatS16, 44100, 2), -1);
    // A directory is refused.
    EXPECT_EQ(w.Create(dir.dir().c_str(), kTypeWave, kFormatS16, 44100, 2), -1);
    // A path whose parent directory is missing is refused.
    EXPECT_EQ(w.Create(dir.path("no/such/dir.wav").c_str(), kTypeWave, kFormatS16, 44100, 2), -1);
    // After the three refusals the same object still holds no open file.
    EXPECT_EQ(w.file, nullptr);
    // A file opened for reading takes no samples.
    const std::string readOnly = dir.path("in.wav");
    writeFile(readOnly, waveFile(1, 1, 8000, 16, Bytes(20, 0)));
    MRSoundFile r;
    ASSERT_EQ(r.Open(readOnly.c_str()), 0);
    const float x[1] = {0.5f};
    // A file opened with Open refuses writes and finishing, both returning -1.
    EXPECT_EQ(r.WriteFloatBlock(1, x), -1);
    EXPECT_EQ(r.FinishWrite(), -1);
}

TEST(SoundFileWriterCreate, RefusesBlocksBeyondWhatTheHeaderCanDescribe) {
    TempDir dir;
    const std::string path = dir.path("big.wav");
    MRSoundFile w;
    ASSERT_EQ(w.Create(path.c_str(), kTypeWave, kFormatS16, 44100, 2), 0);
    // Pretend 4 GiB of samples are already there: the next block would need a
    // RIFF size beyond 32 bits and is refused without touching the file.
    w.frames = w.position = (int64_t(1) << 32) / 4 - 16;
    const float block[64] = {};
    // The refusal has to come before any sample is read, because block holds only 64 floats while
    // the next call asks for far more.
    EXPECT_EQ(w.WriteFloatBlock(32, block), -1);
    EXPECT_EQ(w.WriteFloatBlock(int64_t(1) << 28, block), -1);  // block count beyond 32 bits
    w.Close();
    // The file is still just the 44-byte header, showing that neither refused block wrote
    // anything.
    EXPECT_EQ(readFile(path).size(), 44u);
}

}  // namespace
