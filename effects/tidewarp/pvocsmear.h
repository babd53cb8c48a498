// tidewarp: the smear and time-stretch effect. The last 524288 input samples
// of each channel are kept in a capture ring; up to eight voices are started in
// turn at a rate (or at the host's beat), each capturing a stretch of the ring
// and replaying it slowed down by 1..100, either through a phase vocoder of its
// own or as overlapping Hann-windowed grains with random start jitter.
//
// One class serves both builds. The VST/AU build has its parameters at indices
// 0..7 (9 declared); the RTAS build has them at 2..9 (11 declared), creates no
// editor and takes the tempo from `hostTempo`, which its adapter writes. The
// VST/AU build creates its editor (pvocsmeareditor) and tells it of every
// parameter change.
//
// Bypassed (the host's soft bypass, or the RTAS master bypass through it), the
// host hears the input at the delay it is told, kToldDelay samples, while the
// voices run on underneath: switching back gives what the effect plays at that
// moment, with nothing of its timeline lost. A switch either way fades between
// the two (engine/bypassfade.h).
//
// resume starts the processing afresh: nothing captured or played before it
// is heard after it, and the effect then renders as a new instance with the
// same settings would. The RTAS build, which has no resume, does the same when
// a block comes at another sample rate.
//
// Threads: setParameter/getParameter and the text calls come from any thread
// and only store or read values. processActual, processEvents and everything
// they call run on the audio thread: no allocation, no locks, bounded loops.
// Construction, resume and suspend come from host threads.
//
// Layout: the Part's logic is here and in pvocsmear.cpp, scheduler.cpp,
// pvocvoices.cpp and grains.cpp; the per-frame vector kernels they call by
// name are in kernels.cpp (declared in kernels.h), each plain and for
// AVX-512 with the same bits, the AVX-512 form running where the processor
// module (engine/processor.h) reports AVX-512 F and DQ. All of tidewarp's
// types live in namespace tidewarp.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/applied.h"
#include "effects/drydelay.h"
#include "effects/settling.h"
#include "engine/spect.h"
#include "platform/relaxed.h"

namespace tidewarp {

// A program: values written on whichever thread sets a parameter (the tempo
// lock and MIDI controllers on the audio thread), read on the host's threads.
struct pvocsmearprogram {
    Relaxed<float> stretch = 0.1f;
    Relaxed<float> pvocbands = 0.7f;
    Relaxed<float> type = 1.0f;
    Relaxed<float> rate = 0.6241963505744934f;
    Relaxed<float> tempolock = 0.0f;
    Relaxed<float> grainsize = 0.2f;
    Relaxed<float> grainshimmer = 0.4f;
    Relaxed<float> voices = 0.34f;
    char name[24] = "Init";
};

// Per-voice, per-channel phase-vocoder state.
struct pvocinfo {
    static constexpr int kBins = spect::kMaxFFTSize / 2 + 1;  // 8193
    static constexpr int kMaxHop = spect::kMaxFFTSize / 8;    // the largest analysis hop

    pvocinfo();
    void clearMemory();  // indices, all arrays, and the frame computed ahead

    int32_t hopReadIndex = 0;
    int32_t analysisIndex = 0;
    int32_t synthesisIndex = 0;
    float* lastPhase;     // kBins
    float* sumPhase;      // kBins
    float* outputBuffer;  // kMaxFFTSize, a ring from synthesisIndex on
    float* inputFrame;    // kMaxFFTSize, a ring from analysisIndex on

    // The channel's next frame, computed before its hop from the state above
    // and the values it was read with. Its hop uses it when it reads the same
    // samples with the same sizes; the phase memories it leaves then take the
    // place of lastPhase and sumPhase.
    struct Ahead {
        bool ready = false;
        int32_t fftSize = 0, analysisHop = 0, synthesisHop = 0, analysisIndex = 0;
        int32_t readPosition = 0, captureStart = 0, captureEnd = 0;
        float* samples;    // kMaxHop: the analysis hop it read
        float* time;       // kMaxFFTSize: its inverse transform
        float* lastPhase;  // kBins
        float* sumPhase;   // kBins
    } ahead;

private:
    std::unique_ptr<float[]> storage;
};

// One grain of a granular voice. Times are grain-clock values (see
// pvocsmear::grainEpoch), in samples.
struct SmearGrain {
    float start = 0.0f;
    float length = 0.0f;
    float end = 0.0f;
    float windowStep = 0.0f;
    float readPosition = 0.0f;  // ring position, within the ring
    float step = 1.0f;
    bool active = false;
};

struct SmearVoice {
    static constexpr int kGrains = 8;

    int32_t readPosition = 0;  // not masked: the ring is read at readPosition & ringMask
    int32_t captureStart = 0;
    int32_t captureEnd = 0;    // exclusive
    int64_t triggerTime = 0;   // sampleClock at the start; in granular mode of the last grain
    SmearGrain grains[2][kGrains];  // [channel][grain]; grain k of both channels moves together
    pvocinfo pvoc[2];               // [channel]
};

class pvocsmear : public spect {
public:
    enum class Build { vst, rtas };

    // Parameters in engine order; the index a host sees is this plus indexBase().
    enum Param { kStretch, kRate, kPvocbands, kGrainsize, kGrainshimmer, kType, kTempolock, kVoices, kNumLive };
    static constexpr int kNumPrograms = 16;
    static constexpr int kNumParamsVst = 9;
    static constexpr int kNumParamsRtas = 11;
    static constexpr int kMaxVoices = 8;
    static constexpr int kRingSize = 524288;
    static constexpr int kMaxFadeLength = 4800;  // 25 ms at the highest rate, 192 kHz
    // The delay the host is told: the engine's frame at construction. The
    // voices replace the engine's driver and never announce another.
    static constexpr int kToldDelay = 1024;

    pvocsmear(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams, Build build);
    ~pvocsmear() override;

    Build build() const { return build_; }
    int indexBase() const { return build_ == Build::rtas ? 2 : 0; }

    // ---- parameters and programs (any thread) -----------------------------------
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;

    // ---- lifecycle (ui) ---------------------------------------------------------
    void resume() override;

    // ---- audio thread -------------------------------------------------------------
    VstInt32 processEvents(VstEvents* events) override;
    void processActual(float** inputs, float** outputs, VstInt32 sampleFrames, bool replacing) override;

    void tempoLock();
    void startCapture(int offset, int32_t position);
    int32_t getSamples(float* destination, int count, int voice, int channel, int32_t position);
    int pvocStretch(float** outputs, int n);
    void pvocBlock(int voice);
    // aheadLeft/aheadRight: that channel takes its frame computed ahead.
    void phaseStretch(int voice, bool aheadLeft = false, bool aheadRight = false);
    int grainStretch(float** outputs, int n);
    uint32_t randomULong();

    // Cubic (4-point Hermite) read of a ring at position p.
    float cubicRead(const float* ring, float p) const;
    // FFT size for a pvocbands value: 2 * 2^int(10x + 3), 16..16384.
    static int fftSizeFor(float value);
    // Voice count for a voices value: int(6x + 2), 2..8.
    static int voicesFor(float value);

    // ---- state (public for the editor and the tests) --------------------------------
    std::unique_ptr<pvocsmearprogram[]> programs;
    // Live parameter values: set on any thread, read by the audio thread. The
    // last-applied copies are the audio thread's.
    Relaxed<float> stretch = 0, voices = 0, pvocbands = 0, type = 0;
    Applied lastVoices, lastPvocbands;
    float appliedType = 0;
    Relaxed<float> rate = 0, grainsize = 0, grainshimmer = 0;
    Applied lastRate;
    float appliedGrainsize = 0, appliedGrainshimmer = 0;
    Relaxed<float> tempolock = 0;
    Relaxed<float> hostTempo = 0;  // beats per minute, written by the RTAS adapter before every block
    float voiceGain = 0.707f;
    int processing = 0;
    int numVoices = 4;
    SmearVoice voice[kMaxVoices];
    float* ringL = nullptr;
    float* ringR = nullptr;
    int ringSize = kRingSize;
    int ringMask = kRingSize - 1;
    int writeIndex = 0;
    float windowSelector = 1.0f;
    Applied lastWindowSelector;
    int analysisHop = 0, synthesisHop = 0;
    float rateHz = 0, triggerPhase = 0, phaseIncrement = 0, captureLength = 0, periodSamples = 0;
    float timeRatio = 1.0f;
    uint32_t randomSeed = 12345678u;
    float fs = 44100.0f;
    int currentVoice = 0;
    // Samples produced since construction. 64 bits: it never wraps.
    int64_t sampleClock = 0;
    // Grain times are stored relative to this clock value, which moves forward
    // by whole steps once the clock is 2^24 past it, so that they never lose the
    // precision a float has below 2^24. It stays 0 for the first 2^24 samples.
    int64_t grainEpoch = 0;
    static constexpr int64_t kEpochLimit = int64_t(1) << 24;
    static constexpr int64_t kEpochStep = int64_t(1) << 23;
    int fadeLength = 0;
    float* fadeTable = nullptr;  // kMaxFadeLength floats, fadeLength of them in use
    float* polarL = nullptr;
    float* polarR = nullptr;
    float loadedRate = 0;  // the SDK rate fs was last taken from (RTAS build: recomputed on change)
    DryDelay<kToldDelay> dry;  // the input at the told delay, fed by every block

private:
    // Tests reach the members below through TestAccess (defined in tests/tidewarp).
    friend struct TestAccess;
    // Phase-vocoder frames whose input is already in the ring are computed
    // ahead, a share in each block of the hop before the one that needs them,
    // so that no block carries a whole hop of frames. false computes every
    // frame at its hop; the output is the same either way.
    bool computeAhead = true;
    // Channel frames taken from the ones computed ahead, computed at their hop
    // and computed ahead, and the most computed ahead in one block (for the
    // tests; those computed at their hop also bound a block's frames computed
    // ahead). The frames thrown away are computed - taken.
    struct AheadCounts {
        int64_t taken = 0, onTime = 0, computed = 0;
        int mostInOneBlock = 0;
    } aheadCounts;

    // The effect's part of a restart (construction, resume, a new rate in the
    // RTAS build): drops all the processing has built up (the capture ring,
    // the voices and their grains and frames, the scheduler, the clocks, the
    // generator, the dry path; nothing to drop when no block ran since the
    // construction or the last restart) and has the next block apply every
    // setting, as a new instance's first block does. No allocation: also at a
    // block start.
    void restartEffect() override;
    // The size, hop N/8 and the windows windowSelector picks.
    Geometry selectedGeometry() override;
    // A new size clears the phase-vocoder state of every voice.
    void frameSizeChanged() override;
    void loadSampleRate();  // fs, fadeTable and the rate members from the SDK's rate
    void applyRate(double exponentScale);
    void shiftGrainEpoch(int64_t relative);
    bool analyseVoiceChannel(pvocinfo& info, int channel, int32_t position, int voice);
    void analyseFrame(const float* input, int start, int channel);
    void synthesiseVoiceChannel(pvocinfo& info, int channel, bool ahead);
    void mixVoice(float* out, const pvocinfo& info, int hop, int count);
    void stretchPhases(const float* lastIn, const float* sumIn, float* lastPhase, float* sumPhase, const float* spectrum,
                       float* polar, float* out, float ratio);
    bool aheadCurrent(int voice, int channel) const;
    void computeFrameAhead(int voice, int channel);
    void computeFramesAhead(int n, int onTime);
    void dropFramesAhead();
    void runEngine(float** outputs, int n);
    Relaxed<float>* liveValue(int param);
    Relaxed<float>& programValue(pvocsmearprogram& p, int param);

    Build build_;
    bool processedSinceRestart = false;  // a block ran since construction or the last restart
    // The sizes the frames computed ahead were last seen with, and whether
    // they keep changing (the stretch automated, say): then every frame is
    // left to its hop.
    int32_t aheadSizes[3] = {};  // N, analysis hop, synthesis hop
    Settling sizeSettling;
    bool stereo = false;     // this block writes a second channel
    float blockStretch = 0;  // stretch as read at the start of the block
    std::unique_ptr<float[]> storage;
    float* scratch[2] = {};  // accumulating process renders here first
    float* dryScratch[2] = {};  // the dry path beside them while bypassed or switching
};

}  // namespace tidewarp
