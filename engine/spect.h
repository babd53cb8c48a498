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
// Starts and restarts: a new instance and a restarted one (a host's resume,
// or an effect's own restart at a new rate) go through restart: the driver at
// hop position 0 with its frames cleared, the effect's own processing state as
// constructed (restartEffect), and the frame geometry (size, hop, window) the
// settings select in place before any input is taken. While nothing has been
// taken since then, a block start puts in place the geometry the settings
// select by then. So the first hop never changes the size and clears its own
// input, and a size sounds the same however it was reached. suspend, which
// size changes also call, only clears the frames and keeps the hop position.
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
    void resume() override;   // asks the host for MIDI events; restart
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool setBypass(bool onOff) override;
    VstInt32 canDo(char* text) override;

    // ---- starts and restarts (ui while processing is stopped, or audio at a block start) ----
    enum WindowType { kHamming = 0, kVonHann = 1, kBlackman = 2, kKaiser = 3 };
    // The frames' geometry: FFT size N, hop N >> overlapShift, window family.
    struct Geometry {
        int size;
        int overlapShift;
        int windowType;
        bool operator==(const Geometry&) const = default;
    };
    // Processing starts over as in a new instance with the current settings
    // (see the top of this file). Effects call it last in their constructor,
    // after program 0 is selected. No allocation.
    void restart();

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
    // The geometry the current settings select, put in place by restart and
    // at a block start while nothing is taken. The base keeps the one in use.
    virtual Geometry selectedGeometry() { return {fftSize, overlapShift, windowType}; }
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

    // The effect's own part of restart: its processing state as constructed,
    // every setting not yet applied. Called before the geometry is put in place.
    virtual void restartEffect() {}
    // Puts a geometry in place: hop shift, window family, setFFTSize (frames
    // cleared, windows built and scaled), then frameSizeChanged.
    void applyGeometry(const Geometry& g);
    // The effect's state that belongs to one FFT size, set as a size change sets it.
    virtual void frameSizeChanged() {}
    // At a block start: while no input was taken since the last restart, the
    // geometry the settings select now is put in place.
    void applyGeometryWhileFresh();

private:
    struct FreeFloats {
        void operator()(float* p) const noexcept { fft::freeFloats(p); }
    };
    using Buffer = std::unique_ptr<float[], FreeFloats>;
    float* allocate(Buffer& slot);
    void fillWindows(int type);
    void clearFrames();

    int reportedDelay = 1024;  // the size the driver last saw selected (audio thread)
    bool inputTaken = false;   // the driver took input since the last restart
    fft::RealFft fftSetup;
    Buffer storage[16];
    int storageUsed = 0;
};
