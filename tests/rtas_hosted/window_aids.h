// What the hosted-editor tests share: a window port driven by a scripted
// pointer, a process that records what an editor sends and echoes nothing,
// and a PNG read back for its pixels.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/vstgui/testaids.h"
#include "rtas/common/hosted.h"

// A window port whose pointer is a scripted mouse.
struct TestWindow {
    ScriptedMouse mouse;
    std::vector<uint32_t> pixels;
    RTASWindowPort port{};
    TestWindow(int width, int height) : pixels(size_t(width) * size_t(height), 0) {
        port.host = &mouse;
        port.width = width;
        port.height = height;
        port.pixels = pixels.data();
        port.mouseButtons = [](void* m) { return int32_t(static_cast<ScriptedMouse*>(m)->buttons()); };
        port.mouseLocation = [](void* m, int32_t* h, int32_t* v) {
            const CPoint p = static_cast<ScriptedMouse*>(m)->location();
            *h = p.h;
            *v = p.v;
        };
    }
};

// Every control holds hostValue and defaults to hostDefault; the resource
// file in use is 1 between UseResourceFile and RestoreResourceFile.
struct RecordingProcess : rtas::IProcess {
    AudioEffect* fx = nullptr;
    int32_t hostValue = 0;
    int32_t hostDefault = 0;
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
