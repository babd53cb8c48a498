// grainmill: the phase-mash effect. Once per hop it shifts the magnitude
// spectrum circularly, rebuilds every bin's phase from its analysis phase
// difference (partly nulled, offset and jittered with noise), optionally
// scrambles the bins, and sets the output gain. Its output is its input
// through the engine's frames, so the host is told a delay of N, the FFT size
// the bands parameter picks.
//
// One build serves both entries of its bundle: parameters sit at indices 2..10
// (indices 0 and 1 carry none), as the RTAS control numbering needs.
//
// Threads: setParameter/getParameter come from any thread and only store or
// read values; resume comes from a host thread while processing is stopped;
// processEvents, updateFFT and processSpect run on the audio thread.
//
// Its loops are plain (the engine's polar conversions are vectorised in
// engine/polarmath); all of grainmill's types live in namespace grainmill.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/applied.h"
#include "engine/spect.h"
#include "platform/relaxed.h"

namespace grainmill {

// A program: values written on whichever thread sets a parameter (MIDI
// controllers on the audio thread), read on the host's threads.
struct robotprogram {
    Relaxed<float> value[11];  // entries 0 and 1 belong to no parameter
    char name[24];
};

class robot : public spect {
public:
    enum Param {
        kBandShift = 2,
        kPhaseShift,
        kBands,
        kPhaseNull,
        kScramble,
        kPhaseNoise,
        kPhaseReset,
        kGain,
        kLabel,
        kNumParams  // 11
    };
    static constexpr int kNumPrograms = 16;
    static constexpr int kPolarSize = 65536;
    static constexpr int kPhaseSize = 32768;

    robot(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    ~robot() override;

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

    // ---- audio thread ----------------------------------------------------------
    VstInt32 processEvents(VstEvents* events) override;
    void updateFFT() override;
    int selectedFrameSize() override { return selectedGeometry().size; }
    // The bands value's size, hop N/8, Blackman windows.
    Geometry selectedGeometry() override { return {2 * bandsFor(param[kBands]), 3, kBlackman}; }
    void processSpect() override;

    // Bands for a bands value: 2^int(10v + 3) for v in 0..1 (8 to 8192).
    static int bandsFor(float value);
    // One step of the generator; returns u in [0, 1].
    double nextRandom();
    void reshuffle();

    std::unique_ptr<robotprogram[]> programs;
    Relaxed<float> param[kNumParams];  // set on any thread, read at the start of a hop
    Applied lastParam[kNumParams];     // the values the hops applied
    uint32_t randomState = 12345678u;
    std::unique_ptr<int32_t[]> permutation;
    float* polarIn[2] = {};
    float* polarOut[2] = {};
    float* lastPhase[2] = {};
    float* sumPhase[2] = {};
    int32_t binShift = 0;

private:
    // Restarts (a new instance, a host's resume): every setting applied again
    // at the next hop, the generator at its seed, the identity permutation,
    // zero polar spectra.
    void restartEffect() override;
    // A new size starts the phases on the (pi/4) i ramp.
    void frameSizeChanged() override { resetPhases(); }
    void resetPhases();
    void processChannel(int c);
    bool changed(int index) const;

    // The parameter values of the current hop, read once at its start and
    // limited to 0..1, so both hooks see one consistent set.
    float hopParam[kNumParams];
    std::unique_ptr<float[]> storage;
};

}  // namespace grainmill
