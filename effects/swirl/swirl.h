// swirl: the phaser. Eight second-order all-pass sections per channel
// (normalized lattice form, which a sweep cannot feed with energy), swept by
// a sine, triangle or random-ramp LFO (stereo offset, optional tempo lock) and
// pushed up by an envelope follower; taps after 2, 4, 6 and 8 sections are
// added to the dry input, saturated by an arctangent and fed back, the
// feedback held where the loop would otherwise ring or latch on its own.
//
// One class, two builds chosen at construction:
//   Build::Vst   the VST/AU build: parameters 0..13, tempo from the host's
//                time information; its editor (swirlEditor) follows every
//                parameter change.
//   Build::Rtas  the RTAS build: parameters 2..15 (0 and 1 are spare slots),
//                no editor of its own; its adapter writes `fs` and `hostTempo`
//                before every block.
//
// Threads: setParameter/getParameter come from any thread and only store or
// read values; processEvents, processReplacing and process run on the audio
// thread; the rest on the host's UI thread.
//
// Its loops are plain (no vector kernels); all of swirl's types live in
// namespace swirl.
#pragma once

#include <atomic>
#include <memory>

#include "effects/swirl/swirldsp.h"
#include "platform/relaxed.h"
#include "platform/vst/audioeffect.h"

namespace swirl {

// A program: values written on whichever thread sets a parameter (MIDI
// controllers on the audio thread), read on the host's threads.
struct TarnSwirlProgram {
    TarnSwirlProgram();
    Relaxed<float> value[14];  // by parameter, counted from the first parameter of the build
    char name[24];
};

class TarnSwirl : public AudioEffectX {
public:
    enum class Build { Vst, Rtas };

    // Parameters, counted from the first parameter of the build.
    enum Param {
        kLfoFreq,
        kFrequency,
        kLfoDepth,
        kFeedback,
        kLfoShape,
        kBandwidth,
        kLfoPhase,
        kLfoLock,
        kAutoPhase,
        kStage2,
        kStage4,
        kStage6,
        kStage8,
        kSpare,
        kNumParams  // 14
    };
    static constexpr int kNumPrograms = 10;
    static constexpr int kRtasBase = 2;  // RTAS parameter k is parameter k - 2

    TarnSwirl(audioMasterCallback audioMaster, Build build);
    ~TarnSwirl() override;

    Build build() const { return build_; }
    int base() const { return base_; }  // host index of the first parameter

    // ---- lifecycle (ui) ---------------------------------------------------------
    void resume() override;

    // ---- parameters and programs (any) -------------------------------------------
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;

    // ---- identity (any) ----------------------------------------------------------
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return 1000; }
    VstInt32 canDo(char* text) override;
    VstPlugCategory getPlugCategory() override { return kPlugCategEffect; }

    // ---- audio thread ------------------------------------------------------------
    VstInt32 processEvents(VstEvents* events) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    // Adds the effect's output onto what the outputs hold.
    // One envelope step for x; returns the ring's mean.
    float envelopeFollower(float x) { return envelope.step(x); }
    // The host tempo in beats per second, or 0 without a valid tempo.
    float getMIDIClockPeriod();

    // ---- state (read by tests; written directly by the RTAS adapter) --------------
    // Written by host calls and the RTAS adapter, read while processing.
    Relaxed<int> stereo = 0;
    Relaxed<bool> arrangementSet = false;
    Relaxed<float> fs = 44100.0f;
    Relaxed<float> hostTempo = 0.0f;  // RTAS build only
    std::unique_ptr<TarnSwirlProgram[]> programs;
    Relaxed<float> paramValue[kNumParams] = {};  // targets, set on any thread
    float smoothValue[kNumParams] = {};  // smoothed per sample, 0..1
    float smoothStep[kNumParams] = {};
    const float twoPi = 6.2831855f;
    const float pi = 3.1415927f;
    swirl::Lfo lfo;
    std::atomic<const float*> lfoTable;
    swirl::EnvelopeFollower envelope;

    struct Channel {
        swirl::AllpassSection sections[8] = {};
        float feedback = 0.0f;  // the last mix before saturation
        // The coefficients and what they were made from: unchanged inputs reuse them.
        float fc = 0.0f, b = 0.0f, rate = 0.0f;
        swirl::LatticeCoefficients c = {};
    };
    Channel channels[2];  // left, right

private:
    void run(float** inputs, float** outputs, VstInt32 n);
    // One sample through the chains of the first `count` channels, side by side.
    template <int count>
    void runChains(const float* in, const float* lfoValues, float f, float b, float env, float feedback, float* out);
    void clearState();
    // The parameter at a host index, or -1 for none.
    int paramAt(VstInt32 index) const;
    float beatsPerSecond();

    const Build build_;
    const int base_;
    Relaxed<float> spare_[kRtasBase] = {};  // RTAS slots 0 and 1: stored, never used
    float lastRateValue_ = -1.0f;  // the free-rate cache: one power per change
    float lastRate_ = 0.0f;
};

}  // namespace swirl
