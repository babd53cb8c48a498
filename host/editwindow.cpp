/*
 * Shows an effect's editor in a fixed-size X11 window and idles it until the user closes the
 * window or a time limit passes. The editor's size is read first and fixes the window's size, and
 * the window is created and mapped before effEditOpen receives it. While the editor is open, each
 * loop pass drains X events, idles the editor, then prints every parameter the effect reported
 * through the automate callback since the last pass.
 */
#include "host/editwindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>
#include <vector>

namespace fxhost {

namespace {
// Linux hosts idle editors every 20 to 50 ms.
constexpr auto kIdleInterval = std::chrono::milliseconds(20);
}  // namespace

bool runEditor(Plugin& plugin, double seconds, FILE* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!(plugin.effect()->flags & effFlagsHasEditor)) return fail("the effect has no editor");
    // The size is asked before the editor opens, as hosts do.
    ERect* rect = nullptr;
    if (plugin.dispatch(effEditGetRect, 0, 0, &rect) == 0 || !rect) return fail("the editor gives no size");
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0) return fail("the editor's size is empty");

    Display* display = XOpenDisplay(nullptr);
    if (!display) return fail("cannot open the X display (is DISPLAY set?)");
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                        BlackPixel(display, screen));
    const std::string title = "fxhost: " + plugin.effectName();
    XStoreName(display, window, title.c_str());
    XSizeHints* hints = XAllocSizeHints();
    // Equal minimum and maximum sizes ask the window manager to keep the window at the editor's
    // size.
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
    Atom closeRequest = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Registering WM_DELETE_WINDOW makes the window manager's close button arrive as a
    // ClientMessage the loop can see, instead of ending the X connection.
    XSetWMProtocols(display, window, &closeRequest, 1);
    XMapWindow(display, window);
    // XSync makes the window exist on the server before its id is handed to the effect.
    XSync(display, False);

    std::vector<int> changed;
    // The callback only collects indices; they are printed after each idle pass.
    plugin.onAutomate = [&](int index, float) { changed.push_back(index); };
    // The display goes along as Ardour and Carla pass it; the editor opens its own.
    bool ok = plugin.dispatch(effEditOpen, 0, reinterpret_cast<VstIntPtr>(display),
                              reinterpret_cast<void*>(static_cast<uintptr_t>(window))) != 0;
    // This only sets *error. The loop is skipped because closed starts true, and the window is
    // still torn down before false is returned.
    if (!ok) fail("the editor did not open");
    const auto start = std::chrono::steady_clock::now();
    bool closed = !ok;
    while (!closed) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == closeRequest)
                closed = true;
        }
        // Idle runs once per pass, roughly every kIdleInterval plus the time spent handling
        // events.
        plugin.dispatch(effEditIdle);
        for (int index : changed)
            std::fprintf(out, "param %d %s = %s %s\n", index, plugin.paramName(index).c_str(),
                         plugin.paramDisplay(index).c_str(), plugin.paramLabel(index).c_str());
        if (!changed.empty()) std::fflush(out);
        changed.clear();
        if (seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds))
            closed = true;
        std::this_thread::sleep_for(kIdleInterval);
    }
    if (ok) plugin.dispatch(effEditClose);
    // Cleared before changed goes out of scope, since the callback refers to it.
    plugin.onAutomate = nullptr;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return ok;
}

}  // namespace fxhost
