// Title bar, text button, lamp, transport button and waveform view.
#include <cstdlib>

#include "platform/vst/vstexport.h"
#include "widgets/widgets.h"

namespace {
// Fully transparent white. The logo and the wave view use it as their offscreen background and as
// their first fill, so only what is painted afterwards shows.
constexpr CColor kClearWhite = {255, 255, 255, 0};

// The colour is taken by value, so the caller's palette entry keeps its alpha, and only the
// returned copy carries the new one.
CColor withAlpha(CColor c, unsigned char alpha) {
    c.alpha = alpha;
    return c;
}
}  // namespace

// ---- VGTLogo -----------------------------------------------------------------------

VGTLogo::VGTLogo(const CRect& size, CControlListener* listener, long tag, CColor* palette)
    : VGTControl(size, listener, tag, palette) {}

VGTLogo::~VGTLogo() = default;

void VGTLogo::draw(CDrawContext* context) {
    const int w = width;
    const int h = height;
    // This context is created directly rather than through beginImage, with a transparent
    // background. The endImage call at the end copies it out and deletes it.
    auto* dc = new COffscreenContext(context->pFrame, w, h, kClearWhite);
    dc->setDrawMode(kAntialias);
    dc->setFillColor(kClearWhite);
    dc->fillRect(CRect(0, 0, w, h));
    dc->setLineWidth(1);
    paintRect(dc, CRect(2, 2, w - 2, h - 2), palette[kPaletteFace]);

    // Brand word, then two fainter copies 8 and 16 pixels higher.
    static const char* const kBrand = "murrelet";
    // "murrelet" is fitted into a 200-pixel-wide strip of full height. The fitted size is saved in
    // brandSize because the adjustFontSize call for the label overwrites fontSize. The first copy
    // uses the palette background's own alpha, and the two later copies use 0x7F and 0x3F.
    CRect brand(0, 0, 200, h);
    adjustFontSize(dc, kBrand, 200, h);
    const long brandSize = fontSize;
    dc->setFont(static_cast<CFont>(fontId), brandSize, 8);
    const unsigned char alphas[3] = {palette[kPaletteBackground].alpha, 0x7F, 0x3F};
    for (int i = 0; i < 3; ++i) {
        dc->setFontColor(withAlpha(palette[kPaletteBackground], alphas[i]));
        drawText(dc, kBrand, brand, kLeftText);
        brand.offset(0, -8);
    }

    // The name is drawn at the brand's size in the small font, keeping only the bold bit of
    // fontStyle. It sits in the top half, from x 130 to the right edge.
    dc->setFont(kNormalFontSmall, brandSize, fontStyle & kBoldFace);
    dc->setFontColor(kWhiteCColor);
    drawText(dc, name, CRect(130, 1, w, h / 2), kLeftText);

    // The label is fitted to the 10-pixel strip at the bottom, starting at x 180. For example,
    // with w = 400 it may be at most 220 pixels wide.
    adjustFontSize(dc, label, w - 180, 10);
    dc->setFont(static_cast<CFont>(fontId), fontSize, fontStyle & kBoldFace);
    dc->setFontColor(kWhiteCColor);
    drawText(dc, label, CRect(180, h - 10, w, h), kLeftText);

    endImage(context, dc);
}

void VGTLogo::mouse(CDrawContext* context, CPoint&, long buttons) { toggleMouse(context, buttons); }

// ---- VGTTextButton -------------------------------------------------------------------

VGTTextButton::VGTTextButton(const CRect& size, CControlListener* listener, long tag, CColor* palette,
                             AudioEffect* fx)
    : VGTControl(size, listener, tag, palette), effect(fx) {}

VGTTextButton::~VGTTextButton() = default;

// This sets both captions, so a button shows the same text in both states. To give it a different
// "on" caption, call setOnName after setName.
void VGTTextButton::setName(const char* text) {
    VGTControl::setName(text);
    setOnName(text);
}

void VGTTextButton::setOnName(const char* text) { vst::copyBounded(onName, text, sizeof onName); }

// The left square of side h holds a face box from (0.25h, 0.125h) to (h, 0.875h). When value is at
// least 0.5, a cross is drawn over it in the accent colour, or in red when redMode is 1. With h =
// 16, the box is (4,2)-(16,14), the vertical bar is (8,1)-(12,15) and the horizontal bar is
// (3,6)-(17,10). The caption fills the rest, from x = h to w.
void VGTTextButton::draw(CDrawContext* context) {
    ARSDrawContext* dc = beginImage(context, kBlackCColor);
    const int w = width;
    const int h = height;
    const float fh = static_cast<float>(h);
    const bool on = value >= 0.5f;
    paintRect(dc, CRect(0, 0, w, h), palette[kPaletteBackground]);
    paintRect(dc, CRect(static_cast<int>(0.25f * fh), static_cast<int>(0.125f * fh), h, static_cast<int>(fh - 0.125f * fh)),
              palette[kPaletteFace]);
    if (on) {
        dc->setFillColor(redMode == 1 ? kRedCColor : palette[kPaletteAccent]);
        dc->fillRect(CRect(static_cast<int>(0.5f * fh), static_cast<int>(0.125f * fh) - 1, static_cast<int>(0.75f * fh),
                           static_cast<int>(fh - 0.125f * fh) + 1));
        dc->fillRect(CRect(static_cast<int>(0.25f * fh - 1.0f), static_cast<int>(0.375f * fh),
                           static_cast<int>(fh + 1.0f), static_cast<int>(fh - 0.375f * fh)));
    }
    // One size in both states, fitted to the wider caption so both show whole.
    const char* fit = dc->getStringWidth(onName) > dc->getStringWidth(name) ? onName : name;
    fittedText(dc, fit, on ? onName : name, CRect(h, 0, w, h), kNormalFontSmall, kNormalFace, kCenterText);
    endImage(context, dc);
}

void VGTTextButton::mouse(CDrawContext* context, CPoint&, long buttons) { toggleMouse(context, buttons); }

// ---- VGTSquare ---------------------------------------------------------------------------

VGTSquare::VGTSquare(const CRect& size, CControlListener* listener, long tag, CColor* palette, AudioEffect* fx)
    : VGTControl(size, listener, tag, palette), effect(fx) {}

VGTSquare::~VGTSquare() = default;

// The whole area shows the accent colour when value is at least 0.5, and the background colour
// otherwise.
void VGTSquare::draw(CDrawContext* context) {
    ARSDrawContext* dc = beginImage(context, kBlackCColor);
    paintRect(dc, CRect(0, 0, width, height), palette[value >= 0.5f ? kPaletteAccent : kPaletteBackground]);
    endImage(context, dc);
}

void VGTSquare::mouse(CDrawContext* context, CPoint&, long buttons) { toggleMouse(context, buttons); }

// ---- VGTTransportButton ------------------------------------------------------------------

VGTTransportButton::VGTTransportButton(const CRect& size, CControlListener* listener, long tag, CColor* palette,
                                       AudioEffect* fx)
    : VGTControl(size, listener, tag, palette), effect(fx) {}

VGTTransportButton::~VGTTransportButton() = default;

// value packs two flags: record is worth 0.5 and play is worth 0.25, giving 0, 0.25, 0.5 or 0.75.
// A square of side h at the left shows record, one at the right shows play, and the name sits
// between them.
void VGTTransportButton::draw(CDrawContext* context) {
    ARSDrawContext* dc = beginImage(context, kBlackCColor);
    const int w = width;
    const int h = height;
    const float v = value;
    paintRect(dc, CRect(0, 0, w, h), palette[kPaletteBackground]);

    const CRect recordSquare(0, 0, h, h);
    // Record shows at alpha 192 only when its flag is set and recordArmed is 1; otherwise it shows
    // at alpha 96.
    const bool recordLit = v >= 0.5f && recordArmed == 1;
    paintRect(dc, recordSquare, CColor{255, 0, 0x90, static_cast<unsigned char>(recordLit ? 192 : 96)});
    fittedText(dc, "r", "r", recordSquare, kNormalFontSmall, kNormalFace, kCenterText);

    const CRect playSquare(w - h, 0, w, h);
    // The play flag is set when v is in [0.25, 0.5) or is 0.75 or more. For example, 0.75 is
    // bright and 0.5 is dim. When playLit is 1, the fill stays dim and a green frame marks the
    // square instead.
    const bool playBright = v >= 0.25f && playLit != 1 && (v < 0.5f || v >= 0.75f);
    const CColor play{0, 0xDE, 0x90, static_cast<unsigned char>(playBright ? 192 : 96)};
    dc->setFillColor(play);
    dc->setFrameColor(playLit == 1 ? kGreenCColor : play);
    dc->fillRect(playSquare);
    dc->drawRect(playSquare);
    fittedText(dc, "p", "p", playSquare, kNormalFontSmall, kNormalFace, kCenterText);

    fittedText(dc, name, name, CRect(h, 0, w - h, h), kNormalFontSmall, kNormalFace, kCenterText);
    endImage(context, dc);
}

// Unlike toggleMouse, this offers a modifier click to the listener before checking for the left
// button. A modified click with any button can therefore be consumed.
void VGTTransportButton::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!getMouseEnabled()) return;
    if (buttons == -1) buttons = context->getMouseButtons();
    if (offerModifierClick(context, buttons)) return;
    if (!(buttons & kLButton)) return;

    beginEdit();
    const CRect& r = size;
    const int side = r.bottom - r.top;
    const bool rows = r.top <= where.v && where.v <= r.bottom;
    const float v = value;
    // The hit test compares the click with size directly. The record square excludes its right
    // edge, while the play square includes both edges. For example, from 0.25 (play only), a
    // record click gives 0.75 and a play click gives 0.0.
    if (rows && r.left <= where.h && where.h < r.left + side) {
        // Record part (worth 0.5) flips; play part stays.
        value = v < 0.25f ? 0.5f : v < 0.5f ? 0.75f : v < 0.75f ? 0.0f : 0.25f;
    } else if (rows && r.right - side <= where.h && where.h <= r.right) {
        // Play part (worth 0.25) flips; record part stays.
        value = v < 0.25f ? 0.25f : v < 0.5f ? 0.0f : v < 0.75f ? 0.75f : 0.5f;
    }
    // The listener is notified, inside an edit, even when the click falls between the squares and
    // value is unchanged.
    if (listener) listener->valueChanged(context, this);
    endEdit();
}

// ---- VGTWave -------------------------------------------------------------------------------

VGTWave::VGTWave(const CRect& size, CControlListener* listener, long tag, CColor* palette, AudioEffect* fx)
    : VGTControl(size, listener, tag, palette), effect(fx) {
    // x is i/39, so the points are evenly spaced by that step. y is random() divided by 2^31,
    // which puts it in [0, 1).
    for (int i = 0; i < kPoints; ++i) {
        points[i][0] = static_cast<float>(i) / 39.0f;
        points[i][1] = static_cast<float>(random()) / 2147483648.0f;
    }
}

VGTWave::~VGTWave() = default;

// An out-of-range index is ignored. x and y are stored unclamped, while draw treats them as
// fractions of the plot area, with y = 1 at the top.
void VGTWave::setPoint(int index, float x, float y) {
    if (index < 0 || index >= kPoints) return;
    points[index][0] = x;
    points[index][1] = y;
}

void VGTWave::draw(CDrawContext* context) {
    ARSDrawContext* dc = beginImage(context, kClearWhite);
    const int w = width;
    const int h = height;
    dc->setFillColor(kClearWhite);
    dc->fillRect(CRect(0, 0, w, h));
    dc->setFillColor(CColor{255, 255, 255, 0x40});
    dc->setFrameColor(palette[kPaletteBackground]);
    dc->setLineWidth(1);
    dc->fillRect(CRect(2, 2, w - 2, h - 2));
    dc->drawRect(CRect(2, 2, w - 2, h - 2));

    // The plot area is inset 4 pixels. The outline starts at the bottom-left, follows every point,
    // then runs to the bottom-right and back to the start, so the fill covers the area under the
    // curve. With w = 100 and h = 50, the point (0.5, 0.25) maps to (50, 35).
    const int l = 4, t = 4, r = w - 4, b = h - 4;
    const float across = static_cast<float>(r - l);
    const float down = static_cast<float>(b - t);
    int n = 0;
    outline[n++] = CPoint(l, b);
    for (int i = 0; i < kPoints; ++i)
        outline[n++] = CPoint(static_cast<int>(across * points[i][0]) + l,
                              t + static_cast<int>((1.0f - points[i][1]) * down));
    outline[n++] = CPoint(r, b);
    outline[n++] = CPoint(l, b);
    dc->setFillColor(palette[kPaletteFace]);
    dc->setFrameColor(palette[kPaletteAccent]);
    dc->setLineWidth(2);
    dc->drawPolygon(outline, n, kDrawFilledAndStroked);

    const float lf = static_cast<float>(l);
    // The start and end markers are fractions of the plot width, drawn as vertical green and red
    // lines. A marker at 0.5 with across = 92 lands at x = 50.
    const int xs = static_cast<int>(across * startMarker + lf);
    dc->setFrameColor(CColor{0, 255, 0, 0xA0});
    dc->moveTo(CPoint(xs, b));
    dc->lineTo(CPoint(xs, t));
    const int xe = static_cast<int>(across * endMarker + lf);
    dc->setFrameColor(CColor{255, 0, 0, 0xA0});
    dc->moveTo(CPoint(xe, b));
    dc->lineTo(CPoint(xe, t));

    endImage(context, dc);
}

void VGTWave::mouse(CDrawContext* context, CPoint&, long buttons) { toggleMouse(context, buttons); }
