// Aids for editor tests: a host that records automation, and the facts of a
// frame's widgets (tag, rectangle, caption, label, value) in frame order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/vst/aeffect.h"
#include "platform/vstgui/testaids.h"
#include "widgets/widgets.h"

namespace editortest {

// Every audioMasterAutomate the effect sent: (index, value).
inline std::vector<std::pair<int, float>>& automations() {
    static std::vector<std::pair<int, float>> calls;
    return calls;
}

inline VstIntPtr automationHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    if (opcode == audioMasterAutomate) automations().emplace_back(index, opt);
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct Widget {
    long tag;
    CRect rect;
    std::string name;
    std::string label;
    float value;
};

inline std::vector<Widget> widgetsOf(const CFrame* frame) {
    std::vector<Widget> out;
    for (long i = 0; frame && i < frame->getNbViews(); ++i) {
        auto* w = static_cast<VGTControl*>(frame->getView(i));
        out.push_back({w->getTag(), w->getViewSize(), w->getName(), w->getLabel(), w->getValue()});
    }
    return out;
}

// Texts drawn by drawString, in order.
inline std::vector<std::string> textsDrawn(const DrawLog& log) {
    std::vector<std::string> out;
    for (const DrawCall& c : log.named("drawString")) out.push_back(c.text);
    return out;
}

// Whether the log drew this text.
inline bool drewText(const DrawLog& log, const std::string& text) {
    for (const DrawCall& c : log.named("drawString"))
        if (c.text == text) return true;
    return false;
}

}  // namespace editortest
