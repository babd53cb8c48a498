// Hosts that answer a plug-in's request by calling straight back into it:
// Ardour answers audioMasterIdle with effEditIdle, Carla answers
// audioMasterUpdateDisplay by re-reading the program and parameter texts, and
// older Ardour answers audioMasterAutomate by calling setParameter. An
// in-process effect makes each request from inside a dispatcher call; the
// nested calls must be answered from the state the effect has at that moment,
// and nothing may deadlock or recurse without end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vst/vstexport.h"

namespace {

class Reentrant;

class CountingEditor : public AEffEditor {
public:
    explicit CountingEditor(AudioEffect* fx) : AEffEditor(fx) { rect = {0, 0, 100, 200}; }
    void idle() override;
    int idles = 0;
    int programSeen = -1;
};

// Two programs of two parameters. Selecting a program tells the host the
// texts changed and lets it idle, as an effect does after a lengthy load; the
// editor reports a knob turn as a host-visible edit.
class Reentrant : public AudioEffectX {
public:
    explicit Reentrant(audioMasterCallback master) : AudioEffectX(master, 2, 2) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(fourCC('r', 'e', 'n', 't'));
        editorPtr = new CountingEditor(this);
    }
    void setProgram(VstInt32 p) override {
        curProgram = p;
        for (int i = 0; i < 2; ++i) values[i] = kPrograms[p].values[i];
        updateDisplay();
        hostCall(audioMasterIdle);
    }
    void getProgramName(char* name) override { std::strcpy(name, kPrograms[curProgram].name); }
    bool getProgramNameIndexed(VstInt32, VstInt32 index, char* text) override {
        std::strcpy(text, kPrograms[index].name);
        return true;
    }
    void setParameter(VstInt32 index, float value) override { values[index] = value; }
    float getParameter(VstInt32 index) override { return values[index]; }
    void getParameterName(VstInt32 index, char* text) override { std::strcpy(text, index ? "depth" : "rate"); }
    void getParameterDisplay(VstInt32 index, char* text) override {
        std::snprintf(text, kTextScratch, "%.2f", values[index]);
    }
    // The editor's knob: gesture start, value, gesture end.
    void turnKnob(VstInt32 index, float value) {
        beginEdit(index);
        setParameterAutomated(index, value);
        endEdit(index);
    }

    struct Program {
        const char* name;
        float values[2];
    };
    static constexpr Program kPrograms[2] = {{"First", {0.1f, 0.2f}}, {"Second", {0.7f, 0.9f}}};
    float values[2] = {0.1f, 0.2f};
    CountingEditor* editorPtr;
};

void CountingEditor::idle() {
    ++idles;
    programSeen = static_cast<Reentrant*>(effect)->getProgram();
}

// A host that calls back in from inside the requests listed above, and
// records what it read there.
struct CallingBackHost {
    AEffect* effect = nullptr;
    int depth = 0, maxDepth = 0;
    int idleAnswers = 0, displayUpdates = 0, automates = 0, beginEdits = 0, endEdits = 0;
    int programSeen = -1;
    std::string nameSeen, indexedNameSeen;
    std::vector<std::string> displaysSeen;
    float automatedValue = -1.0f;

    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        const VstIntPtr r = effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
        --depth;
        return r;
    }
    std::string text(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0) {
        char buffer[256] = {};
        call(opcode, index, value, buffer);
        return buffer;
    }

    VstIntPtr answer(AEffect* e, VstInt32 opcode, VstInt32 index, float opt) {
        if (opcode == audioMasterVersion) return 2400;
        if (!e) return 0;  // inside the entry point: no instance to call back yet
        effect = e;
        switch (opcode) {
        case audioMasterIdle:  // Ardour
            ++idleAnswers;
            call(effEditIdle);
            return 1;
        case audioMasterUpdateDisplay:  // Carla re-reads everything at once
            ++displayUpdates;
            programSeen = static_cast<int>(call(effGetProgram));
            nameSeen = text(effGetProgramName);
            indexedNameSeen = text(effGetProgramNameIndexed, programSeen, 0);
            displaysSeen.clear();
            for (int i = 0; i < e->numParams; ++i) {
                (void)text(effGetParamName, i);
                displaysSeen.push_back(text(effGetParamDisplay, i));
            }
            return 1;
        case audioMasterAutomate:  // older Ardour applies the value once more
            ++automates;
            e->setParameter(e, index, opt);
            automatedValue = e->getParameter(e, index);
            displaysSeen = {text(effGetParamDisplay, index)};
            return 1;
        case audioMasterBeginEdit: ++beginEdits; return 1;
        case audioMasterEndEdit: ++endEdits; return 1;
        default: return 0;
        }
    }
};

CallingBackHost* host = nullptr;

VstIntPtr hostCallback(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    return host ? host->answer(e, opcode, index, opt) : 0;
}

class HostCallsBack : public ::testing::Test {
protected:
    void SetUp() override {
        host = &h;
        effect = vst::pluginMain(hostCallback, [](audioMasterCallback m) -> AudioEffect* { return new Reentrant(m); });
        ASSERT_NE(effect, nullptr);
        h.effect = effect;
        fx = static_cast<Reentrant*>(static_cast<AudioEffect*>(effect->object));
        h.call(effOpen);
        ERect* rect = nullptr;
        h.call(effEditGetRect, 0, 0, &rect);
        h.call(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(0x400001)));
    }
    void TearDown() override {
        if (effect) {
            h.call(effEditClose);
            h.call(effClose);
        }
        host = nullptr;
    }
    CallingBackHost h;
    AEffect* effect = nullptr;
    Reentrant* fx = nullptr;
};

TEST_F(HostCallsBack, ProgramChangeIsReadBackFromInsideItself) {
    h.call(effBeginSetProgram);
    h.call(effSetProgram, 0, 1);
    h.call(effEndSetProgram);
    EXPECT_EQ(h.displayUpdates, 1);
    EXPECT_EQ(h.programSeen, 1);
    EXPECT_EQ(h.nameSeen, "Second");
    EXPECT_EQ(h.indexedNameSeen, "Second");
    EXPECT_EQ(h.displaysSeen, (std::vector<std::string>{"0.70", "0.90"}));
    // audioMasterIdle -> effEditIdle: the editor idled once, inside the change, and saw the new program.
    EXPECT_EQ(h.idleAnswers, 1);
    EXPECT_EQ(fx->editorPtr->idles, 1);
    EXPECT_EQ(fx->editorPtr->programSeen, 1);
    EXPECT_EQ(h.maxDepth, 2) << "one level of calling back, no deeper";
    EXPECT_EQ(h.call(effGetProgram), 1);
}

TEST_F(HostCallsBack, EditorEditIsAppliedOnceMoreByTheHost) {
    fx->turnKnob(1, 0.25f);
    EXPECT_EQ(h.beginEdits, 1);
    EXPECT_EQ(h.endEdits, 1);
    EXPECT_EQ(h.automates, 1);
    EXPECT_EQ(h.automatedValue, 0.25f);
    EXPECT_EQ(h.displaysSeen, (std::vector<std::string>{"0.25"}));
    EXPECT_EQ(effect->getParameter(effect, 1), 0.25f);
    EXPECT_EQ(h.text(effGetParamDisplay, 1), "0.25");
}

TEST_F(HostCallsBack, IdleDrivenByTheHostAlone) {
    // The host's own timer: no request from the effect, so no calling back.
    for (int i = 0; i < 5; ++i) h.call(effEditIdle);
    EXPECT_EQ(fx->editorPtr->idles, 5);
    EXPECT_EQ(h.idleAnswers, 0);
    EXPECT_EQ(h.maxDepth, 1);
}

}  // namespace
