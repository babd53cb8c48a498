// Every widget kind drawn with cairo into a frame, in a few states, written as
// PNG under the build tree and checked by simple pixel facts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/vstgui/testaids.h"
#include "widgets/widgets.h"

namespace {

// Opaque colours, so exact pixel values can be expected where one colour
// covers a pixel.
constexpr CColor kFrameGrey = CBitmap::kMissingColor;

// A frame over a background bitmap that does not exist (plain grey), holding
// the widgets of one kind side by side.
class Sheet : public ::testing::Test {
protected:
    CColor palette[4] = {{192, 128, 0, 255}, {160, 0, 22, 255}, {40, 200, 255, 255}, {255, 255, 255, 255}};

    void open(CCoord width, CCoord height) {
        frame = new CFrame(CRect(0, 0, width, height), nullptr, nullptr);
        auto* background = new CBitmap(999);
        frame->setBackground(background);
        background->forget();
    }
    void TearDown() override { delete frame; }

    // Draws the frame and writes it as <name>.png.
    void drawAndSave(const char* name) {
        frame->redraw();
        std::filesystem::create_directories(FX_WIDGET_PNG_DIR);
        const std::string path = std::string(FX_WIDGET_PNG_DIR) + "/" + name + ".png";
        EXPECT_TRUE(writePng(frame, path.c_str())) << path;
    }
    // Pixel at (x, y) of a widget's own rectangle.
    CColor at(const CControl* w, int x, int y) {
        return frame->getContext()->getPixel(w->getViewSize().left + x, w->getViewSize().top + y);
    }
    // How many pixels of the widget's rectangle have exactly this colour.
    int count(const CControl* w, CColor c) {
        int n = 0;
        const CRect& r = w->getViewSize();
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += frame->getContext()->getPixel(x, y) == c;
        return n;
    }
    // How many pixels of an area inside the widget have this colour.
    int countIn(const CControl* w, const CRect& area, CColor c) {
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) n += at(w, x, y) == c;
        return n;
    }

    // Pixels of an area that are near white (text, antialiased): no palette
    // colour nor the grey has all three channels above 200.
    int brightIn(const CControl* w, const CRect& area) {
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const CColor c = at(w, x, y);
                n += c.red > 200 && c.green > 200 && c.blue > 200;
            }
        return n;
    }

    CFrame* frame = nullptr;
};

TEST_F(Sheet, DonutKnobs) {
    open(4 * 90, 70);
    VGTDonutKnob* knobs[4];
    const float values[4] = {0.0f, 0.5f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        knobs[i] = new VGTDonutKnob(CRect(90 * i, 0, 90 * i + 85, 68), nullptr, 0, palette, nullptr,
                                    i == 1 ? DonutAngle::Rtas : DonutAngle::Standard);
        knobs[i]->setName("gain");
        knobs[i]->setLabel("dB");
        knobs[i]->setValue(values[i]);
        frame->addView(knobs[i]);
    }
    knobs[3]->setDisabled(true);
    drawAndSave("donutknob");

    for (int i = 0; i < 4; ++i) {
        // Nothing is drawn in the corners: the frame's background shows.
        EXPECT_EQ(at(knobs[i], 0, 0), kFrameGrey) << i;
        EXPECT_EQ(at(knobs[i], 84, 67), kFrameGrey) << i;
        // Needle and inner ring are in the accent colour.
        EXPECT_GT(count(knobs[i], palette[2]), 20) << i;
        // Title and value text in the text colour: below the dial and inside it.
        EXPECT_GT(brightIn(knobs[i], CRect(1, 56, 84, 67)), 5) << i;
        EXPECT_GT(brightIn(knobs[i], CRect(20, 13, 84, 50)), 5) << i;
    }
    // Between the ring and the rim the face shows, opaque while enabled.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(at(knobs[i], 6, 28), palette[1]) << i;
    // The dial's outline (left edge): accent at 0, background colour at 0.5,
    // face at 1.
    EXPECT_EQ(at(knobs[0], 2, 28), palette[2]);
    EXPECT_EQ(at(knobs[1], 2, 28), palette[0]);
    EXPECT_EQ(at(knobs[2], 2, 28), palette[1]);
    // Disabled: a quarter of the face over the grey.
    const CColor faint = at(knobs[3], 6, 28);
    EXPECT_NEAR(faint.red, (160 * 64 + 128 * 191) / 255, 2);
    EXPECT_NEAR(faint.green, (0 * 64 + 128 * 191) / 255, 2);
}

TEST_F(Sheet, TextButtons) {
    open(2 * 85, 16);
    auto* off = new VGTTextButton(CRect(0, 0, 80, 16), nullptr, 6, palette, nullptr);
    auto* on = new VGTTextButton(CRect(85, 0, 165, 16), nullptr, 6, palette, nullptr);
    for (VGTTextButton* b : {off, on}) {
        b->setName("bpmlock");
        frame->addView(b);
    }
    off->setValue(0.0f);
    on->setValue(1.0f);
    drawAndSave("textbutton");

    for (VGTTextButton* b : {off, on}) {
        EXPECT_EQ(at(b, 0, 0), palette[0]);  // the button covers its rectangle
        EXPECT_GT(brightIn(b, CRect(16, 0, 80, 16)), 5);
    }
    EXPECT_EQ(at(off, 10, 8), palette[1]);  // indicator face
    EXPECT_EQ(at(on, 10, 8), palette[2]);   // lit cross
    EXPECT_EQ(count(off, palette[2]), 0);
}

TEST_F(Sheet, Squares) {
    open(30, 10);
    auto* off = new VGTSquare(CRect(0, 0, 10, 10), nullptr, 17, palette, nullptr);
    auto* on = new VGTSquare(CRect(20, 0, 30, 10), nullptr, 17, palette, nullptr);
    off->setValue(0.0f);
    frame->addView(off);
    frame->addView(on);
    drawAndSave("square");
    EXPECT_EQ(count(off, palette[0]), 100);
    EXPECT_EQ(count(on, palette[2]), 100);
    EXPECT_EQ(frame->getContext()->getPixel(15, 5), kFrameGrey);
}

TEST_F(Sheet, TransportButtons) {
    open(3 * 65, 15);
    VGTTransportButton* t[3];
    for (int i = 0; i < 3; ++i) {
        t[i] = new VGTTransportButton(CRect(65 * i, 0, 65 * i + 60, 15), nullptr, 7 + i, palette, nullptr);
        t[i]->setName(" 1 ");
        frame->addView(t[i]);
    }
    t[0]->setValue(0.0f);                         // stopped
    t[1]->setValue(0.75f);                        // recording and playing, armed
    t[1]->recordArmed = 1;
    t[2]->setValue(0.75f);                        // the same, not armed
    drawAndSave("transport");

    // Record square: bright red only when armed and recording.
    const int lit = at(t[1], 1, 1).red, dim = at(t[2], 1, 1).red;
    EXPECT_EQ(dim, at(t[0], 1, 1).red);
    EXPECT_GT(lit, dim + 15);
    // Play square: bright green while playing.
    EXPECT_GT(at(t[1], 58, 1).green, at(t[0], 58, 1).green + 15);
    EXPECT_EQ(at(t[0], 30, 0), palette[0]);
}

TEST_F(Sheet, Waves) {
    open(455, 35);
    auto* w = new VGTWave(CRect(0, 0, 455, 35), nullptr, 17, palette, nullptr);
    for (int i = 0; i < VGTWave::kPoints; ++i) w->setPoint(i, i / 39.0f, 0.5f);
    w->setStart(0.25f);
    w->setEnd(0.75f);
    frame->addView(w);
    drawAndSave("wave");

    EXPECT_EQ(at(w, 0, 0), kFrameGrey);
    EXPECT_EQ(at(w, 200, 26), palette[1]);  // under the outline: the face
    const CColor above = at(w, 200, 8);     // above it: a light veil over the grey
    EXPECT_GT(above.red, kFrameGrey.red + 20);
    EXPECT_EQ(above.red, above.blue);
    const CColor start = at(w, 115, 8), end = at(w, 339, 8);
    EXPECT_GT(start.green, start.red + 50);
    EXPECT_GT(end.red, end.green + 50);
}

TEST_F(Sheet, Logo) {
    open(455, 40);
    auto* logo = new VGTLogo(CRect(0, 0, 455, 40), nullptr, 17, palette);
    logo->setName("+ r o n d o");
    logo->setLabel("ok");
    frame->addView(logo);
    drawAndSave("logo");

    EXPECT_EQ(at(logo, 0, 0), kFrameGrey);  // the 2-pixel margin is left clear
    EXPECT_EQ(at(logo, 450, 35), palette[1]);
    EXPECT_GT(countIn(logo, CRect(0, 0, 130, 40), palette[0]), 20);     // brand word
    EXPECT_GT(brightIn(logo, CRect(130, 1, 455, 20)), 5);  // name
    EXPECT_GT(brightIn(logo, CRect(180, 30, 455, 40)), 2);  // status
}

}  // namespace
