// Aids for editor tests: a host that records automation, and the facts of a
// frame's widgets (tag, rectangle, caption, label, value) in frame order.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <memory>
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

// The frame's widgets are `expected`, in order; drawn, each one's image lands
// on its rectangle.
template <size_t N>
void expectLayout(CFrame* frame, const Widget (&expected)[N]) {
    const std::vector<Widget> got = widgetsOf(frame);
    ASSERT_EQ(got.size(), N);
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE("widget " + std::to_string(i));
        EXPECT_EQ(got[i].tag, expected[i].tag);
        EXPECT_EQ(got[i].rect, expected[i].rect);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].label, expected[i].label);
        EXPECT_FLOAT_EQ(got[i].value, expected[i].value);
    }
    RecordingDrawContext rec(frame->getViewSize().width(), frame->getViewSize().height());
    frame->draw(&rec);
    const std::vector<DrawCall> copies = rec.log.named("copyFrom");
    ASSERT_EQ(copies.size(), N);
    for (size_t i = 0; i < N; ++i) {
        const CRect& r = expected[i].rect;
        EXPECT_EQ(copies[i].args, (std::vector<int>{r.left, r.top, r.right, r.bottom, 0, 0}));
    }
}

// A click on a button, or a 14-pixel drag up from the centre of a knob,
// through the frame as a window's pointer would.
inline void edit(CFrame* frame, ScriptedMouse& mouse, CControl* control) {
    const CRect& r = control->getViewSize();
    CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    mouse.hold(kLButton, at);
    if (dynamic_cast<VGTDonutKnob*>(control)) mouse.push(kLButton, CPoint(at.h, at.v - 14));
    frame->mouse(at, kLButton);
}

// An effect made with its editor, the editor's background looked up in
// `resources`; automation recorded from a clean start. open() opens the
// editor without a window and gives its frame a scripted mouse.
template <typename Effect, typename Editor>
struct Rig {
    template <typename Make>
    Rig(const std::string& resources, Make make) {
        CBitmap::setResourceDirectory(resources.c_str());
        fx.reset(make());
        CBitmap::setResourceDirectory(nullptr);
        editor = static_cast<Editor*>(fx->getEditor());
        automations().clear();
    }
    void open() {
        ASSERT_TRUE(editor->open(nullptr));
        frame = editor->getFrame();
        frame->setMouse(&mouse);
    }
    std::unique_ptr<Effect> fx;
    Editor* editor = nullptr;
    CFrame* frame = nullptr;
    ScriptedMouse mouse;
};

// Writes the frame as dir/name and checks that at the points only the
// background shows: the picture in bitmapPath, not the missing-bitmap grey.
inline void expectPictureWithBackground(CFrame* frame, const std::string& dir, const std::string& name,
                                        const std::string& bitmapPath, std::initializer_list<CPoint> points) {
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(writePng(frame, (dir + "/" + name).c_str()));
    CDrawContext* image = frame->getContext();
    cairo_surface_t* bitmap = cairo_image_surface_create_from_png(bitmapPath.c_str());
    ASSERT_EQ(cairo_surface_status(bitmap), CAIRO_STATUS_SUCCESS);
    const unsigned char* px = cairo_image_surface_get_data(bitmap);
    const int stride = cairo_image_surface_get_stride(bitmap);
    for (CPoint p : points) {
        const uint32_t argb = *reinterpret_cast<const uint32_t*>(px + p.v * stride + p.h * 4);
        const CColor want = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
        EXPECT_EQ(image->getPixel(p.h, p.v), want) << p.h << "," << p.v;
        EXPECT_NE(image->getPixel(p.h, p.v), CBitmap::kMissingColor);
    }
    cairo_surface_destroy(bitmap);
}

}  // namespace editortest
