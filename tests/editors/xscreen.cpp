/*
 * Drives a live X display for tests. Screen opens the connection named by the environment, creates
 * and inspects windows, injects pointer and key input through XTest, and copies window contents
 * into a Shot that writePng can save. Every method but the constructor and destructor uses the
 * connection without checking it, so callers check ok() first. Input methods end with sync, so the
 * server has handled the events before the test inspects anything.
 */
#include "tests/editors/xscreen.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>

namespace testx {

bool Shot::writePng(const std::string& path) const {
    // The surface's rows may be padded past width*4 bytes, so each row starts at y*stride rather
    // than y*width*4. RGB24 ignores the top byte, which matches Shot's 0xRRGGBB pixels.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) reinterpret_cast<uint32_t*>(data + y * stride)[x] = at(x, y);
    // Needed because the pixels were written directly into the surface's memory, not through cairo
    // drawing calls.
    cairo_surface_mark_dirty(s);
    const bool written = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return written;
}

Screen::Screen() {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    int event, error, major, minor;
    // Without XTest, ok() is false even though the display opened.
    hasXTest = XTestQueryExtension(display, &event, &error, &major, &minor);
}

Screen::~Screen() {
    if (display) XCloseDisplay(display);
}

Window Screen::makeWindow(int width, int height, unsigned colour) {
    const int screen = DefaultScreen(display);
    Window w = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, colour, colour);
    XMapWindow(display, w);
    // Makes the server handle the create and map requests before the window id is returned.
    XSync(display, False);
    return w;
}

void Screen::destroy(Window w) {
    XDestroyWindow(display, w);
    XSync(display, False);
}

std::vector<Window> Screen::children(Window w) {
    Window root, parent, *list = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    // On failure out stays empty; the list is freed whenever XQueryTree allocated one.
    if (XQueryTree(display, w, &root, &parent, &list, &count)) out.assign(list, list + count);
    if (list) XFree(list);
    return out;
}

bool Screen::viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
}

CRect Screen::geometry(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, w, &a)) return CRect();
    // CRect takes left, top, right and bottom, so width 200 at x 10 gives right 210. The border is
    // not included.
    return CRect(a.x, a.y, a.x + a.width, a.y + a.height);
}

CPoint Screen::toRoot(Window w, CPoint p) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), p.h, p.v, &x, &y, &child);
    return CPoint(x, y);
}

void Screen::holdModifiers(long modifiers, bool down) {
    const std::pair<long, KeySym> keys[] = {
        {kShift, XK_Shift_L}, {kControl, XK_Control_L}, {kAlt, XK_Alt_L}, {kApple, XK_Super_L}};
    for (const auto& [bit, sym] : keys)
        if (modifiers & bit) XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
}

// With from equal to to, drag computes zero steps, so this is a press and release at one point.
void Screen::click(Window w, CPoint at, long modifiers) { drag(w, at, at, modifiers); }

void Screen::drag(Window w, CPoint from, CPoint to, long modifiers) {
    const int screen = DefaultScreen(display);
    holdModifiers(modifiers, true);
    const CPoint a = toRoot(w, from), b = toRoot(w, to);
    XTestFakeMotionEvent(display, screen, a.h, a.v, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    // In small steps, as a hand moves.
    const int steps = std::max(std::abs(b.h - a.h), std::abs(b.v - a.v)) / 4;
    for (int i = 1; i <= steps; ++i)
        XTestFakeMotionEvent(display, screen, a.h + (b.h - a.h) * i / steps, a.v + (b.v - a.v) * i / steps,
                             CurrentTime);
    // The button is released before the modifier keys, so the modifiers stay held for the whole
    // gesture.
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    holdModifiers(modifiers, false);
    sync();
}

void Screen::sync() { XSync(display, False); }

Shot Screen::shot(Window w) {
    Shot s;
    XWindowAttributes a;
    // If the attributes can't be read, or the image can't be fetched, the result is an empty Shot
    // of 0 by 0.
    if (!XGetWindowAttributes(display, w, &a)) return s;
    XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return s;
    s.width = a.width;
    s.height = a.height;
    s.pixels.resize(static_cast<size_t>(s.width) * s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            s.pixels[static_cast<size_t>(y) * s.width + x] = static_cast<unsigned>(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return s;
}

}  // namespace testx
