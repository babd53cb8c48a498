// A minimal effect: copies input to output with one gain parameter and two
// programs. It exercises the plug-in interface before any real effect exists:
// its programs are saved as a small chunk, and every MIDI event it receives is
// marked in its output, at the event's frame, so hosts' event timing shows.
// Its editor is a gain knob and a button that sets the gain to 1 or 0, so the
// editor embedding is exercised the same way.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/relaxed.h"
#include "platform/vst/aeffguieditor.h"
#include "platform/vst/vstexport.h"
#include "widgets/widgets.h"

namespace {

// The knob turns the gain; the button shows whether it is 1 and sets it to 1
// (on) or 0 (off). Both follow the effect at idle.
class PassEditor : public AEffGUIEditor, public CControlListener {
public:
    enum Tag { kGainKnob = 0, kUnityButton };

    explicit PassEditor(AudioEffect* fx) : AEffGUIEditor(fx) { rect = {0, 0, kHeight, kWidth}; }

    bool open(void* window) override {
        AEffGUIEditor::open(window);
        frame = new CFrame(CRect(0, 0, kWidth, kHeight), window, this);
        knob = new VGTDonutKnob(CRect(10, 10, 90, 90), this, kGainKnob, palette, effect);
        knob->setName("gain");
        knob->setLabel("x");
        button = new VGTTextButton(CRect(110, 40, 190, 60), this, kUnityButton, palette, effect);
        button->setName("unity");
        frame->addView(knob);
        frame->addView(button);
        follow();
        frame->redraw();
        return true;
    }

    void close() override {
        AEffGUIEditor::close();
        knob = nullptr;
        button = nullptr;
    }

    void idle() override {
        if (frame) follow();
        AEffGUIEditor::idle();
    }

    void valueChanged(CDrawContext*, CControl* control) override {
        effect->setParameterAutomated(0, control->getValue());
        follow();
    }

    static constexpr int kWidth = 200;
    static constexpr int kHeight = 100;

private:
    void follow() {
        const float gain = effect->getParameter(0);
        knob->setValue(gain);
        button->setValue(gain >= 1.0f ? 1.0f : 0.0f);
    }

    CColor palette[kPaletteSize] = {{40, 40, 48, 255}, {220, 180, 60, 255}, {60, 200, 120, 255}, {250, 250, 250, 255}};
    VGTDonutKnob* knob = nullptr;
    VGTTextButton* button = nullptr;
};

struct Program {
    Relaxed<float> gain;  // set on any thread, read while processing
    char name[kVstMaxProgNameLen];
};

// Chunks: a tag, then the current program (preset) or the current index and
// every program (bank). Host byte order.
struct PresetChunk {
    char tag[4];
    Program program;
};
struct BankChunk {
    char tag[4];
    int32_t current;
    Program programs[2];
};
constexpr char kPresetTag[4] = {'p', 't', 'P', '1'};
constexpr char kBankTag[4] = {'p', 't', 'B', '1'};

class PassThrough : public AudioEffectX {
public:
    explicit PassThrough(audioMasterCallback master) : AudioEffectX(master, 2, 1) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(fourCC('f', 'x', 'P', 't'));
        canProcessReplacing();
        programsAreChunks();
        programs[0] = {1.0f, "Unity"};
        programs[1] = {0.5f, "Half"};
        new PassEditor(this);  // registers itself; the effect deletes it
    }

    void processReplacing(float** in, float** out, VstInt32 n) override { run(in, out, n, true); }
    void process(float** in, float** out, VstInt32 n) override { run(in, out, n, false); }

    // The events of the next block; a marker of status / 256 is added to both
    // outputs at each event's frame.
    VstInt32 processEvents(VstEvents* events) override {
        for (VstInt32 i = 0; i < events->numEvents && marks < kMaxMarks; ++i) {
            const VstEvent* e = events->events[i];
            if (!e || e->type != kVstMidiType) continue;
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
            markFrame[marks] = midi->deltaFrames;
            markValue[marks] = float(static_cast<unsigned char>(midi->midiData[0])) / 256.0f;
            ++marks;
        }
        return 1;
    }

    void setParameter(VstInt32, float v) override { programs[curProgram].gain = v; }
    float getParameter(VstInt32) override { return programs[curProgram].gain; }
    void getParameterName(VstInt32, char* t) override { std::strcpy(t, "gain"); }
    void getParameterLabel(VstInt32, char* t) override { std::strcpy(t, "x"); }
    void getParameterDisplay(VstInt32, char* t) override {
        std::snprintf(t, kTextScratch, "%.3f", double(programs[curProgram].gain));
    }

    void setProgram(VstInt32 p) override { curProgram = p; }
    void setProgramName(char* name) override { std::strcpy(programs[curProgram].name, name); }
    void getProgramName(char* name) override { std::strcpy(name, programs[curProgram].name); }
    bool getProgramNameIndexed(VstInt32, VstInt32 index, char* text) override {
        std::strcpy(text, programs[index].name);
        return true;
    }

    VstInt32 getChunk(void** data, bool isPreset) override {
        if (isPreset) {
            std::memcpy(preset.tag, kPresetTag, 4);
            preset.program = programs[curProgram];
            *data = &preset;
            return sizeof(preset);
        }
        std::memcpy(bank.tag, kBankTag, 4);
        bank.current = curProgram;
        std::copy(std::begin(programs), std::end(programs), bank.programs);
        *data = &bank;
        return sizeof(bank);
    }

    // Refused (0, nothing changed) unless the size, tag, gains and names all fit.
    VstInt32 setChunk(void* data, VstInt32 size, bool isPreset) override {
        if (isPreset) {
            PresetChunk in;
            if (size != VstInt32(sizeof(in))) return 0;
            std::memcpy(static_cast<void*>(&in), data, sizeof(in));
            if (std::memcmp(in.tag, kPresetTag, 4) != 0 || !valid(in.program)) return 0;
            programs[curProgram] = in.program;
            return 1;
        }
        BankChunk in;
        if (size != VstInt32(sizeof(in))) return 0;
        std::memcpy(static_cast<void*>(&in), data, sizeof(in));
        if (std::memcmp(in.tag, kBankTag, 4) != 0 || in.current < 0 || in.current > 1 || !valid(in.programs[0]) ||
            !valid(in.programs[1]))
            return 0;
        std::copy(std::begin(in.programs), std::end(in.programs), programs);
        curProgram = in.current;
        return 1;
    }

    bool getEffectName(char* t) override { std::strcpy(t, "passthru"); return true; }
    bool getVendorString(char* t) override { std::strcpy(t, "effect suite tests"); return true; }
    bool getProductString(char* t) override { std::strcpy(t, "pass-through test bundle"); return true; }
    VstInt32 canDo(char* t) override { return std::strcmp(t, "bypass") == 0 ? 1 : -1; }
    bool setBypass(bool) override { return true; }

private:
    static bool valid(const Program& p) {
        return std::isfinite(p.gain) && std::memchr(p.name, 0, sizeof(p.name)) != nullptr;
    }

    void run(float** in, float** out, VstInt32 n, bool replacing) {
        // Hosts may send any value: clamp to 0..1, NaN as 0.
        const float gain = programs[curProgram].gain;
        const float g = gain >= 0.0f ? (gain <= 1.0f ? gain : 1.0f) : 0.0f;
        for (int c = 0; c < 2; ++c) {
            const float* src = in[c] ? in[c] : in[0];
            float* dst = out[c];
            if (!dst) continue;
            for (VstInt32 i = 0; i < n; ++i) {
                const float x = std::isfinite(src[i]) ? src[i] * g : 0.0f;
                dst[i] = replacing ? x : dst[i] + x;
            }
            for (int m = 0; m < marks; ++m)
                if (markFrame[m] >= 0 && markFrame[m] < n) dst[markFrame[m]] += markValue[m];
        }
        marks = 0;
    }

    static constexpr int kMaxMarks = 64;
    Program programs[2] = {};
    PresetChunk preset{};
    BankChunk bank{};
    int marks = 0;
    VstInt32 markFrame[kMaxMarks] = {};
    float markValue[kMaxMarks] = {};
};

}  // namespace

AudioEffect* createEffectInstance(audioMasterCallback master) { return new PassThrough(master); }

FX_VST_EXPORT_ENTRY(createEffectInstance)
