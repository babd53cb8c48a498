/*
 * Test helpers built on the GUI kit. RecordingDrawContext owns a frame that carries its log.
 * ScriptedMouse and ScriptedFileDialog each hand out queued answers in order and fall back to a
 * released or cancelled state when their queue runs dry. The writePng overloads flush cairo
 * surfaces to files.
 */
#include "platform/vstgui/testaids.h"

#include <cairo.h>

#include <cstring>

#include "platform/vst/fileselect.h"
#include "platform/vst/vstexport.h"

std::vector<DrawCall> DrawLog::named(const std::string& op) const {
    std::vector<DrawCall> out;
    for (const DrawCall& c : calls)
        if (c.op == op) out.push_back(c);
    return out;
}

// The frame is made first so that the context can point at it.
RecordingDrawContext::RecordingDrawContext(CCoord w, CCoord h)
    : CDrawContext(nullptr, w, h), ownFrame(new CFrame(CRect(0, 0, w, h), nullptr, nullptr)) {
    // The base was built with no frame, so pFrame is set here to the frame that carries the log.
    pFrame = ownFrame;
    ownFrame->setDrawLog(&log);
}

RecordingDrawContext::~RecordingDrawContext() { delete ownFrame; }

CCoord RecordingDrawContext::getStringWidth(const char* text) {
    return measure ? measure(text, getFontSize()) : CDrawContext::getStringWidth(text);
}

CPoint ScriptedMouse::location() {
    if (steps.empty()) {
        // An empty queue releases every button but keeps the last position, so a drag loop ends
        // where the last step left the pointer.
        current.buttons = 0;
    } else {
        current = steps.front();
        steps.pop_front();
    }
    return current.where;
}

ScriptedFileDialog::ScriptedFileDialog() { CFileSelector::setDialog(this); }
ScriptedFileDialog::~ScriptedFileDialog() { CFileSelector::setDialog(nullptr); }

bool ScriptedFileDialog::choose(const VstFileSelect& request, char* path, long size) {
    Seen s;
    s.command = request.command;
    // The title and each extension are fixed arrays that may lack a terminator, so strnlen caps
    // each copy at the array size.
    s.title.assign(request.title, strnlen(request.title, sizeof request.title));
    if (request.initialPath) s.initialPath = request.initialPath;
    for (VstInt32 i = 0; request.fileTypes && i < request.nbFileTypes; ++i)
        s.extensions.emplace_back(request.fileTypes[i].unixType,
                                  strnlen(request.fileTypes[i].unixType, sizeof request.fileTypes[i].unixType));
    seen.push_back(std::move(s));
    // The request is kept even when it is cancelled; both an empty queue and an empty answer
    // cancel.
    if (answers.empty()) return false;
    const std::string chosen = answers.front();
    answers.pop_front();
    if (chosen.empty()) return false;
    vst::copyBounded(path, chosen.c_str(), static_cast<size_t>(size));
    return true;
}

bool writePng(CDrawContext* context, const char* path) {
    if (!context || !path) return false;
    cairo_surface_t* s = context->getSurface();
    // The flush sends pending cairo drawing to the image before it is read.
    cairo_surface_flush(s);
    return cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
}

bool writePng(CFrame* frame, const char* path) {
    if (!frame) return false;
    frame->redraw();
    return writePng(frame->getContext(), path);
}
