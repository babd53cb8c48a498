/*
 * Maps two raw parameter values to an FFT size and a window family, which are applied to the
 * spectral engine only at the start of a hop. appliedSize and appliedWindow record what is in
 * place: restartEffect clears them, and frameSizeChanged copies them from the engine's fftSize and
 * windowType. processSpect counts hops before the base copy.
 */
#include "tests/bundles/spectpass/spectpass.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
float clamp01(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }  // NaN -> 0
const char* const kWindowNames[] = {"Hamming", "vonHann", "Blackman", "Kaiser"};
}  // namespace

SpectPass::SpectPass(audioMasterCallback master) : spect(master, 2, kNumParams, 2, true) {
    setUniqueID(fourCC('f', 'x', 'S', 'p'));
    restart();
    ++constructionStage;
}

SpectPass::~SpectPass() { constructionStage = 0; }

void SpectPass::restartEffect() {
    // Zero and -1 match no size or window, so the next updateFFT applies both.
    appliedSize = 0;
    appliedWindow = -1;
}

spect::Geometry SpectPass::selectedGeometry() { return {sizeFor(param[kSize]), 3, windowFor(param[kWindow])}; }

void SpectPass::frameSizeChanged() {
    // The geometry in place is the one the parameters select.
    appliedSize = fftSize;
    appliedWindow = windowType;
}

// A value of 0.6 gives 1 << (4 + 6) = 1024 points; 0 gives 16, and 1 or above gives 16384.
int SpectPass::sizeFor(float value) { return 1 << (4 + int(clamp01(value) * 10.0f)); }
// A value of 1 gives int(4.0) = 4, held at 3 so the index stays inside kWindowNames.
int SpectPass::windowFor(float value) { return std::min(3, int(clamp01(value) * 4.0f)); }

void SpectPass::setParameter(VstInt32 index, float value) {
    // Stored as given, even NaN or out of range; the readers clamp it.
    if (index >= 0 && index < kNumParams) param[index] = value;
}
float SpectPass::getParameter(VstInt32 index) { return index >= 0 && index < kNumParams ? clamp01(param[index]) : 0.0f; }

void SpectPass::getParameterName(VstInt32 index, char* text) {
    std::strcpy(text, index == kSize ? "size" : "window");
}
void SpectPass::getParameterDisplay(VstInt32 index, char* text) {
    if (index == kSize)
        std::snprintf(text, kTextScratch, "%d", sizeFor(param[kSize]));
    else
        std::strcpy(text, kWindowNames[windowFor(param[kWindow])]);
}
void SpectPass::getParameterLabel(VstInt32 index, char* text) { std::strcpy(text, index == kSize ? "pts" : ""); }
void SpectPass::getProgramName(char* text) { std::snprintf(text, kTextScratch, "Pass %d", curProgram + 1); }
bool SpectPass::getEffectName(char* text) { std::strcpy(text, "spectpass"); return true; }
bool SpectPass::getVendorString(char* text) { std::strcpy(text, "effect suite tests"); return true; }
bool SpectPass::getProductString(char* text) { std::strcpy(text, "spectral pass-through test bundle"); return true; }

void SpectPass::updateFFT() {
    // One read of each parameter per hop: the host may change them meanwhile.
    const int size = sizeFor(param[kSize]);
    const int window = windowFor(param[kWindow]);
    if (window != appliedWindow) {
        appliedWindow = window;
        windowType = window;
        appliedSize = 0;  // rebuild through setFFTSize below
    }
    // A window change zeroed appliedSize above, so setFFTSize runs even when the size is
    // unchanged.
    if (size != appliedSize) {
        appliedSize = size;
        overlapShift = 3;
        setFFTSize(size);
    }
}

void SpectPass::processSpect() {
    ++spectCalls;
    spect::processSpect();
}
