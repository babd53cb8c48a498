// What the window tests share: a host window port whose pointer is a scripted
// mouse, one instance of an adapter's process with its window open on a
// settable clock, a process that records what an editor sends and echoes
// nothing, and a PNG read back.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/carbon/carbon.h"
#include "platform/vstgui/testaids.h"
#include "rtas/common/hosted.h"

namespace windowtest {

// A window port whose pointer is a scripted mouse.
struct Window {
    ScriptedMouse mouse;
    std::vector<uint32_t> pixels;
    RTASWindowPort port{};
    Window(int width, int height) : pixels(size_t(width) * size_t(height), 0) {
        port.host = &mouse;
        port.width = int32_t(width);
        port.height = int32_t(height);
        port.pixels = pixels.data();
        port.mouseButtons = [](void* m) { return int32_t(static_cast<ScriptedMouse*>(m)->buttons()); };
        port.mouseLocation = [](void* m, int32_t* h, int32_t* v) {
            const CPoint p = static_cast<ScriptedMouse*>(m)->location();
            *h = p.h;
            *v = p.v;
        };
    }
};

// A window port of the editor's size.
template <class Editor>
struct TestWindow : Window {
    TestWindow() : Window(int(Editor::kLayout.width), int(Editor::kLayout.height)) {}
};

// Opens the editor in a window of its own, without the library, and presses
// the widget of `tag` at its centre, the pointer moving by dy pixels before
// release. The editor stays open.
template <class Editor>
void openAndPress(Editor& editor, long tag, int dy) {
    TestWindow<Editor> window;
    editor.open(&window.port);
    CFrame* frame = editor.getFrame();
    frame->setMouse(&window.mouse);
    const CRect& r = editor.widget(tag)->getViewSize();
    CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    window.mouse.hold(kLButton, at);
    if (dy) window.mouse.push(kLButton, CPoint(at.h, at.v + dy));
    {
        CDrawContext context(frame, 0, 0);
        frame->mouse(&context, at, -1);
    }
    frame->setMouse(nullptr);
}

// One instance with its window open.
template <class Process, class Editor>
struct Open {
    carbon::SettableClock clock;
    Process process;
    TestWindow<Editor> window;

    explicit Open(uint64_t start = 1000000) : clock(start) {
        process.Initialize();
        Rect r{};
        process.GetEditRect(&r);
        process.SetPlugInPort(&window.port);
    }
    ~Open() { process.SetPlugInPort(nullptr); }

    rtas::CustomUI& ui() { return *static_cast<rtas::CustomUI*>(process.customUI()); }
    Editor& editor() { return *static_cast<Editor*>(ui().editor()); }
    auto& fx() { return *process.effect(); }
    VGTControl* w(long tag) { return editor().widget(tag); }
    // A press with buttons at x (the widget's centre when negative), halfway
    // down; then the pointer moves by dy pixels (up when negative) and is released.
    void press(long tag, long buttons, int dy = 0, int x = -1) {
        const CRect& r = w(tag)->getViewSize();
        const CPoint at(x >= 0 ? x : (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        window.mouse.hold(buttons, at);
        if (dy != 0) window.mouse.push(buttons, CPoint(at.h, at.v + dy));
        ui().Click(int16_t(at.h), int16_t(at.v));
    }
    int32_t control(int32_t index) {
        int32_t v = 0;
        process.GetControlValue(index, &v);
        return v;
    }
    void set(int32_t index, float position) { process.SetControlValue(index, ParamToLong(position)); }
    void idleAfter(uint64_t microseconds) {
        clock.advance(microseconds);
        process.DoIdle();
    }
};

// A process that records what the editor sends and echoes nothing. Every
// control holds hostValue and defaults to hostDefault (its lowest value unless
// a test says otherwise); the resource file in use is 1 between
// UseResourceFile and RestoreResourceFile. GetEffect answers fx.
struct Recorder : rtas::IProcess {
    AudioEffect* fx = nullptr;
    int32_t hostValue = 0;
    int32_t hostDefault = INT32_MIN;
    std::vector<std::pair<int32_t, int32_t>> sent;
    int keepAlive = 0;
    int16_t resource = 0;
    std::vector<int16_t> resourceLog;
    int32_t SetControlValue(int32_t index, int32_t value) override {
        sent.emplace_back(index, value);
        return 0;
    }
    int32_t GetControlValue(int32_t, int32_t* value) override {
        *value = hostValue;
        return 0;
    }
    int32_t GetControlDefaultValue(int32_t, int32_t* value) override {
        *value = hostDefault;
        return 0;
    }
    int32_t TouchControl(int32_t) override { return 0; }
    int32_t ReleaseControl(int32_t) override { return 0; }
    void KeepHostAlive() override { ++keepAlive; }
    int16_t UseResourceFile() override {
        resourceLog.push_back(1);
        const int16_t previous = resource;
        resource = 1;
        return previous;
    }
    void RestoreResourceFile(int16_t previous) override {
        resourceLog.push_back(previous);
        resource = previous;
    }
    AudioEffect* GetEffect() override { return fx; }
};

// Runs the simulated host's `rtas snapshot` on a bundle with the options into
// the test's temporary folder: the picture's path, or empty when the command
// failed.
inline std::string snapshot(const std::string& tool, const std::string& bundle, const std::string& options,
                            const std::string& name) {
    const std::string png = testing::TempDir() + name;
    std::remove(png.c_str());
    const std::string command = tool + " rtas snapshot " + bundle + " " + options + " " + png + " > /dev/null";
    return std::system(command.c_str()) == 0 ? png : std::string();
}

// The background picture (bitmap `id`) a bundle ships beside itself.
inline std::string pictureOf(const std::string& bundle, long id) {
    return bundle.substr(0, bundle.rfind('.')) + ".resources/bitmap" + std::to_string(id) + ".png";
}

// A colour of some alpha composed over an opaque one.
inline CColor over(CColor c, CColor under) {
    auto mix = [&](int top, int bottom) { return uint8_t((top * c.alpha + bottom * (255 - c.alpha) + 127) / 255); };
    return {mix(c.red, under.red), mix(c.green, under.green), mix(c.blue, under.blue), 255};
}

// Reads a PNG back and checks what it shows.
struct Png {
    cairo_surface_t* s;
    explicit Png(const std::string& path) : s(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Png() { cairo_surface_destroy(s); }
    Png(const Png&) = delete;
    Png& operator=(const Png&) = delete;
    bool ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(s); }
    int height() const { return cairo_image_surface_get_height(s); }
    CColor at(int x, int y) const {
        const uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                             y * cairo_image_surface_get_stride(s))[x];
        return {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)};  // opaque here
    }
};

}  // namespace windowtest
