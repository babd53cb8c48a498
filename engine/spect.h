// The phase-vocoder frame of the spectral effects.
//
// `spect` turns host blocks of any length into a steady cycle of hops: input is
// gathered into a hop-sized FIFO; at the end of every hop the last N input
// samples are windowed (rotated), transformed, handed to processSpect, inverse
// transformed and overlap-added into the output FIFO, which is played out over
// the following hop. An input sample leaves the engine N samples later, also
// when bypassed: the hops run on underneath and the output is the input of N
// samples before, faded in and out over a few milliseconds when bypass
// switches (engine/bypassfade.h); this driver announces the size the settings
// select whenever it changes.
//
// Effects read and write the members below directly; they plug in through the
// hooks updateFFT, processActual, processBlock and processSpect.
//
// A host's resume starts processing over as a new instance would: the driver
// goes back to hop position 0 with its frames cleared. Effects with state of
// their own override resume and reset it too; suspend, which size changes also
// call, only clears the frames and keeps the hop position.
//
// Threads: processReplacing/process and everything they call run on the audio
// thread and never allocate, lock or block. Construction, suspend, resume,
// setSpeakerArrangement and setBypass come from host threads.
#pragma once

#include <memory>

#include "engine/bypassfade.h"
#include "platform/fft/fft.h"
#include "platform/relaxed.h"
#include "platform/vst/audioeffect.h"

class spect : public AudioEffectX {
public:
    static constexpr int kMaxFFTSize = fft::kMaxSize;  // 16384
    static constexpr int kMinFFTSize = 1 << fft::kMinLog2;  // 16

    spect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams, VstInt32 numInputs,
          bool unitWindowSum);
    ~spect() override;

    // ---- host entry points (audio) ---------------------------------------------
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    // ---- host entry points (ui) ------------------------------------------------
    void suspend() override;  // clears FIFOs, histories and spectra; keeps hop position
    void resume() override;   // asks the host for MIDI events; restartDriver
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool setBypass(bool onOff) override;
    VstInt32 canDo(char* text) override;

    // ---- set-up, from constructors -------------------------------------------------
    // The delay the host is told before the first block (the size the first hop
    // will run at); later changes of N are announced by the driver.
    void setFrameDelay(int samples);

    // ---- hooks (audio) -----------------------------------------------------------
    // Size and window changes a hop applies before it runs, bypassed or not.
    virtual void updateFFT() {}
    // The FFT size the current settings select, which the next hop applies:
    // the delay the host is told. The base follows the size in use.
    virtual int selectedFrameSize() { return fftSize; }
    virtual void processActual(float** inputs, float** outputs, VstInt32 sampleFrames, bool replacing);
    virtual void processBlock();
    virtual void processSpect();  // base: copies spectrumIn to spectrumOut

    // ---- windows, size and transforms (audio; no allocation) ----------------------
    void initHammingWindows();
    void initVonHannWindows();
    void initBlackmanWindows();
    void initKaiserWindows();
    static float kaiserIno(float x);
    void scaleWindows();
    void setFFTSize(long size);
    void cartToPolar(const float* spectrum, float* polar) const;
    // Only bins 0 .. bins-1 (for effects that read no more); the rest of polar is left as it is.
    void cartToPolar(const float* spectrum, float* polar, int bins) const;
    void polarToCart(const float* polar, float* spectrum) const;
    // Forward transform of N samples into the half-complex layout (twice the
    // DFT), and the unnormalised inverse (a round trip gives 2N times the frame).
    void forwardFrame(const float* frame, float* spectrum);
    void inverseFrame(const float* spectrum, float* frame);

    // A program's name as hosts see it: one still named "Init" shows its number
    // counted from 1 ("Init 3"). text holds kTextScratch bytes.
    static void programDisplayName(const char* stored, int index, char* text);

    // ---- engine state, read and written by the effects -----------------------------
    Relaxed<int> fftSize = 1024;  // the hops change it; parameter displays read it
    int halfSize = 512;
    int log2Size = 10;
    int overlapShift = 2;
    int hopSize = 256;
    float hopRecip = 1.0f / 256.0f;
    int hopFill = 0;
    int windowType = 0;  // 0 Hamming, 1 von Hann, 2 Blackman, 3 Kaiser
    bool unitWindowSum;

    float* analysisWindow = nullptr;
    float* synthesisWindow = nullptr;
    float* inputFifo[2] = {};
    float* outputFifo[2] = {};
    float* inputHistory[2] = {};
    float* windowedFrame[2] = {};
    float* spectrumIn[2] = {};
    float* spectrumOut[2] = {};
    float* timeOut[2] = {};
    int analysisIndex[2] = {0, 0};
    int synthesisIndex[2] = {0, 0};

    float pi = 3.1415927f;
    float twoPi = 6.2831855f;
    float outputGain = 1.0f;
    // Written by host calls (and the driver), read by the driver at its next call.
    Relaxed<int> channelMode = 0;  // 0 mono, 1 stereo, 2 mono source to both outputs
    Relaxed<bool> arrangementSet = false;
    Relaxed<bool> bypassed = false;
    int constructionStage = 0;  // 2 once the effect's constructor has finished
    // The switch between the effect's output and the dry path at the told
    // delay (audio thread; reset by restarts). The engine's driver, rondo's
    // and tidewarp's use it.
    BypassFade bypassFade;

protected:
    // Steps of one hop, in the order processBlock runs them: advance both
    // channels' rotation indices by a hop; shift channel c's output FIFO left by
    // a hop (zeros enter); append the hop's input to channel c's history.
    void rotateIndices();
    void shiftOutput(int c);
    void takeInputHop(int c);
    void analyseChannel(int c);
    void synthesiseChannel(int c);

    // The driver as a new instance starts it: hop position and rotation
    // indices at 0, FIFOs, histories and spectra cleared, the bypass settled
    // where it stands at the next block. Size and windows stay.
    void restartDriver();
    // The size, hop, windows and output gain the constructor sets up (N 1024,
    // hop 256, Hamming, gain 1), frames cleared: for an effect whose first hop
    // sets up its own size, to start over as a new instance does.
    void restoreConstructedFrames();

private:
    struct FreeFloats {
        void operator()(float* p) const noexcept { fft::freeFloats(p); }
    };
    using Buffer = std::unique_ptr<float[], FreeFloats>;
    float* allocate(Buffer& slot);
    void fillWindows(int type);
    void clearFrames();

    int reportedDelay = 1024;  // the size the driver last saw selected (audio thread)
    fft::RealFft fftSetup;
    Buffer storage[16];
    int storageUsed = 0;
};
