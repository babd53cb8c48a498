// The X11 window a frame shows itself in: a child of the window the host
// passes to the editor, on an X connection of the frame's own (the host's
// display, if it passes one, is not used). It shows the frame's image, hands
// pointer presses to the frame's controls and serves as their mouse source
// while they track a drag.
//
// Written on XCB: X errors come back as values on this connection only, so
// nothing here touches the host's process-wide Xlib error handlers, and a
// lost X server ends the editor's input instead of the host process.
//
// Threads: ui only (the thread that opens, idles and closes the editor).
#pragma once

#include <cstdint>

#include "platform/vstgui/vstgui.h"

class FrameWindow : public MouseSource {
public:
    // A child window of `parent` the size of the frame, mapped; null when no X
    // server is reachable or `parent` is not a window there.
    static FrameWindow* open(uintptr_t parent, CFrame* frame);
    ~FrameWindow() override;  // removes the window and closes the connection
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

    uint32_t id() const { return window; }

    // Copies an area of the frame's image to the window.
    void show(const CRect& area);
    // Handles the events that have arrived: exposed areas are shown again and
    // a button press goes to the frame's mouse call.
    void dispatch();

    // Mouse source for drag loops. location() takes the next pointer event,
    // waiting briefly for one; with none it asks the server where the pointer
    // is, so a release lost to another client's grab still ends the drag.
    long buttons() override { return state; }
    CPoint location() override;

    // The widgets' button bits for an X pointer state (buttons 1 to 3 and the
    // Shift, Control, Alt (Mod1) and Super (Mod4) modifiers).
    static long buttonsOf(uint16_t xState);

private:
    struct Connection;
    FrameWindow(Connection* c, uint32_t window, CFrame* frame);
    // Applies one event; true when it was a pointer event.
    bool handle(void* event, bool pressesToFrame);

    Connection* x;
    uint32_t window;
    CFrame* frame;
    long state = 0;
    CPoint where;
};
