// The widget set the editors are built from: a drawing context, the widget
// base, knobs, buttons, a lamp, a transport button, a waveform view and the
// title bar. Every widget draws itself whole, on each redraw, into an
// off-screen image of its own size with the editor's four colours, then
// copies it into the frame; user changes reach the listener.
//
// Threads: ui (the editor's thread).
#pragma once

#include "platform/vstgui/vstgui.h"

class AudioEffect;

// Palette slots, as editors fill them.
enum VGTPaletteSlot { kPaletteBackground = 0, kPaletteFace, kPaletteAccent, kPaletteText, kPaletteSize };

// Off-screen image the widgets draw into.
class ARSDrawContext : public COffscreenContext {
public:
    ARSDrawContext(CFrame* frame, long width, long height, const CColor background);
    ~ARSDrawContext() override;
};

// ---- widget base -------------------------------------------------------------------

class VGTControl : public CControl {
public:
    // palette: four colours owned by the editor, outliving the widget.
    VGTControl(const CRect& size, CControlListener* listener, long tag, CColor* palette);
    ~VGTControl() override;

    // Texts longer than kTextMax characters are cut to kTextMax.
    virtual void setName(const char* text);
    void setLabel(const char* text);
    void setDisabled(bool state);
    // Chooses fontSize so the text fits width x height and sets that font.
    void adjustFontSize(CDrawContext* context, const char* text, CCoord maxWidth, CCoord maxHeight);

    const char* getName() const { return name; }
    const char* getLabel() const { return label; }
    bool isDisabled() const { return disabled; }
    long getFontId() const { return fontId; }
    long getFontSize() const { return fontSize; }

    static constexpr int kTextMax = 255;

protected:
    // Draw cycle: a fresh image of the widget's size, line width 1, antialiased.
    ARSDrawContext* beginImage(CDrawContext* context, const CColor background);
    // Copies the image to sizeRect, deletes it and marks the widget drawn.
    void endImage(CDrawContext* context, COffscreenContext* image);
    // Fills and outlines a rectangle in one colour.
    static void paintRect(CDrawContext* dc, const CRect& rect, const CColor color);
    // Sets font `font` at the size adjustFontSize fits for `fitText` in rect,
    // then draws `text` in the text colour.
    void fittedText(CDrawContext* dc, const char* fitText, const char* text, const CRect& rect, long font,
                    long style, CHoriTxtAlign align);
    // Notes the rectangle in textRect and draws the text there.
    void drawText(CDrawContext* dc, const char* text, const CRect& rect, CHoriTxtAlign align);
    // The click of the logo, text button, square and waveform: toggles 0 and 1.
    void toggleMouse(CDrawContext* context, long buttons);
    // Asks the listener first about a click with a modifier; true when it took it.
    bool offerModifierClick(CDrawContext* context, long buttons);

    int width;
    int height;
    int textRect[4] = {0, 0, 0, 0};
    CColor* palette;
    char label[kTextMax + 1] = {};
    char name[kTextMax + 1] = {};
    CRect sizeRect;
    long fontId = kNormalFont;
    long fontStyle = kNormalFace;
    long fontSize = 12;
    bool disabled = false;
};

// Modifier bits of a button state.
constexpr long kModifierMask = 0x78;

// ---- knobs -------------------------------------------------------------------------------

// Turns a drag into a value change and a Control-click into the default value.
class VGTKnobBase : public VGTControl {
public:
    VGTKnobBase(const CRect& size, CControlListener* listener, long tag, CColor* palette);
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;

    float fineFactor = 10.0f;
};

// Which way the donut knob's needle turns: the plug-in bundles' dial, or the
// RTAS bundles' (turned 60 degrees further round).
enum class DonutAngle { Standard, Rtas };

// Ring-shaped dial whose face follows the value, with a needle, an inner ring,
// a title and the effect's display text for its parameter (the tag).
class VGTDonutKnob : public VGTKnobBase {
public:
    VGTDonutKnob(const CRect& size, CControlListener* listener, long tag, CColor* palette, AudioEffect* effect,
                 DonutAngle angle = DonutAngle::Standard);
    ~VGTDonutKnob() override;
    void draw(CDrawContext* context) override;

    // Needle angle in degrees (0 up, clockwise) for a value.
    float angleOf(float v) const;
    // The dial outline's colour for a value: accent at 0, background at 0.5,
    // face at 1 (alpha not included).
    CColor blendOf(float v) const;

    AudioEffect* effect;

private:
    DonutAngle angle;
};

// ---- buttons and indicators ------------------------------------------------------------------

// Title bar: brand word, editor name (name) and a small status line (label).
class VGTLogo : public VGTControl {
public:
    VGTLogo(const CRect& size, CControlListener* listener, long tag, CColor* palette);
    ~VGTLogo() override;
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
};

// On/off button with an indicator and a caption; onName shows while on.
class VGTTextButton : public VGTControl {
public:
    VGTTextButton(const CRect& size, CControlListener* listener, long tag, CColor* palette, AudioEffect* effect);
    ~VGTTextButton() override;
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
    // Sets both the caption and the on-caption.
    void setName(const char* text) override;
    void setOnName(const char* text);
    const char* getOnName() const { return onName; }

    int redMode = 0;
    AudioEffect* effect;

private:
    char onName[kTextMax + 1] = {};
};

// Plain lamp: accent when on, background when off.
class VGTSquare : public VGTControl {
public:
    VGTSquare(const CRect& size, CControlListener* listener, long tag, CColor* palette, AudioEffect* effect);
    ~VGTSquare() override;
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;

    AudioEffect* effect;
};

// Record and play squares around a caption. Value: 0 stopped, 0.25 playing,
// 0.5 recording, 0.75 recording and playing.
class VGTTransportButton : public VGTControl {
public:
    VGTTransportButton(const CRect& size, CControlListener* listener, long tag, CColor* palette,
                       AudioEffect* effect);
    ~VGTTransportButton() override;
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;

    int recordArmed = 0;
    int playLit = 0;
    AudioEffect* effect;
};

// 40-point waveform outline with start and end markers.
class VGTWave : public VGTControl {
public:
    static constexpr int kPoints = 40;

    VGTWave(const CRect& size, CControlListener* listener, long tag, CColor* palette, AudioEffect* effect);
    ~VGTWave() override;
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;

    // Index 0..39; other indices are ignored.
    void setPoint(int index, float x, float y);
    void setStart(float x) { startMarker = x; }
    void setEnd(float x) { endMarker = x; }
    float pointX(int index) const { return points[index][0]; }
    float pointY(int index) const { return points[index][1]; }

    AudioEffect* effect;
    float startMarker = 0.0f;
    float endMarker = 1.0f;

private:
    float points[kPoints][2];
    CPoint outline[kPoints + 3];
};
