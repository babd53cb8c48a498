// rondo: loading layers from sound files, re-reading them from another
// position, emptying them, and the waveform overview. Runs on ui threads and
// on the loader thread, never on the audio thread (except takeLoads); each
// layer's reader is guarded by readerLock[k], which the audio thread never
// takes. A load never writes samples the audio thread reads: it fills samples
// of its own and hands them over; the audio thread takes them at the start of
// its next block.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

#include "effects/rondo/kernels.h"
#include "effects/rondo/rondo.h"
#include "effects/rondo/rondo_math.h"

namespace rondofx {

using rondomath::clamp01;

namespace {
constexpr int kBlockFrames = 8192;

void copyPath(char* dst, const char* src) {
    const size_t n = strnlen(src, 1023);
    std::memmove(dst, src, n);
    std::memset(dst + n, 0, 1024 - n);
}
}  // namespace

// A load stores its path in the current program too: it waits for a program
// change or chunk that runs.
int32_t rondo::loadFile(const char* path) {
    if (!path) return -1;
    std::lock_guard<std::mutex> program(programLock);
    const int k = currentLayer();
    std::lock_guard<std::mutex> lock(readerLock[k]);
    return loadLayer(k, path);
}

void rondo::copyLayerPath(int k, char* out) {
    std::lock_guard<std::mutex> lock(readerLock[k]);
    std::memcpy(out, currentFilePath[k], sizeof(currentFilePath[k]));
}

void rondo::storeLayerPath(int k, const char* bytes) {
    std::lock_guard<std::mutex> lock(readerLock[k]);
    std::memcpy(currentFilePath[k], bytes, sizeof(currentFilePath[k]));
}

void rondo::moveFile() {
    const int k = currentLayer();
    std::lock_guard<std::mutex> lock(readerLock[k]);
    const uint32_t asked = movesAsked[k].load(std::memory_order_acquire);
    moveLayer(k);
    settleMoves(k, asked);
}

void rondo::closeFile() {
    const int k = currentLayer();
    std::lock_guard<std::mutex> lock(readerLock[k]);
    clearLayer(k);
}

float* rondo::getWaveShape() {
    overviewChanged = 0;
    const looplayer& l = layers[currentLayer()];
    for (int b = 0; b < looplayer::kOverviewSize; ++b) shownShape[b] = l.overview[b];
    return shownShape;
}

namespace {
// Each overview bin is the peak of |(R + L) / 2| over its run of samples, NaN
// ignored: the peak does not depend on the order the samples are taken in.
void overviewOf(const float* left, const float* right, bool avx2, float* overview) {
    int32_t from = 0;
    for (int b = 0; b < looplayer::kOverviewSize; ++b) {
        // The run of bin b ends where overviewBin first exceeds b.
        int32_t end = int32_t(int64_t(b + 1) * looplayer::kLength / looplayer::kOverviewSize);
        while (end > from && rondomath::overviewBin(end - 1) > b) --end;
        while (end < looplayer::kLength && rondomath::overviewBin(end) <= b) ++end;
        overview[b] = rondofx::peak(avx2, left + from, right + from, end - from);
        from = end;
    }
}
}  // namespace

void rondo::updateWaveShape(int k) {
    looplayer& l = layers[k];
    float shape[looplayer::kOverviewSize];
    overviewOf(l.bufferL, l.bufferR, useAvx2, shape);
    for (int b = 0; b < looplayer::kOverviewSize; ++b) l.overview[b] = shape[b];
    l.writeIndex = looplayer::kLength;
    overviewChanged = 1;
}

// ---- with readerLock[k] held -------------------------------------------------------------

// While the effect is being built no audio thread can hold it: loads write the
// layer's own samples. From then on a load fills samples of its own: the
// layer's load still waiting for the audio thread (which it overtakes: that
// load is dropped), the samples the audio thread gave back, or new ones.
layersamples* rondo::samplesToFill(int k) {
    if (!handingOver) return layers[k].samples;
    const uintptr_t waiting = handover[k].exchange(0, std::memory_order_acq_rel);
    if (waiting != 0) return reinterpret_cast<layersamples*>(waiting & ~kReady);
    return new (std::nothrow) layersamples;
}

// The filled samples' overview is shown at once; the samples sound from the
// audio thread's next block on.
void rondo::handOver(int k, layersamples* filled) {
    looplayer& l = layers[k];
    for (int b = 0; b < looplayer::kOverviewSize; ++b) l.overview[b] = filled->overview[b];
    overviewChanged = 1;
    if (!handingOver) return;  // being built: filled in place
    // The slot is empty: samplesToFill emptied it, and the audio thread only
    // ever replaces a ready load.
    const uintptr_t before = handover[k].exchange(uintptr_t(filled) | kReady, std::memory_order_acq_rel);
    delete reinterpret_cast<layersamples*>(before & ~kReady);
}

// Frees what the audio thread gave back, unless a load is waiting there.
void rondo::freeReturned(int k) {
    uintptr_t returned = handover[k].load(std::memory_order_acquire);
    if (returned == 0 || (returned & kReady) != 0) return;
    if (handover[k].compare_exchange_strong(returned, 0, std::memory_order_acq_rel))
        delete reinterpret_cast<layersamples*>(returned);
}

void rondo::takeLoads() {
    bool tookAny = false;
    for (int k = 0; k < kLayers; ++k) {
        uintptr_t ready = handover[k].load(std::memory_order_acquire);
        if ((ready & kReady) == 0) continue;
        looplayer& l = layers[k];
        // The one exchange: the loaded samples for the ones played so far. It
        // fails only when a newer load took this one back meanwhile; that one
        // is taken at a later block.
        if (!handover[k].compare_exchange_strong(ready, reinterpret_cast<uintptr_t>(l.samples),
                                                 std::memory_order_acq_rel, std::memory_order_relaxed))
            continue;
        l.samples = reinterpret_cast<layersamples*>(ready & ~kReady);
        l.bufferL = l.samples->left;
        l.bufferR = l.samples->right;
        tookAny = true;
    }
    if (tookAny) sem_post(&loaderWake);  // the loader frees what was given back
}

// A fill that could not be made: the layer keeps what it plays.
void rondo::dropFill(layersamples* into) {
    if (handingOver) delete into;  // samples of its own, not the layer's
}

void rondo::settleMoves(int k, uint32_t asked) { movesDone[k].store(asked, std::memory_order_release); }

bool rondo::movesPending() const {
    for (int k = 0; k < kLayers; ++k)
        if (movesAsked[k].load(std::memory_order_acquire) != movesDone[k].load(std::memory_order_acquire)) return true;
    return false;
}

void rondo::clearLayer(int k) {
    settleMoves(k, movesAsked[k].load(std::memory_order_acquire));
    soundFile[k]->Close();
    layersamples* into = samplesToFill(k);
    if (!into) return;
    std::memset(static_cast<void*>(into), 0, sizeof(layersamples));
    handOver(k, into);
}

// Opens path as layer k's file; on success the reader replaces the layer's
// and *first is the frame a load starts at. A refused file changes nothing.
int32_t rondo::openLayerFile(int k, const char* path, int64_t* first) {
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
    // A position of 1 reads the last buffer's worth of a long file; a file
    // shorter than the buffer is read from its beginning.
    const float span = float(soundFile[k]->frames - looplayer::kLength);
    const int64_t start = rondomath::toInt64(double(span * clamp01(filepos[k])));
    *first = start > 0 ? start : 0;
    return 0;
}

int32_t rondo::loadLayer(int k, const char* path) {
    const uint32_t asked = movesAsked[k].load(std::memory_order_acquire);
    int64_t first = 0;
    const int32_t opened = openLayerFile(k, path, &first);
    if (opened != 0) return opened;
    settleMoves(k, asked);
    layersamples* into = samplesToFill(k);
    if (!into) return -1;
    if (fillFromFile(k, first, *into))
        handOver(k, into);
    else
        dropFill(into);
    return 0;
}

void rondo::loadProgramLayer(int k, const char* path) {
    settleMoves(k, movesAsked[k].load(std::memory_order_acquire));
    soundFile[k]->Close();
    int64_t first = 0;
    const bool opened = path && openLayerFile(k, path, &first) == 0;
    layersamples* into = samplesToFill(k);
    if (!into) return;
    if (!opened || !fillFromFile(k, first, *into)) std::memset(static_cast<void*>(into), 0, sizeof(layersamples));
    overviewOf(into->left, into->right, useAvx2, into->overview);
    handOver(k, into);
}

void rondo::moveLayer(int k) {
    MRSoundFile& reader = *soundFile[k];
    if (!reader.isOpen) return;
    int64_t first = rondomath::toInt64(double(float(reader.frames) * clamp01(filepos[k])));
    if (first < 0) first = 0;
    if (first > reader.frames) first = reader.frames;
    layersamples* into = samplesToFill(k);
    if (!into) return;
    if (fillFromFile(k, first, *into))
        handOver(k, into);
    else
        dropFill(into);
}

// Reads 524288 frames from startFrame into `into` (zeros past the end of the
// file): channel 0 to both sides, channel 1 to the right; further channels
// are skipped. Builds the overview as it goes. False, with nothing read, when
// the read buffer cannot be had.
bool rondo::fillFromFile(int k, int64_t startFrame, layersamples& into) {
    MRSoundFile& reader = *soundFile[k];
    const int channels = reader.channels > 0 ? reader.channels : 1;
    std::memset(into.overview, 0, sizeof(into.overview));
    // Blocks of 8192 frames; files with many channels read fewer frames at a
    // time so the read buffer stays small. The frames stored are the same.
    const int blockFrames = int(SoundBlockFrames(channels, kBlockFrames));
    std::unique_ptr<float[]> block(new (std::nothrow) float[size_t(channels) * size_t(blockFrames)]);
    if (!block) return false;
    reader.position = startFrame;
    int32_t w = 0;
    while (w < looplayer::kLength) {
        const int frames = std::min(blockFrames, looplayer::kLength - w);
        samplesAskedOfFiles.fetch_add(int64_t(frames) * channels, std::memory_order_relaxed);
        const int64_t got = reader.ReadFloatBlock(frames, block.get());
        const int stored = got > 0 ? int(got) : 0;
        for (int i = 0; i < stored; ++i, ++w) {
            const float* frame = block.get() + size_t(i) * size_t(channels);
            float x = frame[0];
            into.left[w] = frame[0];
            into.right[w] = frame[0];
            if (channels > 1) {
                into.right[w] = frame[1];
                x = (frame[0] + frame[1]) * 0.5f;
            }
            float& bin = into.overview[rondomath::overviewBin(w)];
            if (std::fabs(x) > bin) bin = std::fabs(x);
        }
        if (stored < frames) {
            // The file ends here (or its header declares more than it holds):
            // every later block would be zeros, so the rest of the layer is
            // zeroed at once. The frames the file holds bound the work, not
            // the frames or channels its header declares.
            std::fill(into.left + w, into.left + looplayer::kLength, 0.0f);
            std::fill(into.right + w, into.right + looplayer::kLength, 0.0f);
            break;
        }
    }
    return true;
}

// ---- file-position hand-over -----------------------------------------------------------------

// Any thread: counts the request and wakes the loader; never reads, locks or waits.
void rondo::requestMove(int k) {
    movesAsked[k].fetch_add(1, std::memory_order_acq_rel);
    sem_post(&loaderWake);
}

void rondo::startLoader() {
    if (sem_init(&loaderWake, 0, 0) != 0) throw std::system_error(errno, std::generic_category(), "sem_init");
    try {
        loader = std::thread([this] { loaderLoop(); });
    } catch (...) {
        sem_destroy(&loaderWake);
        throw;
    }
}

void rondo::stopLoader() {
    if (!loader.joinable()) return;
    loaderStop.store(true, std::memory_order_release);
    sem_post(&loaderWake);
    loader.join();
    sem_destroy(&loaderWake);
}

// Each wake frees what the audio thread gave back and reads every layer whose
// file position moved since its last read, from the position it has now.
void rondo::loaderLoop() {
    while (!loaderStop.load(std::memory_order_acquire)) {
        if (sem_wait(&loaderWake) != 0) continue;  // interrupted: wait again
        for (int k = 0; k < kLayers && !loaderStop; ++k) {
            freeReturned(k);
            if (movesAsked[k].load(std::memory_order_acquire) == movesDone[k].load(std::memory_order_acquire))
                continue;
            std::lock_guard<std::mutex> reader(readerLock[k]);
            const uint32_t asked = movesAsked[k].load(std::memory_order_acquire);
            if (asked == movesDone[k].load(std::memory_order_relaxed)) continue;  // a load settled it
            moveLayer(k);
            settleMoves(k, asked);
        }
    }
}

}  // namespace rondofx
