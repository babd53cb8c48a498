// The test's side of the X server: a parent window as a host makes one,
// pointer and key input through the XTest extension, and screenshots.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/vstgui/vstgui.h"

namespace testx {

// One screenshot: 0xRRGGBB per pixel, row by row.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<unsigned> pixels;
    unsigned at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool writePng(const std::string& path) const;
};

class Screen {
public:
    Screen();  // connects to DISPLAY; check ok()
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool ok() const { return display != nullptr && hasXTest; }
    Display* get() const { return display; }

    // A mapped top-level window at the screen's origin, filled with colour.
    Window makeWindow(int width, int height, unsigned colour);
    void destroy(Window w);
    std::vector<Window> children(Window w);
    bool viewable(Window w);
    CRect geometry(Window w);  // relative to its parent

    // Pointer input in the coordinates of window w. Modifiers are the
    // widgets' bits (kShift, kControl, kAlt, kApple), held by key presses
    // around the whole gesture.
    void click(Window w, CPoint at, long modifiers = 0);
    void drag(Window w, CPoint from, CPoint to, long modifiers = 0);
    // Waits until the server has handled every request sent so far.
    void sync();

    Shot shot(Window w);

private:
    CPoint toRoot(Window w, CPoint p);
    void holdModifiers(long modifiers, bool down);

    Display* display = nullptr;
    bool hasXTest = false;
};

}  // namespace testx
