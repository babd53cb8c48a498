// rondo: loading layers from sound files, re-reading them from another
// position, emptying them, and the waveform overview. Runs on ui threads and
// on the loader thread, never on the audio thread; each layer's reader is
// guarded by readerLock[k], which the audio thread never takes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <new>

#include "effects/rondo/rondo.h"
#include "effects/rondo/rondo_math.h"

using rondomath::clamp01;

namespace {
constexpr int kBlockFrames = 8192;

// The largest |(right + left) * 0.5| of n samples, at least 0; NaN never counts.
float peakOf(const float* left, const float* right, int n) {
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float x = std::fabs((right[i] + left[i]) * 0.5f);
        if (x > peak) peak = x;
    }
    return peak;
}

// peakOf over eight lanes: _mm256_max_ps(x, peak) keeps peak where x is NaN,
// as the comparison does, and the lanes' peaks combine the same way.
__attribute__((target("avx2"))) float peakAvx2(const float* left, const float* right, int n) {
    const __m256 half = _mm256_set1_ps(0.5f), sign = _mm256_set1_ps(-0.0f);
    __m256 peak = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(right + i), _mm256_loadu_ps(left + i));
        peak = _mm256_max_ps(_mm256_andnot_ps(sign, _mm256_mul_ps(sum, half)), peak);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, peak);
    float result = peakOf(left + i, right + i, n - i);
    for (float x : lanes)
        if (x > result) result = x;
    return result;
}

void copyPath(char* dst, const char* src) {
    const size_t n = strnlen(src, 1023);
    std::memmove(dst, src, n);
    std::memset(dst + n, 0, 1024 - n);
}
}  // namespace

int32_t rondo::loadFile(const char* path) {
    if (!path) return -1;
    const int k = currentLayer();
    std::lock_guard<std::mutex> lock(readerLock[k]);
    return loadLayer(k, path);
}

void rondo::moveFile() {
    const int k = currentLayer();
    std::lock_guard<std::mutex> lock(readerLock[k]);
    moveLayer(k);
}

void rondo::closeFile() {
    const int k = currentLayer();
    std::lock_guard<std::mutex> lock(readerLock[k]);
    clearLayer(k);
}

float* rondo::getWaveShape() {
    overviewChanged = 0;
    return layers[currentLayer()].overview;
}

// Each overview bin is the peak of |(R + L) / 2| over its run of samples, NaN
// ignored: the peak does not depend on the order the samples are taken in.
void rondo::updateWaveShape(int k) {
    looplayer& l = layers[k];
    int32_t from = 0;
    for (int b = 0; b < looplayer::kOverviewSize; ++b) {
        // The run of bin b ends where overviewBin first exceeds b.
        int32_t end = int32_t(int64_t(b + 1) * looplayer::kLength / looplayer::kOverviewSize);
        while (end > from && rondomath::overviewBin(end - 1) > b) --end;
        while (end < looplayer::kLength && rondomath::overviewBin(end) <= b) ++end;
        l.overview[b] = useAvx2 ? peakAvx2(l.bufferL + from, l.bufferR + from, end - from)
                                : peakOf(l.bufferL + from, l.bufferR + from, end - from);
        from = end;
    }
    l.writeIndex = looplayer::kLength;
    overviewChanged = 1;
}

// ---- with readerLock[k] held -------------------------------------------------------------

void rondo::clearLayer(int k) {
    looplayer& l = layers[k];
    std::memset(l.bufferL, 0, sizeof(float) * size_t(l.length));
    std::memset(l.bufferR, 0, sizeof(float) * size_t(l.length));
    std::memset(l.overview, 0, sizeof(float) * looplayer::kOverviewSize);
    soundFile[k]->Close();
    overviewChanged = 1;
}

int32_t rondo::loadLayer(int k, const char* path) {
    // A fresh reader: a refused file leaves the layer's open file as it was.
    std::unique_ptr<MRSoundFile> reader(new (std::nothrow) MRSoundFile);
    if (!reader) return -1;
    const int opened = reader->Open(path);
    if (opened != 0) return opened;
    soundFile[k] = std::move(reader);
    char copy[1024];
    copyPath(copy, path);
    copyPath(currentFilePath[k], copy);
    copyPath(programs[curProgram].filePath[k], copy);
    std::memset(layers[k].overview, 0, sizeof(float) * looplayer::kOverviewSize);
    // A position of 1 reads the last buffer's worth of a long file; a file
    // shorter than the buffer is read from its beginning.
    const float span = float(soundFile[k]->frames - looplayer::kLength);
    const int64_t first = rondomath::toInt64(double(span * clamp01(filepos[k])));
    fillFromFile(k, first > 0 ? first : 0);
    return 0;
}

void rondo::moveLayer(int k) {
    MRSoundFile& reader = *soundFile[k];
    if (!reader.isOpen) return;
    std::memset(layers[k].overview, 0, sizeof(float) * looplayer::kOverviewSize);
    int64_t first = rondomath::toInt64(double(float(reader.frames) * clamp01(filepos[k])));
    if (first < 0) first = 0;
    if (first > reader.frames) first = reader.frames;
    fillFromFile(k, first);
}

// Reads 524288 frames from startFrame into the layer's buffers (zeros past the
// end of the file): channel 0 to both sides, channel 1 to the right; further
// channels are skipped. Builds the overview as it goes.
void rondo::fillFromFile(int k, int64_t startFrame) {
    MRSoundFile& reader = *soundFile[k];
    looplayer& l = layers[k];
    const int channels = reader.channels > 0 ? reader.channels : 1;
    // Blocks of 8192 frames; files with many channels read fewer frames at a
    // time so the read buffer stays small. The frames stored are the same.
    const int blockFrames = channels <= 8 ? kBlockFrames : (65536 / channels > 0 ? 65536 / channels : 1);
    std::unique_ptr<float[]> block(new (std::nothrow) float[size_t(channels) * size_t(blockFrames)]);
    if (!block) return;
    reader.position = startFrame;
    l.writeIndex = 0;
    while (l.writeIndex < looplayer::kLength) {
        const int frames = std::min(blockFrames, looplayer::kLength - l.writeIndex);
        reader.ReadFloatBlock(frames, block.get());  // zero-fills what it cannot deliver
        for (int i = 0; i < frames; ++i) {
            const int32_t w = l.writeIndex;
            const float* frame = block.get() + size_t(i) * size_t(channels);
            float x = frame[0];
            l.bufferL[w] = frame[0];
            l.bufferR[w] = frame[0];
            if (channels > 1) {
                l.bufferR[w] = frame[1];
                x = (frame[0] + frame[1]) * 0.5f;
            }
            float& bin = l.overview[rondomath::overviewBin(w)];
            if (std::fabs(x) > bin) bin = std::fabs(x);
            l.writeIndex += 1;
        }
    }
    overviewChanged = 1;
}

// ---- file-position hand-over -----------------------------------------------------------------

void rondo::requestMove(int k) {
    if (std::this_thread::get_id() == audioThread.load(std::memory_order_relaxed)) {
        // The thread that runs processing must not read files: the loader does it.
        moveRequest[k].store(true, std::memory_order_release);
        sem_post(&loaderWake);
        return;
    }
    std::lock_guard<std::mutex> lock(readerLock[k]);
    moveLayer(k);
}

void rondo::loaderLoop() {
    while (!loaderStop.load(std::memory_order_acquire)) {
        if (sem_wait(&loaderWake) != 0) continue;  // interrupted: wait again
        for (int k = 0; k < kLayers && !loaderStop; ++k) {
            if (!moveRequest[k].exchange(false, std::memory_order_acquire)) continue;
            std::lock_guard<std::mutex> reader(readerLock[k]);
            moveLayer(k);
        }
    }
}
