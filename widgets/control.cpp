// Drawing context and widget base: draw cycle, font fitting, toggle clicks.
#include "platform/vst/vstexport.h"
#include "widgets/widgets.h"

ARSDrawContext::ARSDrawContext(CFrame* frame, long w, long h, const CColor background)
    : COffscreenContext(frame, w, h, background) {}

ARSDrawContext::~ARSDrawContext() = default;

// width, height and sizeRect are copied from the rectangle given at construction. value starts at
// 1.0, so toggling widgets begin in the on state.
VGTControl::VGTControl(const CRect& size, CControlListener* listener, long tag, CColor* colours)
    : CControl(size, listener, tag, nullptr),
      width(size.right - size.left),
      height(size.bottom - size.top),
      palette(colours),
      sizeRect(size) {
    value = 1.0f;
}

VGTControl::~VGTControl() = default;

void VGTControl::setName(const char* text) { vst::copyBounded(name, text, sizeof name); }

void VGTControl::setLabel(const char* text) { vst::copyBounded(label, text, sizeof label); }

// Marks the control dirty so that it is redrawn.
void VGTControl::setDisabled(bool state) {
    disabled = state;
    setDirty(true);
}

// The text is measured at size 128, and the size is scaled linearly to maxWidth, then capped by
// the height. For example, text 256 wide, maxWidth 100 and maxHeight 20 give 50, capped to 18.
// Empty text measures 0, which skips the division and takes the cap. The context is left set to
// the result.
void VGTControl::adjustFontSize(CDrawContext* context, const char* text, CCoord maxWidth, CCoord maxHeight) {
    const CFont font = static_cast<CFont>(fontId);
    context->setFont(font, 128, fontStyle);
    const CCoord measured = context->getStringWidth(text);
    // 128/140 of the height: the tallest size that fits a line of that height.
    const long cap = static_cast<long>(static_cast<float>(maxHeight) * 0.9142857f);
    if (measured == 0) {
        fontSize = cap;
    } else {
        fontSize = static_cast<long>(static_cast<float>(maxWidth) / static_cast<float>(measured) * 128.0f);
        if (fontSize > cap) fontSize = cap;
    }
    context->setFont(font, fontSize, fontStyle);
}

// The image is allocated on the heap at the widget's size. Each call must be matched by endImage,
// which frees it.
ARSDrawContext* VGTControl::beginImage(CDrawContext* context, const CColor background) {
    auto* image = new ARSDrawContext(context->pFrame, width, height, background);
    image->setLineWidth(1);
    image->setDrawMode(kAntialias);
    return image;
}

// Copies the image into context at sizeRect, deletes the image and clears the dirty flag, so the
// image must not be used afterwards.
void VGTControl::endImage(CDrawContext* context, COffscreenContext* image) {
    image->copyFrom(context, sizeRect, CPoint(0, 0));
    delete image;
    setDirty(false);
}

// Filling and framing in the same colour makes the border pixels match the interior.
void VGTControl::paintRect(CDrawContext* dc, const CRect& rect, const CColor color) {
    dc->setFillColor(color);
    dc->setFrameColor(color);
    dc->fillRect(rect);
    dc->drawRect(rect);
}

// The size is fitted to fitText but text is drawn, which lets two captions share one size. It is
// measured in fontId and then drawn in font at that size.
void VGTControl::fittedText(CDrawContext* dc, const char* fitText, const char* text, const CRect& rect, long font,
                            long style, CHoriTxtAlign align) {
    adjustFontSize(dc, fitText, rect.width(), rect.height());
    dc->setFont(static_cast<CFont>(font), fontSize, style);
    dc->setFontColor(palette[kPaletteText]);
    drawText(dc, text, rect, align);
}

void VGTControl::drawText(CDrawContext* dc, const char* text, const CRect& rect, CHoriTxtAlign align) {
    textRect[0] = rect.left;
    textRect[1] = rect.top;
    textRect[2] = rect.right;
    textRect[3] = rect.bottom;
    dc->drawString(text, rect, false, align);
}

// Returns true only when there is a listener, a modifier bit is set and the listener returns
// nonzero, in which case the click counts as consumed.
bool VGTControl::offerModifierClick(CDrawContext* context, long buttons) {
    return listener && (buttons & kModifierMask) && listener->controlModifierClicked(context, this, buttons) != 0;
}

void VGTControl::toggleMouse(CDrawContext* context, long buttons) {
    if (!getMouseEnabled()) return;
    if (buttons == -1) buttons = context->getMouseButtons();
    if (!(buttons & kLButton)) return;
    if (offerModifierClick(context, buttons)) return;
    // Integer part 0 becomes 1, anything else 0 (written so no float-to-int
    // conversion can overflow).
    value = (value > -1.0f && value < 1.0f) ? 1.0f : 0.0f;
    // beginEdit and endEdit bracket the notification only when there is a listener. doIdleStuff
    // runs in either case.
    if (listener) {
        beginEdit();
        listener->valueChanged(context, this);
        endEdit();
    }
    doIdleStuff();
}
