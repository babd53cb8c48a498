// Aids for tests of widgets and editors: a recording draw context, a scripted
// mouse, a scripted file dialog and PNG output of any context or frame.
// Not used by the system's own code.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/vstgui/drawlog.h"
#include "platform/vstgui/vstgui.h"

// A draw context with a frame of its own whose log records every call made on
// it and on the off-screen images made on that frame. An optional measure
// replaces font metrics for string widths on this context.
class RecordingDrawContext : public CDrawContext {
public:
    RecordingDrawContext(CCoord width, CCoord height);
    ~RecordingDrawContext() override;

    DrawLog log;
    CFrame* frame() const { return ownFrame; }
    std::function<CCoord(const char* text, long size)> measure;

    CCoord getStringWidth(const char* text) override;

private:
    CFrame* ownFrame;
};

// A queue of pointer steps. Each location read takes the next step (buttons
// and position); when the queue is empty the buttons read as released, so
// every drag loop ends. `hold` sets the state before the first step.
class ScriptedMouse : public MouseSource {
public:
    struct Step {
        long buttons;
        CPoint where;
    };
    void hold(long buttons, CPoint where) { current = {buttons, where}; }
    void push(long buttons, CPoint where) { steps.push_back({buttons, where}); }
    long buttons() override { return current.buttons; }
    CPoint location() override;
    size_t pending() const { return steps.size(); }

private:
    Step current{0, CPoint()};
    std::deque<Step> steps;
};

// Answers file requests from a list (a path, or cancel when empty), keeps a
// copy of each request, and installs itself as the dialog while it lives.
class ScriptedFileDialog : public FileDialog {
public:
    struct Seen {
        long command;
        std::string title;
        std::string initialPath;
        std::vector<std::string> extensions;  // the Unix extension of each file type
    };
    ScriptedFileDialog();
    ~ScriptedFileDialog() override;
    void answer(const std::string& path) { answers.push_back(path); }
    bool choose(const VstFileSelect& request, char* path, long size) override;

    std::vector<Seen> seen;

private:
    std::deque<std::string> answers;
};

// Writes the context's image as PNG; false when the file cannot be written.
bool writePng(CDrawContext* context, const char* path);
// Redraws the whole frame into its image and writes it as PNG.
bool writePng(CFrame* frame, const char* path);
