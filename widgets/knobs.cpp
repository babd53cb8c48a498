// Knob drag and the donut knob's painting.
#include <cmath>
#include <cstdio>

#include "platform/vst/audioeffect.h"
#include "widgets/widgets.h"

namespace {
// White with alpha 0: each redraw fills its fresh image with this before painting the dial.
constexpr CColor kClearWhite = {255, 255, 255, 0};

// Drag range in pixels for a button state: twice the height, finer with Shift.
float dragRange(int height, long buttons, float fineFactor) {
    // Example: a 60-pixel-high knob spans its whole range over 120 pixels, or over 1200 with Shift
    // and fineFactor 10.
    float range = 2.0f * static_cast<float>(height);
    if (buttons & kShift) range *= fineFactor;
    return range;
}
}  // namespace

VGTKnobBase::VGTKnobBase(const CRect& size, CControlListener* listener, long tag, CColor* palette)
    : VGTControl(size, listener, tag, palette) {
    // Without these the knob gets no clicks and no keyboard focus.
    setMouseEnabled(true);
    setWantsFocus(true);
}

void VGTKnobBase::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!getMouseEnabled()) return;
    // -1 is the default argument: the state is read from the context.
    if (buttons == -1) buttons = context->getMouseButtons();
    if (!(buttons & kLButton)) return;

    // The state must equal exactly left button plus Control, so Control with Shift or any other
    // bit set starts a drag instead.
    if (buttons == (kLButton | kControl)) {
        const float before = value;
        value = getDefaultValue();
        if (value != before && listener) listener->valueChanged(context, this);
        return;
    }

    // The value is always recomputed as start plus the offset from the press point times step,
    // never accumulated from the last move, so rounding does not build up.
    float start = value;
    const CPoint press = where;
    CPoint last = where;
    CPoint point = where;
    // The state the step was computed from: a Shift change is caught even
    // when it happened while the mouse stood still.
    long rangeButtons = buttons;
    // Example: vmin 0, vmax 1 and height 60 give a step of 1/120 per pixel.
    float step = (vmax - vmin) / dragRange(height, buttons, fineFactor);

    beginEdit();
    long now;
    do {
        now = context->getMouseButtons();
        // The first pass has point equal to last, so the value changes only after the pointer has
        // moved.
        if (point != last) {
            last = point;
            // Right and up increase.
            const float u = static_cast<float>((point.h - press.h) - (point.v - press.v));
            // A changed state is applied at the next movement: the step is recomputed and start
            // shifted so start + u * step stays put. Example: u 60 and step 1/120 give start +
            // 0.5; with Shift the new step is 1/1200, start grows by 0.45, and 0.45 + 60/1200 is
            // again 0.5 above the old start.
            if (now != rangeButtons) {
                const float newStep = (vmax - vmin) / dragRange(height, now, fineFactor);
                start += (step - newStep) * u;  // keeps the value where it is
                step = newStep;
                rangeButtons = now;
            }
            const float before = value;
            value = start + u * step;
            // bounceValue keeps the value within vmin..vmax, but start is not clamped: after a
            // drag past an end the value moves back only once the pointer returns past the point
            // where it hit that end.
            bounceValue();
            if (value != before && listener) listener->valueChanged(context, this);
        }
        getMouseLocation(context, point);
        // The loop tests the state read at the top of the pass, so it ends on the first pass that
        // sees the left button released.
        doIdleStuff();
    } while (now & kLButton);
    endEdit();
}

VGTDonutKnob::VGTDonutKnob(const CRect& size, CControlListener* listener, long tag, CColor* palette,
                           AudioEffect* fx, DonutAngle a)
    : VGTKnobBase(size, listener, tag, palette), effect(fx), angle(a) {}

VGTDonutKnob::~VGTDonutKnob() = default;

float VGTDonutKnob::angleOf(float v) const {
    // Standard maps 0..1 onto 210 through 360 to 150 degrees, and 0.5 points straight up. Rtas
    // gives 60 at 0.5 and negative angles below 0.3, which the sine and cosine in draw take as
    // they are.
    float theta = 300.0f * v - 120.0f + (angle == DonutAngle::Rtas ? 30.0f : 330.0f);
    if (theta >= 360.0f) theta -= 360.0f;
    return theta;
}

CColor VGTDonutKnob::blendOf(float v) const {
    // Bounded so a value outside 0..1 cannot wrap a channel.
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    const CColor& c0 = palette[kPaletteBackground];
    const CColor& c1 = palette[kPaletteFace];
    const CColor& c2 = palette[kPaletteAccent];
    // From 0.5 up a channel runs from background towards face, below 0.5 from accent towards
    // background; 0.75 lands halfway between background and face.
    auto mix = [v](int a, int b, int c) {
        if (v >= 0.5f) return static_cast<unsigned char>(a + static_cast<float>(b - a) * (v - 0.5f) * 2.0f);
        return static_cast<unsigned char>(c + static_cast<float>(a - c) * v * 2.0f);
    };
    return {mix(c0.red, c1.red, c2.red), mix(c0.green, c1.green, c2.green), mix(c0.blue, c1.blue, c2.blue), 255};
}

void VGTDonutKnob::draw(CDrawContext* context) {
    ARSDrawContext* dc = beginImage(context, kClearWhite);
    const int w = width;
    const int h = height;
    const float v = value;
    paintRect(dc, CRect(0, 0, w, h), kClearWhite);

    CColor blend = blendOf(v);
    // The palette belongs to the editor and is shared by all its widgets, so a disabled knob dims
    // the face only for this draw; its old alpha is restored at the end.
    const unsigned char faceAlpha = palette[kPaletteFace].alpha;
    if (disabled) palette[kPaletteFace].alpha = 0x40;

    // The dial fills the top-left five sixths inside a 1-pixel margin. Example: w = h = 62 gives
    // box 1..51 and diameter 50, and the title strip starts at 50.
    const CRect box(1, 1, 1 + 5 * (w - 2) / 6, 1 + 5 * (h - 2) / 6);
    const int diameter = box.width();
    const int boxHeight = box.height();
    // Degrees to radians.
    const float theta = angleOf(v) * 0.017453292f;

    // Dial.
    dc->setFillColor(palette[kPaletteFace]);
    dc->fillEllipse(box);
    blend.alpha = disabled ? 0x40 : 255;
    dc->setLineWidth(2);
    dc->setFrameColor(blend);
    dc->drawEllipse(box);

    // Needle, from the centre towards the rim.
    const int cx = static_cast<int>(static_cast<float>(box.left) + static_cast<float>(diameter) * 0.5f);
    const int cy = static_cast<int>(static_cast<float>(box.top) + static_cast<float>(boxHeight) * 0.5f);
    const int xr = static_cast<int>((std::sin(theta) + 1.0f) * static_cast<float>(diameter) * 0.5f + 0.5f);
    const int yr = box.top + static_cast<int>((1.0f - std::cos(theta)) * static_cast<float>(boxHeight) * 0.5f + 0.5f);
    const float t = static_cast<float>(diameter) * 0.125f;
    // The tip sits about diameter/16 below and right of the rim point. Example: diameter 50 at
    // angle 0 gives xr 25, yr 1, t 6.25 and a tip at (28, 4).
    const CPoint tip(static_cast<int>(static_cast<float>(xr) +
                                      static_cast<float>(static_cast<int>(static_cast<float>(xr) + t) - xr) * 0.5f),
                     static_cast<int>(static_cast<float>(yr) +
                                      static_cast<float>(static_cast<int>(static_cast<float>(yr) + t) - yr) * 0.5f));
    dc->setFrameColor(palette[kPaletteAccent]);
    dc->setLineWidth(2);
    dc->moveTo(CPoint(cx, cy));
    dc->lineTo(tip);

    // Inner ring, growing with the value.
    const float r = (0.3f * v + 0.05f) * static_cast<float>(diameter);
    const float fx = static_cast<float>(cx);
    const float fy = static_cast<float>(cy);
    dc->drawEllipse(CRect(static_cast<int>(fx - r), static_cast<int>(fy - r), static_cast<int>(fx + r + 1.0f),
                          static_cast<int>(fy + r + 1.0f)));

    // Title.
    fittedText(dc, name, name, CRect(1, 5 * (h - 2) / 6, w - 1, h - 1), kNormalFontSmall, kNormalFace, kCenterText);

    // Value text: the effect's display and the label, or the bare value.
    char display[kTextScratch] = {};
    char text[2 * kTextScratch + 2];
    if (effect) {
        effect->getParameterDisplay(static_cast<VstInt32>(tag), display);
        // Terminated in case the effect filled the whole buffer; snprintf then cuts whatever does
        // not fit in text.
        display[kTextScratch - 1] = '\0';
        std::snprintf(text, sizeof text, "%s %s", display, label);
    } else {
        std::snprintf(text, sizeof text, "%3.2f %s", static_cast<double>(v), label);
    }
    CRect valueRect((w - 2) / 4, (h - 2) / 5, w - 1, 4 * (h - 2) / 5);
    // The size is fitted to the fixed sample rather than to the text, so knobs of equal size show
    // their values at one size.
    adjustFontSize(dc, "01234", valueRect.width(), valueRect.height());
    dc->setFont(kNormalFontSmall, fontSize, fontStyle & 8);
    // Right-aligned at that size, a text wider than the widget would lose its
    // left end: it gets the size that fits it between the widget's edges.
    if (dc->getStringWidth(text) > w - 2) {
        adjustFontSize(dc, text, w - 2, valueRect.height());
        dc->setFont(kNormalFontSmall, fontSize, fontStyle & 8);
    }
    dc->setFontColor(palette[kPaletteText]);
    valueRect.bottom -= 2;
    drawText(dc, text, valueRect, kRightText);

    endImage(context, dc);
    // Puts back the shared face alpha dimmed above.
    palette[kPaletteFace].alpha = faceAlpha;
}
