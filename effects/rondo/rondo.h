// rondo: the four-layer spectral loop recorder and player. Each layer holds a
// buffer of 524288 samples per channel, filled by recording the input from a
// bar line on or by reading a sound file, and replays a region of it through a
// phase vocoder of its own: time-stretched, pitch-shifted and gated by an
// attack/release envelope. Layers are driven by their transport parameters, by
// MIDI notes on channels 1 to 4, or by the RTAS adapter.
//
// One class serves both builds, chosen at construction: the VST/AU build
// numbers its 18 parameters from 0; the RTAS build declares 20 and numbers
// every parameter two higher, takes the tempo from `hostTempo` and leaves the
// channel mode to its adapter. The VST/AU build creates its editor
// (rondoeditor) and tells it of every parameter change.
//
// Bypassed (the host's soft bypass, or the RTAS master bypass through it), the
// host hears the input at the delay it is told, kToldDelay samples, in place
// of the layers; the engine runs on underneath (the bar clock, recordings,
// transports, MIDI notes and envelopes keep their time), so switching back
// gives what the layers play at that moment, in time with the host. A switch
// either way fades between the two (engine/bypassfade.h).
//
// resume starts the processing afresh, as a new instance with the same
// settings would run: the layers keep their recorded and loaded samples (the
// user's material), their transports and every setting; the phase vocoders'
// memories, the frames computed ahead, the envelopes, the loop readers, the
// clocks, a recording under way (it starts again at the next bar line while
// armed) and the dry path start over. The RTAS build, which has no resume,
// does the same when a block comes at another sample rate.
//
// Threads:
//  - audio: processReplacing/process (-> processActual), processEvents,
//    noteOn, noteOff, bendPitch. Never allocate, lock, block or touch files.
//  - any: setParameter, setLayerParameter, getParameter and the text
//    getters. They never read files, allocate, lock or wait, on any thread
//    (hosts run processing on a pool of threads, so no thread can be told
//    apart as "the audio thread"): a file-position change is handed to the
//    effect's loader thread.
//  - ui: setProgram, setChunk, getChunk, loadFile, moveFile, closeFile,
//    getWaveShape. Loads read files on the calling thread (or the loader
//    thread) into samples of their own; the audio thread takes them over
//    whole at the start of its next block, through one atomic exchange, and
//    never sees samples being written. A layer's reader is guarded by a lock
//    that the audio thread never takes; program changes and chunks hold a
//    lock of their own, so one runs at a time.
//  Values shared across threads (parameters, transports, flags, the program
//  records) are relaxed atomics. Code that walks the layers names each by
//  its own index: the `layer` value is only the host's and the MIDI map's
//  way of addressing one.
//
// Layout: the Part's logic is here and in rondo.cpp (parameters, programs,
// chunk), engine.cpp (transports, loops, recording), pvoc.cpp (the phase
// vocoder's hops and re-mapping) and files.cpp (loads, the overview); the
// vector kernels those call (re-mapping bins, windowing, overlap-add, the
// output mix, the overview's peaks) are in kernels.cpp, each plain and for
// AVX2 with the same bits. The form that runs is the widest the processor
// module (engine/processor.h) reports: useAvx2, set at construction. All of
// rondo's types live in namespace rondofx (the class itself is named rondo).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore.h>

#include <thread>

#include "effects/applied.h"
#include "effects/drydelay.h"
#include "effects/settling.h"
#include "engine/spect.h"
#include "platform/relaxed.h"
#include "soundfile/soundfile.h"

namespace rondofx {

// One program: the unit of the chunk. Its layout is a file format (host byte
// order, no header, no gaps).
struct rondoprogram {
    rondoprogram();

    // The values are written on whichever thread changes a parameter (the
    // audio thread included: tempo lock, MIDI, the end of a recording) and
    // read on the host's threads; each is a relaxed float with a float's bytes.
    Relaxed<float> stretch;
    Relaxed<float> bands;
    Relaxed<float> attack;
    Relaxed<float> release;
    Relaxed<float> bpm;
    Relaxed<float> layer;  // given to the layer parameter on selection; never written by setParameter
    Relaxed<float> bpmlock;
    Relaxed<float> transport[4];
    Relaxed<float> shift[4];
    Relaxed<float> start[4];
    Relaxed<float> end[4];
    Relaxed<float> gain[4];
    Relaxed<float> filepos[4];
    Relaxed<float> usefile[4];
    char filePath[4][1024];
    char name[24];
};
static_assert(sizeof(rondoprogram) == 4260, "the chunk record is 4260 bytes");
static_assert(offsetof(rondoprogram, transport) == 28 && offsetof(rondoprogram, shift) == 44 &&
                  offsetof(rondoprogram, start) == 60 && offsetof(rondoprogram, end) == 76 &&
                  offsetof(rondoprogram, gain) == 92 && offsetof(rondoprogram, filepos) == 108 &&
                  offsetof(rondoprogram, usefile) == 124 && offsetof(rondoprogram, filePath) == 140 &&
                  offsetof(rondoprogram, name) == 4236,
              "chunk field offsets");

// Phase-vocoder state of one layer and channel.
struct pvocinfo {
    static constexpr int kPhaseSize = 32768;
    static constexpr int kFrameSize = 16384;
    static constexpr int kHistorySize = 2 * kFrameSize;
    static constexpr int kMaxHop = kFrameSize / 8;  // the largest analysis hop
    pvocinfo();
    void clearMemory();  // zeroes the arrays, keeps the indices, drops the frame computed ahead
    // Moves the input frame of n samples on by hop (0 < hop < n <= kFrameSize):
    // it slides along the history, and only when it would run past the end do
    // its kept n - hop samples move to the front. Returns where the hop's new
    // samples go (the frame's last hop samples).
    float* advanceFrame(int hop, int n);

    int32_t hopReadIndex = 0;
    int32_t analysisIndex = 0;
    int32_t synthesisIndex = 0;
    float* lastPhase;
    float* sumPhase;
    float* outputBuffer;
    float* inputFrame;  // the last N input samples, somewhere in inputHistory
    float* inputHistory;

    // The channel's next frame, computed before its hop from the state above
    // and the values it was read with, in two stages: its analysis (the
    // samples it read, their polar form, each bin's frequency before the
    // pitch ratio and the phase memory it leaves), which depends on the sizes
    // and the samples only, then its re-mapping at a pitch (its inverse
    // transform and the phase sums it leaves). Its hop takes what is still
    // current: both, the analysis alone (and re-maps it at the hop's pitch),
    // or neither. The phase memories it leaves then take the place of
    // lastPhase and sumPhase.
    struct Ahead {
        bool analysed = false, remapped = false;
        int32_t fftSize = 0, analysisHop = 0, synthesisHop = 0;
        int32_t analysisIndex = 0;  // the index the hop moves to
        float pitch = 0.0f;         // the pitch ratio times the bend it was re-mapped at
        float* samples;    // kMaxHop: the analysis hop it read
        float* polar;      // kFrameSize + 2: (magnitude, phase) of bins 0..N/2
        float* frequency;  // kFrameSize / 2: each bin's frequency before the pitch ratio
        float* time;       // kFrameSize: its inverse transform
        float* lastPhase;  // kPhaseSize
        float* sumPhase;   // kPhaseSize
    } ahead;

private:
    std::unique_ptr<float[]> storage;
};

// Per-bin scratch of the spectral re-mapping (one frame at a time).
struct remapscratch {
    static constexpr int kBins = spect::kMaxFFTSize / 2;
    alignas(32) float frequency[kBins];  // instantaneous frequency before the pitch ratio, cycles per sample
    alignas(32) float phase[kBins];     // phase the bin gives its target before the target's running sum
    alignas(32) float mag[kBins];       // summed magnitude per target (0: no bin landed there)
    alignas(32) float phaseOut[kBins];  // phase of the first bin that landed on each target
    alignas(32) int32_t key[kBins];     // magnitude tier, or the tier count for a bin that places nothing
    alignas(32) int32_t target[kBins];
    alignas(32) int32_t order[kBins];   // the placing bins, loudest tier first, in bin order within a tier
};

struct layersamples;

struct looplayer {
    static constexpr int32_t kLength = 524288;
    static constexpr int kOverviewSize = 40;

    int32_t captureBars = 0;
    int32_t captureLength = 0;
    Relaxed<int32_t> capturing = 0;  // the editor's record light reads it
    int32_t readPosition = 0;
    int32_t startSample = 0;
    int32_t endSample = 0;
    Relaxed<int32_t> note = 60;  // set with the shift parameter, on any thread
    float gainFactor = 0.5f;
    float envelope = 0.0f;
    float pitchRatio = 1.0f;
    // Envelope breakpoints on the 64-bit sample time base.
    int64_t attackEnd = 0;
    int64_t releaseStart = 0;
    int64_t releaseEnd = 0;
    // The samples the layer plays and records into: the audio thread's own.
    // A load replaces them whole at the start of a block (rondo::takeLoads).
    layersamples* samples = nullptr;
    float* bufferL = nullptr;
    float* bufferR = nullptr;
    // The waveform the editor shows: the peak of each fortieth of the buffer.
    // Recording (audio thread) and loads (their own thread) write it, the
    // editor reads it.
    Relaxed<float> overview[kOverviewSize] = {};
    int32_t length = kLength;
    int32_t mask = kLength - 1;
    int32_t writeIndex = 0;  // the recording's, audio thread only
    float sourceLength = 0.0f;
    float outputLength = 0.0f;
    float lastRestartBeat = 0.0f;
    float nextRestartBeat = 0.0f;
    pvocinfo* pvoc[2] = {nullptr, nullptr};
};

// A layer's samples and their overview. A load fills one of its own and
// hands it to the audio thread, which plays it from then on.
struct layersamples {
    float left[looplayer::kLength];
    float right[looplayer::kLength];
    float overview[looplayer::kOverviewSize];
};

class rondo : public spect {
public:
    enum class Build { Vst, Rtas };

    // Parameter numbers of the VST/AU build; the RTAS build adds indexBase().
    enum Param {
        kStretch,
        kBands,
        kAttack,
        kRelease,
        kBpm,
        kLayer,
        kBpmLock,
        kTransport1,  // to kTransport1 + 3
        kShift = kTransport1 + 4,
        kStart,
        kEnd,
        kGain,
        kFilePos,
        kUseFile,
        kTag,       // no parameter: the editor's tag-only index
        kNumParams  // 18
    };
    static constexpr int kNumPrograms = 2;
    static constexpr int kLayers = 4;
    static constexpr int kPolarSize = 65536;
    // The delay the host is told: the engine's frame at construction, never
    // announced again.
    static constexpr int kToldDelay = 1024;
    rondo(audioMasterCallback audioMaster, Build build);
    ~rondo() override;

    Build build() const { return buildKind; }
    int indexBase() const { return buildKind == Build::Rtas ? 2 : 0; }
    static int numParamsFor(Build b) { return b == Build::Rtas ? kNumParams + 2 : kNumParams; }

    // ---- parameters and programs (any thread; programs and chunks ui) --------------
    // Per-layer parameters address the current layer.
    void setParameter(VstInt32 index, float value) override;
    // setParameter with per-layer parameters addressing layer k (0..3), whatever
    // the current layer is; other parameters ignore k.
    void setLayerParameter(VstInt32 index, int k, float value);
    float getParameter(VstInt32 index) override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    VstInt32 getNumMidiInputChannels() override { return 4; }
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;

    // ---- audio thread ------------------------------------------------------------
    VstInt32 processEvents(VstEvents* events) override;
    void processActual(float** inputs, float** outputs, VstInt32 sampleFrames, bool replacing) override;
    void noteOn(int32_t note, int32_t velocity, int32_t channel);
    void noteOff(int32_t note, int32_t channel);
    void bendPitch(int32_t value);
    // storeTempo false: the host's position and bar are taken, its tempo is not
    // (while a program change runs on another thread).
    void tempoLock(bool storeTempo = true);
    int32_t getSamples(float* destination, int32_t count, int k, int channel, int32_t position);
    VstInt32 pvocStretch(float** outputs, VstInt32 n);
    void pvocBlock(int k);
    // lastIn and sumIn: where the phase memories are read from when they are
    // not lastPhase and sumPhase themselves (a frame computed ahead).
    void stretchShift(float* out, const float* in, float* lastPhase, float* sumPhase, float pitch,
                      const float* lastIn = nullptr, const float* sumIn = nullptr);
    // The two stages of stretchShift. measureBins: the part that does not
    // depend on the pitch, the spectrum's polar form and each bin's frequency
    // before the pitch ratio (the phases go to lastPhase, the last ones are
    // read from lastIn). remapBins: the rest, at pitch p (the pitch ratio
    // times the bend), into the half-complex out.
    void measureBins(const float* in, float* polar, float* frequency, const float* lastIn, float* lastPhase);
    void remapBins(float* out, const float* polar, const float* frequency, float p, const float* sumIn,
                   float* sumPhase);

    // ---- files (ui) ----------------------------------------------------------------
    int32_t loadFile(const char* path);
    // Any thread: whether a file-position change still waits for the loader
    // thread (the samples it reads are then taken over at the next block).
    bool movesPending() const;
    // Layer k's currentFilePath, all 1024 bytes: copied out, or replaced (the
    // path is only stored; nothing is read). With the layer's reader lock, as
    // loads write the path too.
    void copyLayerPath(int k, char* out);
    void storeLayerPath(int k, const char* bytes);
    void moveFile();
    void closeFile();
    int32_t isCaptureDone() const { return overviewChanged; }
    // The current layer's 40 overview values, copied into an array of the
    // effect's that the editor reads at once.
    float* getWaveShape();
    // Rebuilds layer k's overview from the samples it plays; only while no
    // audio thread runs, as those samples are the audio thread's.
    void updateWaveShape(int k);

    // The layer addressed by the per-layer parameters: int(4 * layer), 0..3.
    int currentLayer() const;
    // The layer a value of the layer parameter addresses.
    static int layerFor(float layerValue);
    // The semitone a shift value plays: (v - 0.5) * 72 truncated, except that
    // values within rounding of a whole semitone give that semitone, so that
    // every MIDI note plays its own pitch.
    static int32_t semitonesFor(float shiftValue);

    // ---- state ------------------------------------------------------------------------
    std::unique_ptr<rondoprogram[]> programs;
    rondoprogram chunkCopy[kNumPrograms];  // what getChunk last handed the host
    // Live parameter values and transport flags: written on any thread,
    // read by the audio thread. The last-applied copies are the audio
    // thread's alone; after construction and a restart nothing is applied.
    Relaxed<float> stretch = 0;
    Applied lastStretch;
    Relaxed<float> bands = 0;
    Applied lastBands;
    Relaxed<float> attack = 0;
    Applied lastAttack;
    Relaxed<float> release = 0;
    Applied lastRelease;
    Relaxed<float> bpm = 0;
    float lastBpm = 0.4f;
    Relaxed<float> layer = 0;
    Relaxed<float> shift[4] = {};
    Applied lastShift[4];
    Relaxed<float> start[4] = {};
    Applied lastStart[4];
    Relaxed<float> end[4] = {};
    Applied lastEnd[4];
    Relaxed<float> gain[4] = {};
    Applied lastGain[4];
    Relaxed<float> filepos[4] = {};
    Relaxed<float> usefile[4] = {};
    Relaxed<float> transport[4] = {};
    Relaxed<float> playing[4] = {};
    float lastPlaying[4] = {};
    Relaxed<float> recording[4] = {};
    float lastRecording[4] = {};
    Relaxed<float> bpmlock = 0;
    Relaxed<float> hostTempo = 0.0f;  // written by the RTAS adapter before every block
    char currentFilePath[4][1024] = {};
    std::unique_ptr<MRSoundFile> soundFile[4];
    float beatsPerSecond = 2.0f;
    float endFraction = 0.0f;
    float attackTime = 0.001f, releaseTime = 0.005f;
    float attackStep = 0, releaseStep = 0;
    float hopRatio = 1.0f;
    float stretchFactor = 1.0f;
    int32_t analysisHop = 1, synthesisHop = 1;
    Relaxed<int32_t> overviewChanged = 0;  // shared with the editor's idle
    float bendFactor = 1.0f;
    // True while a program change runs (on whichever thread makes it).
    bool inSetProgram() const { return (programSerial.load(std::memory_order_acquire) & 1u) != 0; }
    looplayer layers[4];
    float* polarIn = nullptr;
    float* polarOut = nullptr;
    int64_t totalSamples = 0;
    float beatPosition = 0.0f;
    float blockStartBeat = 0.0f;
    int32_t lastBeat = 0;
    float barPosition = 0.0f;
    int32_t lastBar = 0;
    float beatsPerBar = 4.0f;
    float barsPerSample = 0.0f;
    float beatsPerSample = 0.0f;
    Relaxed<int32_t> beatFlag = 0;  // shared with the editor's idle

private:
    // Tests reach the members below through TestAccess (defined in tests/rondo).
    friend struct TestAccess;
    // The re-mapping's AVX2 loops run when the processor has AVX2; the plain
    // loops give the same bits.
    bool useAvx2 = false;
    // Layer frames whose samples are already in the loop buffers are computed
    // ahead, a share in each block of the hop before the one that needs them,
    // so that no block carries a whole hop of frames. false computes every
    // frame at its hop; the output is the same either way.
    bool computeAhead = true;
    // Channel frames taken whole from the ones computed ahead, those whose
    // analysis was computed ahead and that were re-mapped at their hop, those
    // computed at their hop; the stages (an analysis or a re-mapping) computed
    // ahead, and the most in one block (for the tests; the stages computed at
    // hops also bound a block's stages computed ahead). The stages thrown away
    // are stages - 2 * taken - analysed.
    struct AheadCounts {
        int64_t taken = 0, analysed = 0, onTime = 0, stages = 0;
        int mostInOneBlock = 0;
    } aheadCounts;
    // Samples the file reads of loads and moves asked their readers for (each
    // block's frames times the file's channels), for the tests: a load's work
    // follows the frames its file holds, whatever its header declares. Loads
    // of different layers may run on different threads at once.
    std::atomic<int64_t> samplesAskedOfFiles{0};
    // Tests only: run, when set, between the two steps of a MIDI volume
    // change (the channel's layer selected, then its gain set), where another
    // thread may change the layer selection.
    using VolumeSeam = void (*)(rondo&);
    VolumeSeam betweenVolumeSteps = nullptr;

    static constexpr int kScratchFrames = 4096;
    // Stores parameter p (plug-in numbering) in the current program and the
    // live members, per-layer ones on layer k. True when a layer's file
    // position changed: the caller has the file read again.
    bool storeParameter(int p, int k, float value);
    // storeParameter, and the plug-in build's editor hears of it.
    bool storeAndShow(VstInt32 index, int k, float value);
    // setProgram with programLock held.
    void applyProgram(int program);
    // The constructor's steps after the engine's.
    void construct();
    // One block, always overwriting the outputs with the layers; with dryTo,
    // the dry path's samples go there too (two channels of n).
    void renderBlock(float** inputs, float** outputs, VstInt32 n, float* const* dryTo);
    // Puts every member the processing builds up back to its state at
    // construction (see the class comment for what that takes in); the
    // settings and the layers' samples stay. No allocation: also at a block
    // start.
    void restartProcessing();
    // The effect's part of a restart: restartProcessing, when a block ran since the last one.
    void restartEffect() override;
    // The bands value's size, hop N/8, Blackman windows.
    Geometry selectedGeometry() override { return {fftSizeFor(bands), 3, kBlackman}; }
    // A new size clears the spectra and every layer's phase-vocoder memories.
    void frameSizeChanged() override;
    // FFT size for a bands value: 2 * 2^int(10v + 3), 16 to 16384.
    static int fftSizeFor(float bandsValue);
    float rate() const;
    void releaseLayer(int k, int64_t t);
    void moveTransport(int k, float armed, float plain);
    void startLayer(int k, int64_t t);
    void recordLayer(int j, float** inputs, VstInt32 n, float g, int mode);
    // What a hop takes of the frame computed ahead.
    enum class Taken { nothing, analysis, whole };
    Taken analyse(pvocinfo& pv, int c, int k);
    void windowFrame(const float* head, int count, const float* tail, int startIndex, int c);
    void synthesise(pvocinfo& pv, int c, float p, Taken taken);
    // getSamples on a given layer state, end fraction and beat. destination
    // may be null (the walk alone); span, when given, receives the lowest and
    // highest buffer position read (not masked).
    int32_t readLoop(float* destination, int32_t count, looplayer& l, bool hold, int channel, int32_t pos,
                     float& fraction, float& beat, int32_t* span = nullptr) const;
    // The loop timing of a layer (block step 14) for a size N and hop ratio;
    // false when the loop has no length and its timing stays as it is.
    bool loopTiming(const looplayer& l, int N, float sr, float ratio, float& outputLength, float& sourceLength,
                    float& nextRestartBeat) const;
    // Layer k's pitch ratio times the bend: the pitch its frames are re-mapped at.
    float pitchOf(int k) const { return layers[k].pitchRatio * bendFactor; }
    bool analysisCurrent(int k, int c) const;
    bool remapCurrent(int k, int c) const;
    bool mayRecordOver(int k, const int32_t* span, int32_t samples, int32_t margin) const;
    void analyseAhead(int k, int c);
    void remapAhead(int k, int c);
    void computeFramesAhead(VstInt32 n, int onTime);
    // Loads, with readerLock[k] held: each fills samples of its own (the
    // layer's pending load, which it overtakes, or spare ones) and hands them
    // over; while the effect is being built they write the layer directly.
    // A load reads from the layer's current file position, so it also
    // settles every move asked for before it began.
    void clearLayer(int k);
    int32_t loadLayer(int k, const char* path);
    void moveLayer(int k);
    // A program's layer: the file at path (none when null) if it opens, else
    // silence; the overview from all of it.
    void loadProgramLayer(int k, const char* path);
    int32_t openLayerFile(int k, const char* path, int64_t* first);
    bool fillFromFile(int k, int64_t startFrame, layersamples& into);
    layersamples* samplesToFill(int k);
    void handOver(int k, layersamples* filled);
    void dropFill(layersamples* into);
    void freeReturned(int k);
    void requestMove(int k);
    // With readerLock[k] held: the moves asked for up to `asked` are done.
    void settleMoves(int k, uint32_t asked);
    void startLoader();
    void stopLoader();
    void loaderLoop();
    // Frees every layer's samples and any load not taken (construction
    // failed, or destruction, with the loader stopped).
    void releaseSamples();
    // Audio thread, at the start of a block: each layer whose load is ready
    // takes it and gives back the samples it played.
    void takeLoads();
    void storeInProgram(int p, float v, int k);

    const Build buildKind;
    // The sizes the frames computed ahead were last seen with, the layers'
    // pitches, and whether each keeps changing (then the stages that depend
    // on it are left to the hop).
    int32_t aheadSizes[3] = {};  // N, analysis hop, synthesis hop
    float aheadPitch[kLayers] = {};
    Settling sizeSettling, pitchSettling[kLayers];
    int activeMode = 0;       // channel mode of the current block
    DryDelay<kToldDelay> dry;  // the input at the told delay, fed by every block
    bool processedSinceRestart = false;  // a block ran since construction or the last restart
    float blockRate = 0.0f;   // the RTAS build: the rate of the last block
    int windowSize = 0;       // size the Blackman windows were last built for
    std::unique_ptr<float[]> scratchStorage;
    float* scratch[2] = {nullptr, nullptr};  // accumulating calls render here first
    float* dryScratch[2] = {nullptr, nullptr};  // the dry path beside them while bypassed or switching
    std::unique_ptr<float[]> polarStorage;
    std::unique_ptr<remapscratch> remap;
    std::unique_ptr<pvocinfo[]> pvocStorage;

    // File-position reads, handed to the loader by setParameter on any
    // thread: it counts the request and posts the semaphore (no lock, no
    // allocation, never waits); the loader sleeps on it, so an idle instance
    // never wakes. A layer's moves are done up to movesDone, which only a
    // holder of its readerLock writes.
    std::atomic<uint32_t> movesAsked[4] = {};
    std::atomic<uint32_t> movesDone[4] = {};
    std::mutex readerLock[4];  // never taken by the audio thread

    // Program changes and chunks, one at a time (ui threads only).
    std::mutex programLock;
    // Written only with programLock held: programSerial is odd while a
    // program change runs; programBpm is the tempo the last one set. The
    // audio thread, seeing a change finished, takes programBpm as its last
    // tempo (a program's tempo is no change to keep loops' lengths over),
    // and while one runs it defers its tempo steps to the next block.
    std::atomic<uint32_t> programSerial{0};
    Relaxed<float> programBpm = 0.5f;
    uint32_t seenProgramSerial = 0;  // audio thread's

    // Per layer, the hand-over of loaded samples: empty, a load ready for the
    // audio thread (tagged kReady), or the samples the audio thread gave back
    // when it took one, for the loader thread to free. The audio thread only
    // ever swaps a ready load for its own samples, in one compare-exchange.
    static constexpr uintptr_t kReady = 1;
    std::atomic<uintptr_t> handover[kLayers] = {};
    // Set once the effect is built. Before, no audio thread can hold it and
    // loads fill the layers' own samples in place.
    Relaxed<bool> handingOver = false;
    float shownShape[looplayer::kOverviewSize] = {};  // getWaveShape's copy
    sem_t loaderWake;
    std::atomic<bool> loaderStop{false};
    std::thread loader;
};

}  // namespace rondofx
