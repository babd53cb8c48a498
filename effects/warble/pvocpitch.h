// warble: the spectral pitch effect. Once per hop it measures the frequency of
// every FFT bin, multiplies it by the pitch ratio (step, octave and cents, from
// an equal-tempered or a just step table), optionally snaps it onto a harmonic
// of the held MIDI notes, and resynthesises either by moving each partial to the
// bin of its new frequency (FFT path) or with a bank of sine oscillators.
//
// One class serves both builds. The build is chosen at construction:
// - Build::Vst: parameters at indices 0..8 of 10;
// - Build::Rtas: parameters at indices 2..10 of 12 (the RTAS control numbering),
//   its own just ratios, no editor.
// The plug-in build creates its editor (pvocpitcheditor) and tells it of every
// parameter change.
//
// Threads: setParameter/getParameter, programs and texts come from any thread
// and only store or read values; processEvents, noteOn, noteOff, bendPitch,
// processBlock and everything it calls run on the audio thread and never
// allocate, lock or loop unboundedly. setSampleRate may come from either (the
// RTAS render sets it before every block): it rebuilds the harmonic tables in
// place.
//
// Layout: the Part's logic (parameters, MIDI, the hop, the timing of the
// sine bank's runs) is here and in pvocpitch.cpp; the per-bin loops and the
// sine bank's inner loops are in kernels.cpp (declared in kernels.h), each
// plain and in vector forms with the same bits. The per-bin loops run their
// AVX-512 form where the processor module (engine/processor.h) reports
// AVX-512 F; the bank runs the form that module's timing picked for the
// process (processor::sineBankLoop). All of warble's types live in namespace
// warble.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "effects/applied.h"
#include "engine/processor.h"
#include "engine/spect.h"
#include "platform/relaxed.h"

namespace warble {

// A program: values written on whichever thread sets a parameter (MIDI
// controllers on the audio thread), read on the host's threads.
struct pvocpitchprogram {
    Relaxed<float> pitchShift = 0.5f;
    Relaxed<float> octave = 0.5f;
    Relaxed<float> bands = 0.75f;
    Relaxed<float> partialGate = 0.16666666f;
    Relaxed<float> cents = 0.5f;
    Relaxed<float> sineFft = 0.0f;
    Relaxed<float> tuning = 0.0f;
    Relaxed<float> midiHarmonics = 1.0f;
    Relaxed<float> midiVocoder = 0.0f;
    char name[24] = "Init";
};

class pvocpitch : public spect {
public:
    enum class Build { Vst, Rtas };

    // Parameters in table order; the index a host sees is this plus paramBase().
    enum Param {
        kPitchShift,
        kOctave,
        kBands,
        kPartialGate,
        kCents,
        kMidiHarmonics,
        kSineFft,
        kMidiVocoder,
        kTuning,
        kNumEffectParams  // 9
    };
    static constexpr int kNumPrograms = 16;
    static constexpr int kVstParams = 10;   // index 9 carries no parameter
    static constexpr int kRtasParams = 12;  // indices 0, 1 and 11 carry none
    static constexpr int kVoices = 16;
    static constexpr int kHarmonics = 20;
    static constexpr int kNotes = 128;
    static constexpr int kSineTableSize = 16384;
    static constexpr int kPolarSize = 65538;  // (magnitude, phase) pairs for N = 16384, with room
    static constexpr int kPhaseSize = 32769;

    pvocpitch(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams, Build build = Build::Vst);
    ~pvocpitch() override;

    Build build() const { return build_; }
    int paramBase() const { return build_ == Build::Rtas ? 2 : 0; }

    // ---- parameters, programs and texts (any thread) ------------------------------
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
    void setSampleRate(float rate) override;


    // ---- audio thread --------------------------------------------------------------
    VstInt32 processEvents(VstEvents* events) override;
    void noteOn(int note);
    void noteOff(int note);
    void bendPitch(int value14);  // 0..16383, 8192 is the centre
    // The bands value's FFT size (step 1 of a hop; a bypassed hop runs it too).
    void updateFFT() override;
    int selectedFrameSize() override { return selectedGeometry().size; }
    // The bands value's size, hop N/8, Blackman windows.
    Geometry selectedGeometry() override { return {fftSizeFor(bands), 3, kBlackman}; }
    // The engine's driver, with the sine bank's hop in progress made as far as
    // each stretch of the host's block reaches into the hop (see BankRun).
    void processActual(float** inputs, float** outputs, VstInt32 sampleFrames, bool replacing) override;
    void processBlock() override;
    void suspend() override;  // finishes the sine bank's hop in progress, then clears
    void fftPitchShift(float* outSpectrum, const float* inSpectrum, float* polarIn, float* polarOut,
                       float* lastPhase, float* sumPhase);
    // One whole hop of the sine bank at once, added into out.
    void addSynth(float* out, float* polar, float* state, float* lastPhase, float* oscPhase);

    // FFT size for a bands value: 2 * 2^trunc(10v + 3), 16 to 16384.
    static int fftSizeFor(float bands);
    // Frequency ratio for the given parameter values (all limited to 0..1).
    float ratioFor(float pitchShift, float octave, float cents, float tuning) const;

    std::unique_ptr<pvocpitchprogram[]> programs;
    // Live parameter values: set on any thread, read by the audio thread.
    Relaxed<float> pitchShift = 0.0f;
    Relaxed<float> octave = 0.0f;
    Relaxed<float> bands = 0.0f;
    Applied lastBands;
    Relaxed<float> partialGate = 0.0f;
    float gateAmplitude = 0.0f;
    Relaxed<float> cents = 0.0f;
    Relaxed<float> sineFft = 0.0f;
    Relaxed<float> midiVocoder = 0.0f;
    Relaxed<float> tuning = 0.0f;
    Relaxed<float> midiHarmonics = 0.0f;
    float voiceHarmonics[kVoices][kHarmonics] = {};
    float harmonicList[kVoices * kHarmonics] = {};
    float harmonicTable[kNotes][kHarmonics] = {};
    float oddHarmonicTable[kNotes][kHarmonics] = {};
    int32_t noteVoice[kNotes];
    float* sineTable = nullptr;
    int32_t sineTableSize = kSineTableSize;
    float sineTableLength = float(kSineTableSize);
    int32_t sineTableMask = kSineTableSize - 1;
    float bendFactor = 1.0f;
    float* oscPhase[2] = {};
    float* polarIn[2] = {};
    float* polarOut[2] = {};
    float* partialState[2] = {};
    float* lastPhase[2] = {};
    float* sumPhase[2] = {};
    char tetNames[25][8] = {};
    float tetRatios[25] = {};
    char justNames[25][8] = {};
    float justRatios[25] = {};
    float pitchRatio = 1.0f;
    int32_t heldNotes = 0;

    // The output path the last hop ran. A hop on the other path starts it as
    // a reset would leave it (startPath); None until the first hop.
    enum class OutputPath { None, Fft, Bank };
    OutputPath outputPath = OutputPath::None;
    // Bins whose sine-bank state may not be 0: the most the bank has run since
    // it was last cleared, so a switch clears only those.
    int bankBinsUsed = 0;
    // The next hop that hears sound takes its own analysis phases as the
    // previous frame's, and its FFT path starts its synthesis phases from
    // them: after a start and a size change, which leave no previous frame to
    // run on from (phases of 0 would make up every bin's frequency and start
    // every partial of the FFT path in phase, a burst).
    bool phasesFromFrame = true;
    // Hops after that first one whose frames still hold silence from before
    // the start: their synthesis phases follow the input's too.
    int fillingHops = 0;

    // Vector instructions for the per-bin loops of the hop: AVX-512, or one
    // bin at a time (every narrower value). Both give the same values.
    enum class Simd { Scalar, Vec4, Avx2, Avx512 };
    // The widest the processor has (processor::features).
    static Simd widestSimd();
    // The sine bank's inner loop: all its forms give the same samples.
    using BankLoop = processor::BankLoop;

    // One channel's hop of the sine bank. The hop's targets are set when its
    // analysis ends; its samples are made over the following hop, each stretch
    // of the host's blocks making as many as it has played of that hop, and
    // the last finishes it before the next analysis. They land where a whole
    // hop made at once would (the output FIFO's last hop, played N - hop
    // samples later), each sample the sum of the same oscillators in the same
    // order, so output and delay are those of the whole hop; the work is
    // spread over the blocks instead of falling on the one that ends the hop.
    struct BankRun {
        float* out = nullptr;  // the hop's samples
        float* osc = nullptr;  // table phases, written back when the hop is done
        // Per sounding oscillator, ascending: its bin, and its amplitude,
        // increment and table phase where the last stretch left them, with
        // their steps per sample.
        int32_t* bins = nullptr;
        float* amp = nullptr;
        float* step = nullptr;
        float* phase = nullptr;
        float* ampStep = nullptr;
        float* incStep = nullptr;
        int sounding = 0;
        int made = 0;    // samples made so far
        int length = 0;  // the hop; 0 when nothing is in progress
    };
    BankRun bankRuns[2];
    // Sets up a hop of the bank into run (finishing the run it held first):
    // measures the bins, vocodes, gates and takes the sounding oscillators'
    // glides; their state holds the hop's targets from here on.
    void beginBank(BankRun& run, float* out, float* polar, float* state, float* lastPhase, float* oscPhase);
    // Makes run's samples up to upTo (limited to the hop); the last settles its oscillators.
    void advanceBank(BankRun& run, int upTo) const;

private:
    // Tests reach the members below through TestAccess (defined in tests/warble).
    friend struct TestAccess;
    // The forms that run: the constructor takes the widest per-bin loops and
    // the bank loop the processor module's timing picked for this process;
    // tests choose the others to compare them.
    Simd simd = widestSimd();
    BankLoop bankLoop = BankLoop::Scalar;

    // Stores a parameter in the current program and the live member.
    void storeParameter(VstInt32 index, float value);
    // Restarts (a new instance, a host's resume) drop both output paths'
    // state, the sine bank's hop in progress (not finished), held notes and
    // bend; the bands value is applied again at the next hop.
    void restartEffect() override;
    // A new size clears both channels' phase memories.
    void frameSizeChanged() override;
    // Channel c's synthesis phases (sumPhase) from the previous frame's
    // analysis phases (lastPhase), which for the first frame are its own;
    // whether that first frame holds any sound.
    bool takeFramePhases(int c, int bins, bool first);
    // A path switched in starts from a reset: the sine bank's oscillators
    // silent at table phase 0; the FFT path's synthesis phases at the last
    // hop's analysis phases (both 0 in a new instance), so its partials start
    // where the input's are instead of all in phase.
    void startPath(OutputPath path);
    void releaseNotes();
    void buildHarmonicTables(float rate);
    void rebuildHarmonicList();
    // The MIDI vocoder on one (magnitude, frequency) pair; harmonic values are
    // multiplied by scale (1 for frequencies, the table length for increments).
    void vocode(float& amplitude, float& frequency, float scale, int filled) const;
    int filledHarmonics() const;
    int bankCount() const;
    // A stretch makes the bank's samples in whole multiples of this (the widest vector).
    static constexpr int kBankRounding = 16;
    // Loudness tiers of the FFT path's placement: 40 at the lowest gate (-120 dB).
    static constexpr int kMaxTiers = 300;
    static constexpr int kTierSearch = 512;  // a power of two above kMaxTiers

    Build build_;
    float tableRate = 0.0f;  // the rate the harmonic tables were built for
    std::unique_ptr<float[]> storage;
    // Per-hop index lists: the FFT path's tier and target of each bin and its
    // bins sorted by tier, the sine bank's sounding oscillators.
    std::unique_ptr<int32_t[]> binScratch;
    std::unique_ptr<float[]> binPhases;  // the FFT path's phase of each source bin at its target
    std::unique_ptr<float[]> bankStorage;     // the bank runs' arrays
    std::unique_ptr<int32_t[]> bankBins;
};

}  // namespace warble
