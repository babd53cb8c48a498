// The GUI layer: drawing on cairo images, controls and frame, bitmaps, the
// file selector, the test aids, the clock, and the editor base behind the
// host's editor opcodes.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/carbon/carbon.h"
#include "platform/vst/aeffguieditor.h"
#include "platform/vst/fileselect.h"
#include "platform/vstgui/framewindow.h"
#include "platform/vstgui/testaids.h"

#include <xcb/xcb.h>

#include <fstream>
#include <sstream>

namespace {

constexpr CColor kBlue = {0, 0, 255, 255};
constexpr CColor kClear = {0, 0, 0, 0};

// ---- drawing ------------------------------------------------------------------

TEST(DrawContext, ShapesLandInsideTheirRectangles) {
    // Each check reads one pixel back from this window-less 40 by 40 image; CRect(10, 10, 20, 20)
    // covers columns and rows 10 to 19, so (19, 19) is filled and (20, 20) is not.
    CDrawContext dc(nullptr, 40, 40);
    dc.setFillColor(kRedCColor);
    dc.fillRect(CRect(10, 10, 20, 20));
    EXPECT_EQ(dc.getPixel(10, 10), kRedCColor);
    EXPECT_EQ(dc.getPixel(19, 19), kRedCColor);
    EXPECT_EQ(dc.getPixel(20, 20), kClear);  // right and bottom edges are outside
    EXPECT_EQ(dc.getPixel(9, 10), kClear);

    dc.setFrameColor(kBlue);
    dc.setLineWidth(1);
    // With a line width of 1 the outline lies on the rectangle's own first and last pixels:
    // columns 25 and 34 for CRect(25, 25, 35, 35), which leaves column 35 untouched.
    dc.drawRect(CRect(25, 25, 35, 35));
    EXPECT_EQ(dc.getPixel(25, 30), kBlue);
    EXPECT_EQ(dc.getPixel(34, 30), kBlue);
    EXPECT_EQ(dc.getPixel(30, 30), kClear);  // outline only
    EXPECT_EQ(dc.getPixel(35, 30), kClear);

    dc.setFillColor(kGreenCColor);
    // The ellipse is inscribed in the box spanning columns 0 to 19 and rows 20 to 39; its centre
    // (10, 30) is filled, while the box's corner lies outside the curve.
    dc.fillEllipse(CRect(0, 20, 20, 40));
    EXPECT_EQ(dc.getPixel(10, 30), kGreenCColor);
    EXPECT_EQ(dc.getPixel(0, 20), kClear);  // corner of the box stays clear

    dc.setFrameColor(kWhiteCColor);
    // A horizontal line along row 5; with width 1 it covers row 5 only, so row 7 two pixels below
    // stays clear.
    dc.moveTo(CPoint(0, 5));
    dc.lineTo(CPoint(39, 5));
    EXPECT_EQ(dc.getPixel(20, 5), kWhiteCColor);
    EXPECT_EQ(dc.getPixel(20, 7), kClear);
}

TEST(DrawContext, FilledAndStrokedPolygonUsesBothColours) {
    CDrawContext dc(nullptr, 40, 40);
    dc.setFillColor(kRedCColor);
    dc.setFrameColor(kBlue);
    dc.setLineWidth(1);
    // The last point repeats the first so the outline closes; the fill covers the inside and the
    // frame colour lies along the edges, as row 5 shows.
    const CPoint square[] = {{5, 5}, {35, 5}, {35, 35}, {5, 35}, {5, 5}};
    dc.drawPolygon(square, 5, kDrawFilledAndStroked);
    EXPECT_EQ(dc.getPixel(20, 20), kRedCColor);
    EXPECT_EQ(dc.getPixel(20, 5), kBlue);
    EXPECT_EQ(dc.getPixel(2, 2), kClear);
}

TEST(DrawContext, ClipKeepsDrawingInside) {
    CDrawContext dc(nullptr, 20, 20);
    // Only columns 0 to 9 are open, so the fill of the whole image reaches the left half alone;
    // resetting the clip afterwards does not undo what was already cut.
    dc.setClipRect(CRect(0, 0, 10, 20));
    dc.setFillColor(kRedCColor);
    dc.fillRect(CRect(0, 0, 20, 20));
    dc.resetClipRect();
    EXPECT_EQ(dc.getPixel(5, 5), kRedCColor);
    EXPECT_EQ(dc.getPixel(15, 5), kClear);
}

TEST(DrawContext, OffscreenImageComposesOverTheTarget) {
    CDrawContext target(nullptr, 30, 30);
    target.setFillColor(kBlue);
    target.fillRect(CRect(0, 0, 30, 30));

    // The background has zero alpha, so every unpainted pixel reads as kClear whatever its RGB.
    // copyFrom places the image at CRect(10, 10, 20, 20) of the target: target (12, 15) is image
    // column 2, which is red, and target (17, 15) is image column 7, which is see-through and
    // keeps the target's blue.
    COffscreenContext clear(nullptr, 10, 10, CColor{255, 255, 255, 0});
    EXPECT_EQ(clear.getPixel(5, 5), kClear);
    clear.setFillColor(kRedCColor);
    clear.fillRect(CRect(0, 0, 5, 10));  // left half red, right half see-through
    clear.copyFrom(&target, CRect(10, 10, 20, 20));
    EXPECT_EQ(target.getPixel(12, 15), kRedCColor);
    EXPECT_EQ(target.getPixel(17, 15), kBlue);
    EXPECT_EQ(target.getPixel(5, 5), kBlue);

    COffscreenContext black(nullptr, 10, 10, kBlackCColor);
    EXPECT_EQ(black.getPixel(9, 9), kBlackCColor);
    // A source offset shifts what is read: the image's column 5 lands at 0.
    black.setFillColor(kGreenCColor);
    black.fillRect(CRect(5, 0, 10, 10));
    // Target columns 0 to 4 receive image columns 5 to 9, all green, so target (0, 5) turns green.
    black.copyFrom(&target, CRect(0, 0, 5, 10), CPoint(5, 0));
    EXPECT_EQ(target.getPixel(0, 5), kGreenCColor);
}

// The pixels of a colour, as a bounding box; empty when none.
CRect inkOf(CDrawContext& dc, CColor c) {
    // The box starts inverted, left at the width and right at -1, so the first hit pulls every
    // edge in; with no hit right stays at -1. A pixel matches on any non-zero alpha plus equal red
    // and blue, and green is ignored.
    CRect box(dc.getWidth(), dc.getHeight(), -1, -1);
    for (int y = 0; y < dc.getHeight(); ++y)
        for (int x = 0; x < dc.getWidth(); ++x)
            if (dc.getPixel(x, y).alpha > 0 && dc.getPixel(x, y).red == c.red && dc.getPixel(x, y).blue == c.blue) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

TEST(DrawContext, TextIsMeasuredAndAligned) {
    CDrawContext dc(nullptr, 200, 40);
    dc.setFont(kNormalFontSmall, 64, 0);
    // The same string is measured at 64 and then at 32; the checks below compare the two widths.
    const CCoord wide = dc.getStringWidth("01234");
    dc.setFont(kNormalFontSmall, 32, 0);
    const CCoord narrow = dc.getStringWidth("01234");
    EXPECT_GT(narrow, 40);
    // Width scales with the size, within a pixel of rounding per glyph.
    EXPECT_NEAR(wide, 2 * narrow, 5);
    EXPECT_EQ(dc.getStringWidth(""), 0);

    dc.setFont(kNormalFontSmall, 12, 0);
    dc.setFontColor(kWhiteCColor);
    // One "ab" sits at the left edge of the left half and one at the right edge of the right half,
    // so the joint white ink spans nearly the whole 200-pixel width.
    dc.drawString("ab", CRect(0, 0, 100, 20), false, kLeftText);
    dc.drawString("ab", CRect(100, 0, 200, 20), false, kRightText);
    // Bytes that are not UTF-8 (here Latin-1 micro sign) are drawn as Latin-1
    // and leave the context working.
    EXPECT_GT(dc.getStringWidth("\xB5s"), 0);
    // Drawn into a 1 by 1 rectangle, this text runs on to the right like any other; its ink starts
    // near the left edge and merges with the first "ab".
    dc.drawString("\xB5s \xFF\xC3", CRect(0, 0, 1, 1), false, kLeftText);
    // inkOf gives one box for all white pixels: its left comes from the left-aligned text and its
    // right from the right-aligned one.
    const CRect left = inkOf(dc, kWhiteCColor);
    EXPECT_LT(left.left, 5);
    EXPECT_GT(left.right, 190);
}

// A text is not cut at its rectangle: a right-aligned value wider than its
// box keeps its leading digits and minus sign, a left-aligned one runs on to
// the right; only the clip rectangle and the image's edges cut it.
TEST(DrawContext, TextRunsPastItsRectangleUpToTheClip) {
    CDrawContext dc(nullptr, 200, 60);
    dc.setFont(kNormalFontSmall, 12, 0);
    dc.setFontColor(kWhiteCColor);
    // "-1200 c" is wider than its 30-pixel box, so right alignment keeps its end at or before 180
    // and pushes its start left past 150.
    dc.drawString("-1200 c", CRect(150, 0, 180, 20), false, kRightText);
    const CRect right = inkOf(dc, kWhiteCColor);
    EXPECT_LE(right.right, 180);
    EXPECT_GT(right.right, 175);
    EXPECT_LT(right.left, 150 - 10);  // the minus and the first digits show
    EXPECT_GT(right.left, 100);

    CDrawContext left(nullptr, 200, 60);
    left.setFont(kNormalFontSmall, 12, 0);
    left.setFontColor(kRedCColor);
    // The clip ends at 120, so the long left-aligned text stops there instead of at its
    // rectangle's edge at 50 or the image's edge at 200.
    left.setClipRect(CRect(0, 0, 120, 60));
    left.drawString("a very long text that cannot fit", CRect(0, 20, 50, 40), false, kLeftText);
    left.resetClipRect();
    const CRect run = inkOf(left, kRedCColor);
    EXPECT_GT(run.right, 100);   // past its rectangle's right edge at 50
    EXPECT_LE(run.right, 120);   // cut by the clip rectangle
    EXPECT_GE(run.top, 20);
    EXPECT_LE(run.bottom, 40);
}

// ---- controls and frame ---------------------------------------------------------------

// Counts draws and clicks; paints its rectangle in one colour.
struct Patch : CControl {
    // The shared counter goes up on construction and down on destruction, so a test can see
    // whether an owner deleted every patch.
    Patch(const CRect& r, CColor c, int* alive) : CControl(r), colour(c), alive(alive) { ++*alive; }
    ~Patch() override { --*alive; }
    // Fills its own rectangle (size) and clears its dirty flag, so the frame's idle leaves it
    // alone until its value changes.
    void draw(CDrawContext* dc) override {
        ++draws;
        dc->setFillColor(colour);
        dc->fillRect(size);
        setDirty(false);
    }
    // clicked starts at (-1, -1), which therefore means never clicked.
    void mouse(CDrawContext*, CPoint& where, long buttons) override {
        clicked = where;
        clickButtons = buttons;
    }
    CColor colour;
    int* alive;
    int draws = 0;
    CPoint clicked{-1, -1};
    long clickButtons = 0;
};

// beginEdit is logged as +index and endEdit as -index in one vector, so a single comparison checks
// both order and pairing.
struct EditorSpy : FrameEditor {
    void beginEdit(long index) override { events.push_back(index); }
    void endEdit(long index) override { events.push_back(-index); }
    void doIdleStuff() override { ++idles; }
    std::vector<long> events;
    int idles = 0;
};

TEST(Control, DirtyFollowsValueAndMark) {
    int alive = 0;
    Patch p(CRect(0, 0, 4, 4), kRedCColor, &alive);
    EXPECT_FALSE(p.isDirty());
    // setValue marks the control dirty; setDirty then sets or clears that mark directly.
    p.setValue(0.3f);
    EXPECT_TRUE(p.isDirty());
    p.setDirty(false);
    EXPECT_FALSE(p.isDirty());
    p.setDirty(true);
    EXPECT_TRUE(p.isDirty());
    p.setDirty(false);

    p.setValue(1.7f);
    // bounceValue clamps into the control's range: 1.7 becomes the maximum 1.0, and after
    // setMin(0.2) the value -3.0 becomes 0.2.
    p.bounceValue();
    EXPECT_EQ(p.getValue(), 1.0f);
    p.setMin(0.2f);
    p.setValue(-3.0f);
    p.bounceValue();
    EXPECT_EQ(p.getValue(), 0.2f);
    EXPECT_EQ(p.getDefaultValue(), 0.5f);
}

TEST(Frame, OwnsControlsRedrawsDirtyOnesAndForwardsEdits) {
    int alive = 0;
    EditorSpy spy;
    // The frame has no system window and reports to the spy as its editor; views passed to addView
    // become the frame's, which is why deleting the frame brings alive back to 0.
    auto* frame = new CFrame(CRect(0, 0, 20, 10), nullptr, &spy);
    auto* a = new Patch(CRect(0, 0, 10, 10), kRedCColor, &alive);
    auto* b = new Patch(CRect(10, 0, 20, 10), kBlue, &alive);
    a->setTag(3);
    frame->addView(a);
    frame->addView(b);
    // redraw draws every view once; each draw clears its dirty flag, so the following idle finds
    // nothing to redraw.
    frame->redraw();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 1);
    EXPECT_EQ(frame->getContext()->getPixel(5, 5), kRedCColor);
    EXPECT_EQ(frame->getContext()->getPixel(15, 5), kBlue);

    frame->idle();  // nothing dirty
    EXPECT_EQ(a->draws + b->draws, 2);
    // Only b's value changes, so only b is dirty and only b is drawn again by the next idle.
    b->setValue(0.7f);
    frame->idle();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 2);

    // The control's edit brackets and idle go to the frame's editor, with the control's tag 3 as
    // the index.
    a->beginEdit();
    a->doIdleStuff();
    a->endEdit();
    EXPECT_EQ(spy.events, (std::vector<long>{3, -3}));
    EXPECT_EQ(spy.idles, 1);
    EXPECT_EQ(a->getEditor(), &spy);

    // Clicks go to the control under the point.
    CPoint where(12, 4);
    // (12, 4) falls inside b's rectangle, which covers columns 10 to 19.
    frame->mouse(where, kLButton);
    EXPECT_EQ(b->clicked, where);
    EXPECT_EQ(a->clicked, CPoint(-1, -1));

    delete frame;
    EXPECT_EQ(alive, 0);
}

// A scratch directory removed with the fixture.
struct TempDir {
    TempDir() {
        // mkdtemp fills in the XXXXXX in place and creates the directory; path keeps the resulting
        // name.
        char pattern[] = "/tmp/vstgui_test_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

TEST(Bitmap, LoadsItsResourceOrDrawsPlainGrey) {
    TempDir dir;
    // A 4 by 3 opaque blue image is saved as bitmap129.png, so CBitmap(129) has a file in the
    // resource directory and CBitmap(130) has none.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 3);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, (dir.path + "/bitmap129.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    CBitmap::setResourceDirectory(dir.path.c_str());

    auto* picture = new CBitmap(129);
    auto* missing = new CBitmap(130);
    EXPECT_TRUE(picture->isLoaded());
    EXPECT_EQ(picture->getWidth(), 4);
    EXPECT_EQ(picture->getHeight(), 3);
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_EQ(missing->getWidth(), 0);

    {
        CFrame frame(CRect(0, 0, 6, 6), nullptr, nullptr);
        // The frame draws its background from the bitmap it is given; the picture covers only the
        // top-left 4 by 3 pixels of the 6 by 6 frame.
        frame.setBackground(picture);
        picture->forget();  // the frame holds the only reference now
        frame.redraw();
        EXPECT_EQ(frame.getContext()->getPixel(1, 1), kBlue);
        EXPECT_EQ(frame.getContext()->getPixel(5, 5), CBitmap::kMissingColor);  // beyond the picture

        frame.setBackground(missing);
        missing->forget();
        frame.redraw();
        EXPECT_EQ(frame.getContext()->getPixel(1, 1), CBitmap::kMissingColor);

        // With no background at all the frame is cleared to black, not to the missing-bitmap
        // colour.
        frame.setBackground(nullptr);
        frame.redraw();
        EXPECT_EQ(frame.getContext()->getPixel(1, 1), kBlackCColor);
    }
    // The resource directory is static and the temporary one is removed with dir, so it is reset
    // for the tests that follow.
    CBitmap::setResourceDirectory(nullptr);
}

TEST(TestAids, FramePngRoundTrips) {
    TempDir dir;
    int alive = 0;
    CFrame frame(CRect(0, 0, 8, 8), nullptr, nullptr);
    frame.addView(new Patch(CRect(0, 0, 4, 8), kRedCColor, &alive));
    const std::string file = dir.path + "/frame.png";
    // Cairo's ARGB32 keeps each pixel as one 32-bit word with alpha in the top byte, so the checks
    // compare whole words; index 7 is still row 0 because the image is 8 wide.
    ASSERT_TRUE(writePng(&frame, file.c_str()));
    cairo_surface_t* back = cairo_image_surface_create_from_png(file.c_str());
    ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(back), 8);
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(back));
    EXPECT_EQ(px[0], 0xFFFF0000u);  // red at (0, 0)
    EXPECT_EQ(px[7], 0xFF000000u);  // black background at (7, 0)
    cairo_surface_destroy(back);
    // writePng does not create missing directories; it reports failure instead.
    EXPECT_FALSE(writePng(&frame, (dir.path + "/missing/dir/x.png").c_str()));
}

TEST(TestAids, ScriptedMouseReleasesWhenItsStepsRunOut) {
    CFrame frame(CRect(0, 0, 10, 10), nullptr, nullptr);
    ScriptedMouse mouse;
    CDrawContext* dc = frame.getContext();
    EXPECT_EQ(dc->getMouseButtons(), 0);  // no mouse at all
    frame.setMouse(&mouse);
    // Traced: the first button query answers the held state; the location then reads the pushed
    // point (2, 3); the next button query answers the pushed step's kLButton; once the steps run
    // out the buttons read 0 and the location stays at the last point.
    mouse.hold(kLButton | kShift, CPoint(1, 1));
    mouse.push(kLButton, CPoint(2, 3));
    EXPECT_EQ(dc->getMouseButtons(), kLButton | kShift);
    CPoint p;
    dc->getMouseLocation(p);
    EXPECT_EQ(p, CPoint(2, 3));
    EXPECT_EQ(dc->getMouseButtons(), kLButton);
    dc->getMouseLocation(p);
    EXPECT_EQ(p, CPoint(2, 3));  // stays where it was
    EXPECT_EQ(dc->getMouseButtons(), 0);
}

TEST(TestAids, RecordingContextLogsOffscreenImagesOnItsFrame) {
    // The recording context keeps a log of calls; offscreen images created on its frame are logged
    // there too, under context 1.
    RecordingDrawContext rec(20, 20);
    rec.setFillColor(kRedCColor);
    rec.fillRect(CRect(0, 0, 5, 5));
    {
        COffscreenContext img(rec.frame(), 4, 4, kBlackCColor);
        img.setFrameColor(kBlue);
        img.drawEllipse(CRect(0, 0, 4, 4));
        img.copyFrom(&rec, CRect(10, 10, 14, 14));
    }
    // Six entries are expected; entries 1, 2, 4 and 5 are checked: the red fill, the image's
    // creation, its blue ellipse, and the copy, whose arguments are the destination rectangle
    // followed by the source offset (0, 0).
    ASSERT_EQ(rec.log.calls.size(), 6u);
    EXPECT_EQ(rec.log.calls[1].op, "fillRect");
    EXPECT_EQ(rec.log.calls[1].color, kRedCColor);
    EXPECT_EQ(rec.log.calls[2].op, "offscreen");
    EXPECT_EQ(rec.log.calls[2].context, 1);
    EXPECT_EQ(rec.log.calls[4].op, "drawEllipse");
    EXPECT_EQ(rec.log.calls[4].color, kBlue);
    EXPECT_EQ(rec.log.calls[5].args, (std::vector<int>{10, 10, 14, 14, 0, 0}));
    EXPECT_EQ(rec.getPixel(12, 12), kBlackCColor);  // the copy really drew
}

// The log gives each text's ink as drawn, so a test can tell whether the
// text lies inside its image; with texts hidden only the rest is drawn.
TEST(TestAids, RecordedTextsCarryTheirInkAndCanBeHidden) {
    for (bool hidden : {false, true}) {
        // Labels any failure with the hidden flag, since both runs use the same checks.
        SCOPED_TRACE(hidden);
        RecordingDrawContext rec(120, 60);
        rec.log.hideTexts = hidden;
        COffscreenContext img(rec.frame(), 120, 60, kBlackCColor);
        img.setFont(kNormalFontSmall, 14, 0);
        img.setFontColor(kWhiteCColor);
        img.setFillColor(kBlue);
        // The opaque flag fills the rectangle with blue before the text; "-120 dB" at size 14 is
        // wider than the 40-pixel box, so right alignment pushes it left past 60.
        img.drawString("-120 dB", CRect(60, 10, 100, 30), true, kRightText);
        const DrawCall text = rec.log.named("drawString").at(0);
        EXPECT_EQ(text.context, 1);
        EXPECT_EQ(text.text, "-120 dB");
        // Every pixel the text touched: neither the image's black nor the fill.
        CRect ink(120, 60, -1, -1);
        // Any pixel that is neither the image's black nor the blue fill was touched by the text,
        // including its antialiased edges.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x) {
                const CColor c = img.getPixel(x, y);
                if (c == kBlackCColor || c == kBlue) continue;
                ink = CRect(std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
                            std::max(ink.bottom, y + 1));
            }
        if (hidden) {
            // ink.right keeps its starting -1 only when no pixel matched.
            EXPECT_EQ(ink.right, -1);  // no text pixel
        } else {
            // The recorded ink holds every pixel the text set, within a
            // pixel of antialiasing on each side.
            EXPECT_LE(text.extent.left, ink.left);
            EXPECT_GE(text.extent.right, ink.right);
            EXPECT_LE(text.extent.top, ink.top);
            EXPECT_GE(text.extent.bottom, ink.bottom);
            EXPECT_LE(ink.left - text.extent.left, 1);
            EXPECT_LE(text.extent.right - ink.right, 1);
        }
        // The extent is logged even when the text is hidden, so these bounds hold in both runs.
        EXPECT_LT(text.extent.left, 60);  // wider than its rectangle, to the left
        EXPECT_LE(text.extent.right, 100);
        EXPECT_EQ(img.getPixel(61, 11), kBlue);  // the opaque fill is drawn either way
        EXPECT_EQ(img.getPixel(59, 11), kBlackCColor);
    }
}

// Centred in a rectangle much lower than itself, a text would climb out of
// it at the top; it starts at the top and runs on below instead. A text that
// fits is centred.
TEST(DrawContext, ATextTallerThanItsRectangleStartsAtItsTop) {
    // A 36-point text goes into a rectangle 19 pixels high (rows 1 to 19), and a 12-point one into
    // a rectangle 30 pixels high.
    RecordingDrawContext rec(300, 60);
    rec.setFont(kNormalFontSmall, 36, 0);
    rec.drawString("+ b l d", CRect(10, 1, 300, 20), false, kLeftText);
    rec.setFont(kNormalFontSmall, 12, 0);
    rec.drawString("+ b l d", CRect(10, 30, 300, 60), false, kLeftText);
    const std::vector<DrawCall> texts = rec.log.named("drawString");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].extent.top, 1);
    EXPECT_GT(texts[0].extent.bottom, 20);
    const CRect small = texts[1].extent;
    // The margins above and below must agree within 2 pixels; an extent of rows 39 to 51, for
    // example, leaves 9 above and 9 below.
    EXPECT_LE(std::abs((small.top - 30) - (60 - small.bottom)), 2);  // centred
}

// ---- file selector ---------------------------------------------------------------------

// Sets environment variables for one scope (null unsets) and restores them.
class ScopedEnv {
public:
    // The prior value, or nullopt when the name was unset, is saved before it is changed, so the
    // destructor can put it back.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        // Restoring in reverse order means that for a name set twice the first saved value, its
        // original one, is applied last.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(FileSelector, AnswersFromTheDialogWithinTheCallersBuffer) {
    ScopedEnv env;
    // With PATH pointing nowhere no desktop dialog program can be found, so only a scripted dialog
    // can answer.
    env.set("PATH", "/nonexistent");  // no desktop dialog either
    char initial[] = "~/Music/";
    // 16 bytes hold at most 15 characters plus the terminator; the long answer below is cut to
    // exactly 15.
    char path[16];
    VstFileType types[2] = {};
    std::strcpy(types[0].unixType, "aif");
    std::strcpy(types[1].unixType, "wav");
    VstFileSelect request{};
    request.command = kVstFileLoad;
    std::strcpy(request.title, "Open Soundfile");
    request.initialPath = initial;
    request.returnPath = path;
    request.sizeReturnPath = sizeof path;
    request.nbFileTypes = 2;
    request.fileTypes = types;

    CFileSelector selector(nullptr);
    // With no scripted dialog in scope and no desktop dialog on PATH, run returns 0 and writes an
    // empty string.
    EXPECT_EQ(selector.run(&request), 0);  // no dialog installed: cancelled
    EXPECT_STREQ(path, "");
    {
        // While it exists the scripted dialog answers successive run calls in order, an empty
        // answer meaning cancel, and records each request in seen, including the fourth, which had
        // no answer left.
        ScriptedFileDialog dialog;
        dialog.answer("/tmp/a.wav");
        dialog.answer("");
        dialog.answer("/a/path/much/longer/than/sixteen.aif");
        EXPECT_EQ(selector.run(&request), 1);
        EXPECT_STREQ(path, "/tmp/a.wav");
        EXPECT_EQ(request.nbReturnPath, 1);
        EXPECT_EQ(selector.run(&request), 0);  // cancelled
        EXPECT_STREQ(path, "");
        EXPECT_EQ(selector.run(&request), 1);
        EXPECT_EQ(std::strlen(path), sizeof path - 1);
        EXPECT_EQ(selector.run(&request), 0);  // no answers left
        ASSERT_EQ(dialog.seen.size(), 4u);
        EXPECT_EQ(dialog.seen[0].title, "Open Soundfile");
        EXPECT_EQ(dialog.seen[0].initialPath, "~/Music/");
        EXPECT_EQ(dialog.seen[0].extensions, (std::vector<std::string>{"aif", "wav"}));
    }
    // With no buffer to write to, run returns 0; no scripted dialog is in scope any more.
    request.returnPath = nullptr;
    EXPECT_EQ(selector.run(&request), 0);
}

// The desktop dialog, with stand-ins for zenity and kdialog: shell scripts
// that record their arguments (NUL-separated) and print a set answer.
struct DialogCase {
    const char* name;
    std::vector<std::string> installed;  // of "zenity", "kdialog"
    bool onlyRelative;                   // installed only under a relative PATH entry
    const char* desktop;                 // XDG_CURRENT_DESKTOP
    VstInt32 command;
    const char* title;
    const char* initial;
    std::vector<std::string> extensions;
    const char* answer;  // printed by the stand-in, null for nothing
    int exitCode;
    long result;                    // CFileSelector::run
    const char* path;               // returned path
    std::vector<std::string> argv;  // what the stand-in received; empty: not run
};

const std::vector<DialogCase>& dialogCases() {
    // Traced from the rows: "~/Music/" expands through HOME to /home/tester/Music/; zenity gets
    // one filter holding every extension plus a catch-all "*"; on KDE kdialog is used even when
    // zenity exists; a start folder that is not absolute ("--help") is replaced by HOME; a folder
    // pick gets "--directory" and a trailing slash on its start folder; the extension "a|b" is
    // left out; relative or too-long answers give 0 and an empty path.
    static const std::vector<DialogCase> cases = {
        {"ZenityOpensInTheHomeMusicFolder", {"zenity", "kdialog"}, false, nullptr, kVstFileLoad, "Open Soundfile", "~/Music/",
         {"aif", "wav"}, "/tmp/a.wav", 0, 1, "/tmp/a.wav",
         {"zenity", "--file-selection", "--title=Open Soundfile", "--filename=/home/tester/Music/",
          "--file-filter=*.aif *.wav", "--file-filter=*"}},
        {"KdialogWhenZenityIsMissing", {"kdialog"}, false, nullptr, kVstFileLoad, "Open Soundfile", "/srv/sounds", {"aif"},
         "/srv/sounds/b.aif", 0, 1, "/srv/sounds/b.aif",
         {"kdialog", "--title", "Open Soundfile", "--getopenfilename", "/srv/sounds", "*.aif"}},
        {"KdialogFirstOnKde", {"zenity", "kdialog"}, false, "KDE", kVstFileSave, "Save", nullptr, {}, "/tmp/c.aif", 0, 1,
         "/tmp/c.aif", {"kdialog", "--title", "Save", "--getsavefilename", "/home/tester"}},
        {"ZenityPicksAFolder", {"zenity"}, false, nullptr, kVstDirectorySelect, "Folder", "/srv", {"aif"}, "/srv/x", 0, 1,
         "/srv/x", {"zenity", "--file-selection", "--title=Folder", "--directory", "--filename=/srv/"}},
        {"CancelledByTheUser", {"zenity"}, false, nullptr, kVstFileLoad, "Open", nullptr, {}, nullptr, 1, 0, "",
         {"zenity", "--file-selection", "--title=Open"}},
        {"ShellTextStaysText", {"zenity"}, false, nullptr, kVstFileLoad, "$(touch pwned); `touch pwned` 'x' \"y\" |", nullptr,
         {"a|b", "wav"}, "/tmp/d.wav", 0, 1, "/tmp/d.wav",
         {"zenity", "--file-selection", "--title=$(touch pwned); `touch pwned` 'x' \"y\" |", "--file-filter=*.wav",
          "--file-filter=*"}},
        {"RelativeStartFolderIsLeftOut", {"kdialog"}, false, nullptr, kVstFileLoad, "Open", "--help", {}, "/tmp/e.wav", 0, 1,
         "/tmp/e.wav", {"kdialog", "--title", "Open", "--getopenfilename", "/home/tester"}},
        {"RelativeAnswerIsRefused", {"zenity"}, false, nullptr, kVstFileLoad, "Open", nullptr, {}, "a.wav", 0, 0, "",
         {"zenity", "--file-selection", "--title=Open"}},
        {"AnswerTooLongIsRefusedNotCut", {"zenity"}, false, nullptr, kVstFileLoad, "Open", nullptr, {},
         "/a/path/much/longer/than/the/caller/buffer.wav", 0, 0, "", {"zenity", "--file-selection", "--title=Open"}},
        {"NoDialogInstalledIsCancelled", {}, false, nullptr, kVstFileLoad, "Open", nullptr, {}, "/tmp/f.wav", 0, 0, "", {}},
        {"RelativePathEntriesAreNotSearched", {"zenity"}, true, nullptr, kVstFileLoad, "Open", nullptr, {}, "/tmp/g.wav",
         0, 0, "", {}},
    };
    return cases;
}

// Each DialogCase becomes its own test, named after its name field by the instantiation below.
class DesktopDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(DesktopDialog, RunsTheInstalledDialogWithAnArgumentVector) {
    const DialogCase& c = GetParam();
    // The process id and case name keep directories apart when several runs share the temporary
    // folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("fx-dialog-" + std::to_string(getpid()) + "-" + c.name);
    std::filesystem::create_directories(dir);
    const std::string argsFile = (dir / "args").string();
    std::filesystem::create_directories(dir / "bin");
    for (const std::string& program : c.installed) {
        const auto script = dir / "bin" / program;
        std::ofstream(script) << "#!/bin/sh\n"
                                 "printf '%s\\0' \"$0\" \"$@\" > \"$FAKE_ARGS\"\n"
                                 "[ -n \"$FAKE_ANSWER\" ] && printf '%s\\n' \"$FAKE_ANSWER\"\n"
                                 "exit $FAKE_EXIT\n";
        // owner_all gives the owner read, write and execute, so the script can be run as a
        // program.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    ScopedEnv env;
    // Relative entries (found from the working directory, set to dir below)
    // are never searched.
    env.set("PATH", c.onlyRelative ? "bin" : ("bin:" + (dir / "bin").string()).c_str());
    env.set("HOME", "/home/tester");
    // A null desktop unsets XDG_CURRENT_DESKTOP, since ScopedEnv treats null as unset.
    env.set("XDG_CURRENT_DESKTOP", c.desktop);
    env.set("FAKE_ARGS", argsFile.c_str());
    env.set("FAKE_ANSWER", c.answer ? c.answer : "");
    env.set("FAKE_EXIT", std::to_string(c.exitCode).c_str());

    std::vector<VstFileType> types(c.extensions.size());
    for (size_t i = 0; i < types.size(); ++i)
        std::snprintf(types[i].unixType, sizeof types[i].unixType, "%s", c.extensions[i].c_str());
    // The buffer starts as "stale", so a case expecting "" shows that run overwrites it even when
    // it fails.
    char path[32] = "stale";
    std::string initial = c.initial ? c.initial : "";
    VstFileSelect request{};
    request.command = c.command;
    std::snprintf(request.title, sizeof request.title, "%s", c.title);
    // initialPath points into the local copy initial, which outlives the call to run.
    request.initialPath = c.initial ? initial.data() : nullptr;
    request.returnPath = path;
    request.sizeReturnPath = sizeof path;
    request.nbFileTypes = static_cast<VstInt32>(types.size());
    request.fileTypes = types.data();
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const long result = CFileSelector(nullptr).run(&request);
    std::filesystem::current_path(cwd);

    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(path, c.path);
    // nbReturnPath matches the result: 1 when a path came back, 0 otherwise.
    EXPECT_EQ(request.nbReturnPath, c.result);
    std::vector<std::string> seen;
    std::ifstream in(argsFile);
    for (std::string a; std::getline(in, a, '\0');) seen.push_back(a);
    // The stand-in's own path comes first; only its name matters.
    if (!seen.empty()) seen[0] = std::filesystem::path(seen[0]).filename().string();
    EXPECT_EQ(seen, c.argv);
    // The title's shell syntax must reach the program as plain text; during run the working
    // directory was dir, so any evaluated touch would have left a "pwned" file there.
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopDialog, ::testing::ValuesIn(dialogCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- window pointer state ----------------------------------------------------------------

TEST(FrameWindow, PointerStateBecomesTheWidgetsButtonBits) {
    // x holds an XCB pointer-state mask; each button or modifier mask maps to one widget bit, and
    // combined masks give the combined bits.
    const struct {
        uint16_t x;
        long bits;
    } cases[] = {
        {0, 0},
        {XCB_BUTTON_MASK_1, kLButton},
        {XCB_BUTTON_MASK_2, kMButton},
        {XCB_BUTTON_MASK_3, kRButton},
        {XCB_MOD_MASK_SHIFT, kShift},
        {XCB_MOD_MASK_CONTROL, kControl},
        {XCB_MOD_MASK_1, kAlt},
        {XCB_MOD_MASK_4, kApple},
        {uint16_t(XCB_BUTTON_MASK_1) | XCB_MOD_MASK_CONTROL, 17},  // the knob's return to default
        {uint16_t(XCB_BUTTON_MASK_1) | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4, 1 | 8 | 32 | 64},
        // Caps Lock, Num Lock (Mod2), Mod3, Mod5, wheel buttons: no bits.
        {uint16_t(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_5) | XCB_BUTTON_MASK_4 |
             XCB_BUTTON_MASK_5,
         0},
    };
    // The state is streamed with a failure so the failing row can be told apart.
    for (const auto& c : cases) EXPECT_EQ(FrameWindow::buttonsOf(c.x), c.bits) << "state " << c.x;
}

// ---- clock -------------------------------------------------------------------------------

TEST(Clock, SteadyUnlessASettableClockIsInstalled) {
    // Microseconds splits a 64-bit count into 32-bit hi and lo halves; they are joined again for
    // comparison.
    UnsignedWide a, b;
    Microseconds(&a);
    Microseconds(&b);
    const uint64_t ta = (uint64_t(a.hi) << 32) | a.lo;
    const uint64_t tb = (uint64_t(b.hi) << 32) | b.lo;
    EXPECT_GE(tb, ta);
    {
        // While it is in scope the settable clock answers instead of the steady one; starting at
        // 2^32 + 5 gives hi 1 and lo 5, and advancing by 20000 gives lo 20005.
        carbon::SettableClock clock(0x100000000ull + 5);
        Microseconds(&a);
        EXPECT_EQ(a.hi, 1u);
        EXPECT_EQ(a.lo, 5u);
        clock.advance(20000);
        Microseconds(&a);
        EXPECT_EQ(a.lo, 20005u);
    }
    // Once the settable clock is gone the steady clock answers again, and it has not gone back
    // from tb.
    Microseconds(&a);
    EXPECT_GE((uint64_t(a.hi) << 32) | a.lo, tb);
}

// ---- editor base through the host's opcodes -------------------------------------------------

struct Host {
    // The callback is a plain function with no user pointer, so the calls it receives are
    // collected in this global.
    std::vector<std::pair<VstInt32, VstInt32>> calls;  // opcode, index
};
Host host;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float) {
    host.calls.emplace_back(opcode, index);
    // The version query is answered with 2400; every other opcode gets 0.
    return opcode == audioMasterVersion ? 2400 : 0;
}

class Plain : public AudioEffectX {
public:
    explicit Plain(audioMasterCallback m) : AudioEffectX(m, 1, 2) {}
};

// Builds a frame of two controls on open, as editors do.
class TwoPatchEditor : public AEffGUIEditor {
public:
    // rect is an ERect in top, left, bottom, right order, so it describes 20 wide by 10 high, the
    // same as the frame's CRect(0, 0, 20, 10) in left, top, right, bottom order.
    TwoPatchEditor(AudioEffect* fx, int* alive) : AEffGUIEditor(fx), alive(alive) { rect = {0, 0, 10, 20}; }
    bool open(void* window) override {
        AEffGUIEditor::open(window);
        // The host's window becomes the frame's system window, and this editor receives the
        // controls' edit brackets and passes them to the host.
        frame = new CFrame(CRect(0, 0, 20, 10), window, this);
        left = new Patch(CRect(0, 0, 10, 10), kRedCColor, alive);
        right = new Patch(CRect(10, 0, 20, 10), kBlue, alive);
        // Tag 1 is the index the host receives with right's edit calls.
        right->setTag(1);
        frame->addView(left);
        frame->addView(right);
        // The first redraw draws each patch once, so right->draws starts at 1.
        frame->redraw();
        return true;
    }
    int* alive;
    Patch* left = nullptr;
    Patch* right = nullptr;
};

TEST(GuiEditor, HostOpcodesOpenIdleAndCloseTheFrame) {
    int alive = 0;
    // host is shared by every test, so earlier calls are dropped first.
    host.calls.clear();
    auto* fx = new Plain(hostCallback);
    AEffect* e = fx->getAeffect();
    EXPECT_FALSE(e->flags & effFlagsHasEditor);
    // Constructing the editor sets effFlagsHasEditor on the effect it is given.
    auto* editor = new TwoPatchEditor(fx, &alive);
    EXPECT_TRUE(e->flags & effFlagsHasEditor);
    EXPECT_EQ(editor->getEffect(), fx);

    ERect* r = nullptr;
    // effEditGetRect hands back a pointer to the editor's rect through ptr and returns 1.
    EXPECT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, &r, 0.0f), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->bottom, 10);
    EXPECT_EQ(r->right, 20);

    // Before open there is no frame, and idle leaves everything as it is.
    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);  // closed: nothing to do
    int window = 0;
    EXPECT_EQ(e->dispatcher(e, effEditOpen, 0, 0, &window, 0.0f), 1);
    ASSERT_NE(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->getFrame()->getSystemWindow(), &window);
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(editor->right->draws, 1);

    editor->right->setValue(0.25f);  // as an effect's parameter change would
    // Only right was made dirty, so only right is drawn; the second idle finds nothing dirty.
    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(editor->left->draws, 1);
    EXPECT_EQ(editor->right->draws, 2);
    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(editor->right->draws, 2);

    // A control's edit brackets reach the host with the control's tag.
    host.calls.clear();
    editor->right->beginEdit();
    editor->right->endEdit();
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0], std::make_pair(VstInt32(audioMasterBeginEdit), VstInt32(1)));
    EXPECT_EQ(host.calls[1], std::make_pair(VstInt32(audioMasterEndEdit), VstInt32(1)));

    // Closing deletes the frame and with it both patches; getFrame then returns null.
    e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(alive, 0);

    // Reopened, then the effect goes away with the editor still open.
    EXPECT_EQ(e->dispatcher(e, effEditOpen, 0, 0, &window, 0.0f), 1);
    EXPECT_EQ(alive, 2);
    // effClose with the editor still open also tears down its frame, as alive reaching 0 shows.
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(alive, 0);
}

}  // namespace
