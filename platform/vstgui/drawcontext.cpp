// Draw contexts on cairo ARGB32 images.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/pinlibrary.h"
#include "platform/vstgui/drawlog.h"
#include "platform/vstgui/vstgui.h"

namespace {

// cairo and the libraries under it (pixman, fontconfig, freetype) keep
// process-wide state, from their implementation tables to font configuration
// and caches, that they free only at exit. So that a bundle's unload does not
// take them along and lose that state on every load and unload, loading a
// bundle pins them for the rest of the process; the bundle itself unloads.
const bool cairoPinned = (platform::pinLibraryOf(reinterpret_cast<void*>(&cairo_create)), true);

// The one installed face every font identifier draws with.
constexpr const char* kFontFamily = "DejaVu Sans";

// The rectangle is logged as given, not normalised.
std::vector<int> rectArgs(const CRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// A rectangle with left <= right and top <= bottom.
CRect normalised(const CRect& r) {
    // (10, 20, 0, 5) becomes (0, 5, 10, 20).
    return CRect(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom));
}

// Text as cairo needs it: valid UTF-8 is kept; otherwise every byte is taken
// as Latin-1. Invalid UTF-8 would put the cairo context into a lasting error
// state and stop all later drawing on it.
std::string utf8(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    bool valid = true;
    for (size_t i = 0; p[i] && valid;) {
        const unsigned char c = p[i];
        // The lead byte gives the number of continuation bytes: 0xxxxxxx gives 0, 110xxxxx gives
        // 1, 1110xxxx gives 2, 11110xxx gives 3, and anything else is invalid.
        const int more = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, so they are rejected.
        if (more < 0 || (more == 1 && c < 0xC2)) {
            valid = false;
            break;
        }
        for (int k = 1; k <= more; ++k)
            if ((p[i + k] & 0xC0) != 0x80) valid = false;
        i += static_cast<size_t>(more) + 1;
    }
    if (valid) return text;
    std::string out;
    for (size_t i = 0; p[i]; ++i) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i]);
        } else {
            // A Latin-1 byte becomes two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (p[i] >> 6));
            out += static_cast<char>(0x80 | (p[i] & 0x3F));
        }
    }
    return out;
}

}  // namespace

CDrawContext::CDrawContext(CFrame* frame, CCoord w, CCoord h)
    : pFrame(frame), width(std::max(w, 0)), height(std::max(h, 0)) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cr = cairo_create(surface);
    // Antialiasing is off until setDrawMode(kAntialias), so shapes land on whole pixels.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // The face is set up before any text is measured or drawn.
    applyFont();
}

CDrawContext::~CDrawContext() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Only a frame that carries a draw log records anything; a context with no frame records nothing.
DrawLog* CDrawContext::log() const { return pFrame ? pFrame->getDrawLog() : nullptr; }

// Each call captures the current line width and font size, and logIndex tells off-screen images
// apart from the frame's context.
void CDrawContext::record(const char* op, const std::vector<int>& args, CColor color, const char* text,
                          const CRect* extent) {
    DrawLog* l = log();
    if (!l) return;
    DrawCall call;
    call.context = logIndex;
    call.op = op;
    call.args = args;
    call.color = color;
    call.lineWidth = lineWidth;
    call.fontSize = fontSize;
    if (text) call.text = text;
    if (extent) call.extent = *extent;
    l->calls.push_back(std::move(call));
}

void CDrawContext::setSource(const CColor c) {
    // Colour bytes 0–255 map to 0–1; 128 becomes about 0.502.
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void CDrawContext::clearTo(const CColor c) {
    cairo_save(cr);
    // The clip is ignored and every pixel, alpha included, is replaced; the flush makes the new
    // pixels visible to direct reads such as getPixel.
    cairo_reset_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    setSource(c);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_flush(surface);
}

// ---- state ---------------------------------------------------------------------

void CDrawContext::setDrawMode(CDrawMode mode) {
    drawMode = mode;
    cairo_set_antialias(cr, mode == kAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    record("setDrawMode", {mode});
}

void CDrawContext::setLineWidth(CCoord w) {
    lineWidth = w;
    // A negative width reaches cairo as 0, but the value as given is kept and logged.
    cairo_set_line_width(cr, std::max(w, 0));
    record("setLineWidth", {w});
}

void CDrawContext::setFillColor(const CColor c) {
    // Colours are only stored here and logged; they take effect when a drawing call passes them to
    // setSource.
    fillColor = c;
    record("setFillColor", {}, c);
}

void CDrawContext::setFrameColor(const CColor c) {
    frameColor = c;
    record("setFrameColor", {}, c);
}

void CDrawContext::setFontColor(const CColor c) {
    fontColor = c;
    record("setFontColor", {}, c);
}

void CDrawContext::setFont(CFont id, long size, long style) {
    fontId = id;
    // A size of zero or less falls back to 12, while the log keeps the size as passed.
    fontSize = size > 0 ? size : 12;
    fontStyle = style;
    applyFont();
    record("setFont", {id, static_cast<int>(size), static_cast<int>(style)});
}

void CDrawContext::applyFont() {
    // The font id is stored and logged but every id draws with the one family; only the bold and
    // italic bits reach cairo, and underlining is drawn by drawString.
    cairo_select_font_face(cr, kFontFamily, (fontStyle & kItalicFace) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           (fontStyle & kBoldFace) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    // One point is one pixel, as on the screens the layouts were made for.
    cairo_set_font_size(cr, static_cast<double>(fontSize));
}

// ---- text ----------------------------------------------------------------------

CCoord CDrawContext::getStringWidth(const char* text) {
    // Null or empty text measures 0 without calling cairo; otherwise the advance is rounded, so
    // 37.6 becomes 38.
    if (!text || !*text) return 0;
    cairo_text_extents_t ext;
    cairo_text_extents(cr, utf8(text).c_str(), &ext);
    return static_cast<CCoord>(std::lround(ext.x_advance));
}

void CDrawContext::drawString(const char* text, const CRect& rect, short opaque, CHoriTxtAlign hAlign) {
    const std::string shown = text ? utf8(text) : std::string();
    const CRect r = normalised(rect);
    cairo_text_extents_t ext;
    cairo_font_extents_t font;
    cairo_text_extents(cr, shown.c_str(), &ext);
    cairo_font_extents(cr, &font);
    double x = r.left;
    if (hAlign == kCenterText)
        x = r.left + (r.width() - ext.x_advance) / 2.0;
    else if (hAlign == kRightText)
        x = r.right - ext.x_advance;
    // The baseline centres the font's ascent-to-descent box: with height 20, ascent 12 and descent
    // 4, it sits at top + 14.
    double baseline = r.top + (r.height() + font.ascent - font.descent) / 2.0;
    // A text much taller than its rectangle is not centred up past the
    // rectangle's top: its ink starts at the top and runs on below.
    if (ext.height > 0 && baseline + ext.y_bearing < r.top) baseline = r.top - ext.y_bearing;
    const bool underline = (fontStyle & kUnderlineFace) && ext.x_advance > 0;
    CRect ink;
    // The ink is rounded outward to whole pixels and stays empty for a text with no ink, such as
    // spaces.
    if (ext.width > 0 && ext.height > 0)
        ink = CRect(static_cast<CCoord>(std::floor(x + ext.x_bearing)),
                    static_cast<CCoord>(std::floor(baseline + ext.y_bearing)),
                    static_cast<CCoord>(std::ceil(x + ext.x_bearing + ext.width)),
                    static_cast<CCoord>(std::ceil(baseline + ext.y_bearing + ext.height)));
    if (underline) {
        // The underline is the one-pixel row just below the baseline, from floor(baseline) + 1 to
        // + 2, and is merged into the ink.
        const CRect line(static_cast<CCoord>(std::floor(x)), static_cast<CCoord>(std::floor(baseline) + 1),
                         static_cast<CCoord>(std::ceil(x + ext.x_advance)), static_cast<CCoord>(std::floor(baseline) + 2));
        ink = ink.width() > 0 ? CRect(std::min(ink.left, line.left), std::min(ink.top, line.top),
                                      std::max(ink.right, line.right), std::max(ink.bottom, line.bottom))
                              : line;
    }
    // The log keeps the rectangle and text as passed in, not normalised or converted.
    record("drawString", {rect.left, rect.top, rect.right, rect.bottom, opaque, hAlign}, fontColor, text, &ink);
    if (DrawLog* l = log()) {
        double x1, y1, x2, y2;
        // With no clip set, cairo reports the whole image, so the shown part is the ink cut to the
        // image.
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        const CRect clip(static_cast<CCoord>(std::floor(x1)), static_cast<CCoord>(std::floor(y1)),
                         static_cast<CCoord>(std::ceil(x2)), static_cast<CCoord>(std::ceil(y2)));
        CRect& shown = l->calls.back().shown;
        shown = CRect(std::max(ink.left, clip.left), std::max(ink.top, clip.top), std::min(ink.right, clip.right),
                      std::min(ink.bottom, clip.bottom));
        // When the ink and the clip do not overlap, shown is an empty rectangle.
        if (shown.width() <= 0 || shown.height() <= 0) shown = CRect();
    }
    // A null text is logged but draws nothing, not even the opaque background.
    if (!text) return;
    cairo_save(cr);
    if (opaque) {
        setSource(fillColor);
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
        cairo_fill(cr);
    }
    const DrawLog* l = log();
    // With hideTexts set, the opaque fill is still painted; only the glyphs and the underline are
    // skipped.
    if (!l || !l->hideTexts) {
        // Not clipped to the rectangle: a text wider or taller than it runs on
        // past it, as far as the context's clip and image reach.
        setSource(fontColor);
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, shown.c_str());
        if (underline) {
            cairo_set_line_width(cr, 1.0);
            // Adding 1.5 centres the one-pixel stroke on row floor(baseline) + 1, the same row the
            // log records.
            cairo_move_to(cr, x, std::floor(baseline) + 1.5);
            cairo_rel_line_to(cr, ext.x_advance, 0);
            cairo_stroke(cr);
        }
    }
    cairo_restore(cr);
}

// ---- shapes ----------------------------------------------------------------------

// Strokes the current path with the frame colour; odd widths sit on pixel
// centres so one-pixel lines stay crisp.
void CDrawContext::strokeCurrent() {
    setSource(frameColor);
    // A negative width is stroked as 0.
    cairo_set_line_width(cr, std::max(lineWidth, 0));
    cairo_stroke(cr);
}

void CDrawContext::fillCurrent() {
    setSource(fillColor);
    cairo_fill(cr);
}

void CDrawContext::moveTo(const CPoint& p) {
    // moveTo only moves the pen; nothing is drawn until lineTo.
    record("moveTo", {p.h, p.v});
    pen = p;
}

void CDrawContext::lineTo(const CPoint& p) {
    record("lineTo", {p.h, p.v}, frameColor);
    // With odd widths the path sits on pixel centres: a width-1 line from (0, 5) to (10, 5) is
    // stroked at y = 5.5 and covers row 5 exactly.
    const double half = (lineWidth % 2) ? 0.5 : 0.0;
    cairo_move_to(cr, pen.h + half, pen.v + half);
    cairo_line_to(cr, p.h + half, p.v + half);
    // Square caps add half the width at each end, so that line covers columns 0 through 10; the
    // butt cap is restored so later strokes are not changed.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    strokeCurrent();
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    pen = p;
}

void CDrawContext::drawRect(const CRect& rect) {
    record("drawRect", rectArgs(rect), frameColor);
    const CRect r = normalised(rect);
    // The half-width inset keeps the outline inside the rectangle: (0, 0, 10, 10) at width 1
    // strokes 0.5..9.5, covering pixels 0 through 9.
    const double inset = lineWidth / 2.0;
    cairo_rectangle(cr, r.left + inset, r.top + inset, std::max(r.width() - 2 * inset, 0.0),
                    std::max(r.height() - 2 * inset, 0.0));
    strokeCurrent();
}

void CDrawContext::fillRect(const CRect& rect) {
    record("fillRect", rectArgs(rect), fillColor);
    const CRect r = normalised(rect);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    fillCurrent();
}

namespace {
void ellipsePath(cairo_t* cr, double l, double t, double w, double h) {
    // A zero or negative size clears the path, so the stroke or fill that follows draws nothing.
    if (w <= 0 || h <= 0) {
        cairo_new_path(cr);
        return;
    }
    cairo_save(cr);
    cairo_translate(cr, l + w / 2.0, t + h / 2.0);
    // Scaling a unit circle gives the ellipse; the path keeps the scaled shape after restore, but
    // the stroke width is not scaled.
    cairo_scale(cr, w / 2.0, h / 2.0);
    cairo_new_path(cr);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * M_PI);
    cairo_restore(cr);
}
}  // namespace

void CDrawContext::drawEllipse(const CRect& rect) {
    record("drawEllipse", rectArgs(rect), frameColor);
    const CRect r = normalised(rect);
    const double inset = lineWidth / 2.0;
    ellipsePath(cr, r.left + inset, r.top + inset, r.width() - 2 * inset, r.height() - 2 * inset);
    strokeCurrent();
}

void CDrawContext::fillEllipse(const CRect& rect) {
    record("fillEllipse", rectArgs(rect), fillColor);
    const CRect r = normalised(rect);
    ellipsePath(cr, r.left, r.top, r.width(), r.height());
    fillCurrent();
}

void CDrawContext::drawPolygon(const CPoint* points, long count, CDrawStyle style) {
    // The logged arguments are the style, then the x, y pairs.
    std::vector<int> args{style};
    for (long i = 0; points && i < count; ++i) {
        args.push_back(points[i].h);
        args.push_back(points[i].v);
    }
    record("drawPolygon", args, style == kDrawStroked ? frameColor : fillColor);
    // With fewer than two points the call is logged but nothing is drawn.
    if (!points || count < 2) return;
    const double half = (lineWidth % 2) ? 0.5 : 0.0;
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].h + half, points[0].v + half);
    for (long i = 1; i < count; ++i) cairo_line_to(cr, points[i].h + half, points[i].v + half);
    if (style != kDrawStroked) {
        setSource(fillColor);
        // fill_preserve keeps the path so a filled-and-stroked polygon can be outlined afterward.
        cairo_fill_preserve(cr);
    }
    if (style != kDrawFilled)
        strokeCurrent();
    else
        cairo_new_path(cr);
}

void CDrawContext::setClipRect(const CRect& rect) {
    const CRect r = normalised(rect);
    // Each call replaces the clip rather than narrowing the current one.
    cairo_reset_clip(cr);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_clip(cr);
}

void CDrawContext::resetClipRect() { cairo_reset_clip(cr); }

// ---- pointer and pixels ------------------------------------------------------------

long CDrawContext::getMouseButtons() {
    MouseSource* m = pFrame ? pFrame->getMouse() : nullptr;
    return m ? m->buttons() : 0;
}

void CDrawContext::getMouseLocation(CPoint& point) {
    MouseSource* m = pFrame ? pFrame->getMouse() : nullptr;
    if (m) point = m->location();
}

CColor CDrawContext::getPixel(CCoord x, CCoord y) {
    // Points outside the image read as transparent black.
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    cairo_surface_flush(surface);
    // ARGB32 pixels are native 32-bit words with alpha in the top byte.
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    const uint32_t px = reinterpret_cast<const uint32_t*>(row)[x];
    const unsigned a = px >> 24;
    if (a == 0) return {0, 0, 0, 0};
    // Stored premultiplied; undo it with rounding.
    auto un = [a](unsigned c) { return static_cast<unsigned char>(std::min(255u, (c * 255 + a / 2) / a)); };
    return {un((px >> 16) & 0xFF), un((px >> 8) & 0xFF), un(px & 0xFF), static_cast<unsigned char>(a)};
}

// ---- off-screen images -------------------------------------------------------------

COffscreenContext::COffscreenContext(CFrame* frame, long w, long h, const CColor backgroundColor)
    : CDrawContext(frame, static_cast<CCoord>(w), static_cast<CCoord>(h)) {
    // Each off-screen image takes the next number on the frame's log; 0 stays with the frame's own
    // context.
    if (DrawLog* l = log()) logIndex = ++l->contexts;
    record("offscreen", {static_cast<int>(w), static_cast<int>(h)}, backgroundColor);
    clearTo(backgroundColor);
}

COffscreenContext::~COffscreenContext() = default;

void COffscreenContext::copyFrom(CDrawContext* dest, CRect destRect, CPoint srcOffset) {
    // The copy is logged under this image's index, not the destination's.
    record("copyFrom", {destRect.left, destRect.top, destRect.right, destRect.bottom, srcOffset.h, srcOffset.v});
    if (!dest) return;
    // The flush puts pending drawing on this image into its pixels before they are read.
    cairo_surface_flush(surface);
    const CRect r = normalised(destRect);
    cairo_t* d = dest->cr;
    cairo_save(d);
    cairo_set_operator(d, CAIRO_OPERATOR_OVER);
    // Image point srcOffset lands on destRect's top-left, and OVER lets transparent parts of the
    // image show the destination beneath.
    cairo_set_source_surface(d, surface, r.left - srcOffset.h, r.top - srcOffset.v);
    cairo_rectangle(d, r.left, r.top, r.width(), r.height());
    cairo_fill(d);
    cairo_restore(d);
}
