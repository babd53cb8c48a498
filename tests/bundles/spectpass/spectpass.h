// A pass-through spectral effect on the engine: the base processSpect copies
// the spectrum, so the output is the input delayed by N. Parameters choose the
// FFT size and the window family, applied at the start of a hop as the real
// effects do. Its two programs differ only in name, and it names only the
// current one to the indexed query, as the SDK base does: the case hosts and
// fxhost must cope with. Used as a bundle by the conformance suite and host tests.
#pragma once

#include "engine/spect.h"

class SpectPass : public spect {
public:
    enum Param { kSize, kWindow, kNumParams };

    explicit SpectPass(audioMasterCallback master);
    ~SpectPass() override;

    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* text) override;
    void getProgramName(char* text) override;
    bool getEffectName(char* text) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;

    Geometry selectedGeometry() override;
    void updateFFT() override;
    void processSpect() override;

    // FFT size and window type a parameter value selects (clamped, NaN as 0).
    static int sizeFor(float value);
    static int windowFor(float value);

    long spectCalls = 0;  // hops that reached processSpect

private:
    void restartEffect() override;    // the parameters applied afresh
    void frameSizeChanged() override;  // the geometry in place is applied
    Relaxed<float> param[kNumParams] = {0.6f, 0.0f};  // 1024 points, Hamming; set on any thread
    int appliedSize = 0, appliedWindow = -1;
};
