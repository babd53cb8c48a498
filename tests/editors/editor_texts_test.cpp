// What a user reads in every editor of both faces (the plug-in editors of
// rondo, warble, tidewarp and swirl; the RTAS-hosted editors of all five),
// checked from the drawing record: every text placed inside its widget is
// drawn whole inside it at every knob position, a knob shows its whole
// display text, and every caption and value text stands out from what lies
// behind it by a contrast ratio of at least 4.5 to 1.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/vstgui/testaids.h"
#include "effects/rondo/rondoeditor.h"
#include "effects/swirl/swirl.h"
#include "effects/swirl/swirleditor.h"
#include "effects/tidewarp/pvocsmear.h"
#include "effects/tidewarp/pvocsmeareditor.h"
#include "effects/warble/pvocpitch.h"
#include "effects/warble/pvocpitcheditor.h"
#include "rtas/grainmill/grainmill_rtas.h"
#include "rtas/rondo/rondo_rtas.h"
#include "rtas/swirl/swirl_rtas.h"
#include "rtas/tidewarp/tidewarp_rtas.h"
#include "rtas/warble/warble_rtas.h"

using namespace grainmill;
using namespace rondofx;
using namespace swirl;
using namespace tidewarp;
using namespace warble;

namespace {

VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// One editor: its bundle (whose resources hold the background picture), the
// effect it belongs to and how the editor is made for it.
struct EditorRow {
    const char* bundle;
    AudioEffect* (*makeEffect)();
    AEffGUIEditor* (*makeEditor)(AudioEffect*);
};

AEffGUIEditor* ownEditor(AudioEffect* fx) { return static_cast<AEffGUIEditor*>(fx->getEditor()); }

template <class E>
AEffGUIEditor* hostedEditor(AudioEffect* fx) {
    return new E(nullptr, fx);  // registers with the effect, which deletes it
}

const std::vector<EditorRow>& editors() {
    static const std::vector<EditorRow> rows = {
        {"rondo-au", []() -> AudioEffect* { return new rondo(quietHost, rondo::Build::Vst); }, ownEditor},
        {"rondo-rtas", []() -> AudioEffect* { return RondoAdapter::create(); }, hostedEditor<CRondoVSTEditor>},
        {"warble-au",
         []() -> AudioEffect* {
             return new pvocpitch(quietHost, pvocpitch::kNumPrograms, pvocpitch::kVstParams, pvocpitch::Build::Vst);
         },
         ownEditor},
        {"tidewarp-au",
         []() -> AudioEffect* {
             return new pvocsmear(quietHost, pvocsmear::kNumPrograms, pvocsmear::kNumParamsVst, pvocsmear::Build::vst);
         },
         ownEditor},
        {"swirl-au", []() -> AudioEffect* { return new TarnSwirl(quietHost, TarnSwirl::Build::Vst); }, ownEditor},
        {"warble-rtas", []() -> AudioEffect* { return WarbleAdapter::create(); }, hostedEditor<CWarbleVSTEditor>},
        {"tidewarp-rtas", []() -> AudioEffect* { return TidewarpAdapter::create(); },
         hostedEditor<CTidewarpVSTEditor>},
        {"grainmill-rtas", []() -> AudioEffect* { return GrainmillAdapter::create(); },
         hostedEditor<CGrainmillVSTEditor>},
        {"swirl-rtas", []() -> AudioEffect* { return SwirlAdapter::create(); }, hostedEditor<CSwirlVSTEditor>},
    };
    return rows;
}

std::string resourcesOf(const char* bundle) { return std::string(FX_BUNDLE_DIR) + "/" + bundle + ".resources"; }

// The effect with its editor open off-screen, the background looked up in the
// bundle's resources.
struct Opened {
    std::unique_ptr<AudioEffect> fx;
    AEffGUIEditor* editor = nullptr;
    CFrame* frame = nullptr;

    explicit Opened(const EditorRow& row) {
        CBitmap::setResourceDirectory(resourcesOf(row.bundle).c_str());
        fx.reset(row.makeEffect());
        editor = row.makeEditor(fx.get());
        CBitmap::setResourceDirectory(nullptr);
        if (editor && editor->open(nullptr)) frame = editor->getFrame();
    }
    ~Opened() {
        if (editor) editor->close();
    }
    std::vector<VGTControl*> widgets() const {
        std::vector<VGTControl*> out;
        for (long i = 0; frame && i < frame->getNbViews(); ++i) out.push_back(static_cast<VGTControl*>(frame->getView(i)));
        return out;
    }
};

std::string describe(const CRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

bool inside(const CRect& inner, const CRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The texts one widget drew into its own image: every text whose rectangle
// lies inside the image must be drawn inside it too.
std::vector<DrawCall> drawAlone(VGTControl* w, CCoord width, CCoord height, std::string* problems) {
    RecordingDrawContext rec(width, height);
    w->draw(&rec);
    std::vector<DrawCall> texts;
    CRect image;
    for (const DrawCall& c : rec.log.calls) {
        if (c.op == "offscreen" && c.context == 1) image = CRect(0, 0, c.args[0], c.args[1]);
        if (c.op != "drawString" || c.context != 1) continue;
        texts.push_back(c);
        const CRect placed(c.args[0], c.args[1], c.args[2], c.args[3]);
        if (inside(placed, image) && !(c.shown == c.extent))
            *problems += "  \"" + c.text + "\" in " + describe(placed) + ": ink " + describe(c.extent) + ", shown " +
                         describe(c.shown) + ", image " + describe(image) + "\n";
    }
    return texts;
}

class Editors : public testing::TestWithParam<size_t> {
protected:
    const EditorRow& row() const { return editors()[GetParam()]; }
};

std::string nameOf(const testing::TestParamInfo<size_t>& info) {
    std::string name = editors()[info.param].bundle;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(BothFaces, Editors, testing::Range(size_t(0), editors().size()), nameOf);

TEST_P(Editors, EveryTextIsDrawnWholeInsideItsWidget) {
    Opened o(row());
    ASSERT_NE(o.frame, nullptr);
    const CRect size = o.frame->getViewSize();
    std::string problems;
    for (VstInt32 program = 0; program < o.fx->getNumPrograms(); ++program) {
        o.fx->setProgram(program);
        for (VGTControl* w : o.widgets()) {
            const long tag = w->getTag();
            if (auto* knob = dynamic_cast<VGTDonutKnob*>(w)) {
                const float before = o.fx->getParameter(VstInt32(tag));
                for (int k = 0; k <= 32; ++k) {
                    o.fx->setParameter(VstInt32(tag), float(k) / 32.0f);
                    knob->setValue(o.fx->getParameter(VstInt32(tag)));
                    std::string p;
                    const std::vector<DrawCall> texts = drawAlone(w, size.width(), size.height(), &p);
                    char display[kTextScratch] = {};
                    o.fx->getParameterDisplay(VstInt32(tag), display);
                    const std::string shown = std::string(display) + " " + knob->getLabel();
                    ASSERT_EQ(texts.size(), 2u);
                    EXPECT_EQ(texts[1].text, shown);
                    if (!p.empty())
                        problems += "program " + std::to_string(program) + " knob " + std::to_string(tag) + " at " +
                                    std::to_string(k) + "/32:\n" + p;
                }
                o.fx->setParameter(VstInt32(tag), before);
                knob->setValue(o.fx->getParameter(VstInt32(tag)));
            } else {
                const float before = w->getValue();
                for (float v : {0.0f, 1.0f}) {
                    w->setValue(v);
                    std::string p;
                    drawAlone(w, size.width(), size.height(), &p);
                    if (!p.empty()) problems += "program " + std::to_string(program) + " widget " + std::to_string(tag) + ":\n" + p;
                }
                w->setValue(before);
            }
        }
    }
    EXPECT_EQ(problems, "");
}

}  // namespace

namespace {

// Relative luminance and contrast ratio of the usual legibility measure.
double linear(unsigned char c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(CColor c) { return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue); }

double contrast(CColor a, CColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The frame drawn into an image of its own, texts shown or hidden, over its
// picture or (without one) over black.
struct Drawn {
    RecordingDrawContext image;
    Drawn(CFrame* frame, bool texts, bool picture)
        : image(frame->getViewSize().width(), frame->getViewSize().height()) {
        image.log.hideTexts = !texts;
        CBitmap* background = frame->getBackground();
        if (!picture) {
            background->remember();
            frame->setBackground(nullptr);
        }
        frame->draw(&image);
        if (!picture) {
            frame->setBackground(background);
            background->forget();
        }
    }
};

// Every caption and value text that stands where the picture shows behind
// it (the see-through parts of knobs and of the title bar) reaches a
// contrast of 4.5 to 1 (3 to 1 for large text) against the average colour
// behind its ink, with the
// knobs as opened, all at their minimum and all at their maximum. Texts on
// a widget's own opaque fill are outside the picture's reach; the title
// bar's brand mark is decoration.
TEST_P(Editors, EveryTextOverThePictureReadsAgainstIt) {
    Opened o(row());
    ASSERT_NE(o.frame, nullptr);
    ASSERT_TRUE(o.frame->getBackground() && o.frame->getBackground()->isLoaded()) << "the bundle's picture";
    const CRect size = o.frame->getViewSize();
    const std::vector<VGTControl*> widgets = o.widgets();
    int checked = 0;
    for (int state = 0; state < 3; ++state) {
        SCOPED_TRACE(state == 0 ? "as opened" : state == 1 ? "knobs at minimum" : "knobs at maximum");
        if (state > 0)
            for (VGTControl* w : widgets)
                if (dynamic_cast<VGTDonutKnob*>(w)) {
                    o.fx->setParameter(VstInt32(w->getTag()), state == 1 ? 0.0f : 1.0f);
                    w->setValue(o.fx->getParameter(VstInt32(w->getTag())));
                }
        Drawn texts(o.frame, true, true), behind(o.frame, false, true), bare(o.frame, false, false);
        // Each widget draws its own image, in frame order.
        std::vector<const DrawCall*> copies;
        for (const DrawCall& c : texts.image.log.calls)
            if (c.op == "copyFrom") copies.push_back(&c);
        ASSERT_EQ(copies.size(), widgets.size());
        for (const DrawCall& c : texts.image.log.calls) {
            if (c.op != "drawString" || c.shown.width() <= 0) continue;
            VGTControl* w = widgets.at(size_t(c.context - 1));
            if (dynamic_cast<VGTLogo*>(w) && c.text != w->getName() && c.text != w->getLabel()) continue;
            const CRect at = w->getViewSize();
            CRect ink = c.shown;
            ink.offset(at.left, at.top);
            ink = CRect(std::max(ink.left, 0), std::max(ink.top, 0), std::min(ink.right, size.width()),
                        std::min(ink.bottom, size.height()));
            double sum[3] = {0, 0, 0};
            bool overPicture = false;
            int n = 0;
            for (int y = ink.top; y < ink.bottom; ++y)
                for (int x = ink.left; x < ink.right; ++x) {
                    const CColor p = behind.image.getPixel(x, y);
                    overPicture |= p != bare.image.getPixel(x, y);
                    sum[0] += p.red;
                    sum[1] += p.green;
                    sum[2] += p.blue;
                    ++n;
                }
            if (!overPicture || n == 0) continue;
            const CColor mean = {uint8_t(std::lround(sum[0] / n)), uint8_t(std::lround(sum[1] / n)),
                                 uint8_t(std::lround(sum[2] / n)), 255};
            EXPECT_EQ(c.color.alpha, 255) << c.text;
            // Large text (24 pixels and more: the title) needs 3 to 1.
            EXPECT_GE(contrast(c.color, mean), c.fontSize >= 24 ? 3.0 : 4.5)
                << "\"" << c.text << "\" of widget " << w->getTag() << " over (" << int(mean.red) << ","
                << int(mean.green) << "," << int(mean.blue) << ")";
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
