// A minimal effect: copies input to output with one gain parameter and two
// programs. It exercises the plug-in interface before any real effect exists.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/vst/vstexport.h"

namespace {

class PassThrough : public AudioEffectX {
public:
    explicit PassThrough(audioMasterCallback master) : AudioEffectX(master, 2, 1) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(fourCC('f', 'x', 'P', 't'));
        canProcessReplacing();
        std::strcpy(names[0], "Unity");
        std::strcpy(names[1], "Half");
    }

    void processReplacing(float** in, float** out, VstInt32 n) override { run(in, out, n, true); }
    void process(float** in, float** out, VstInt32 n) override { run(in, out, n, false); }

    void setParameter(VstInt32, float v) override { gain = v; }
    float getParameter(VstInt32) override { return gain; }
    void getParameterName(VstInt32, char* t) override { std::strcpy(t, "gain"); }
    void getParameterLabel(VstInt32, char* t) override { std::strcpy(t, "x"); }
    void getParameterDisplay(VstInt32, char* t) override { std::snprintf(t, kTextScratch, "%.3f", gain); }

    void setProgram(VstInt32 p) override {
        curProgram = p;
        gain = p == 0 ? 1.0f : 0.5f;
    }
    void setProgramName(char* name) override { std::strcpy(names[curProgram], name); }
    void getProgramName(char* name) override { std::strcpy(name, names[curProgram]); }
    bool getProgramNameIndexed(VstInt32, VstInt32 index, char* text) override {
        std::strcpy(text, names[index]);
        return true;
    }

    bool getEffectName(char* t) override { std::strcpy(t, "passthru"); return true; }
    bool getVendorString(char* t) override { std::strcpy(t, "effect suite tests"); return true; }
    bool getProductString(char* t) override { std::strcpy(t, "pass-through test bundle"); return true; }
    VstInt32 canDo(char* t) override { return std::strcmp(t, "bypass") == 0 ? 1 : -1; }
    bool setBypass(bool) override { return true; }

private:
    void run(float** in, float** out, VstInt32 n, bool replacing) {
        // Hosts may send any value: clamp to 0..1, NaN as 0.
        const float g = gain >= 0.0f ? (gain <= 1.0f ? gain : 1.0f) : 0.0f;
        for (int c = 0; c < 2; ++c) {
            const float* src = in[c] ? in[c] : in[0];
            float* dst = out[c];
            if (!dst) continue;
            for (VstInt32 i = 0; i < n; ++i) {
                const float x = std::isfinite(src[i]) ? src[i] * g : 0.0f;
                dst[i] = replacing ? x : dst[i] + x;
            }
        }
    }

    float gain = 1.0f;
    char names[2][kVstMaxProgNameLen] = {};
};

}  // namespace

AudioEffect* createEffectInstance(audioMasterCallback master) { return new PassThrough(master); }

FX_VST_EXPORT_ENTRY(createEffectInstance)
