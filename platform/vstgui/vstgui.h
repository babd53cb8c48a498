// Our stand-in for the GUI kit the editors and widgets are written against:
// geometry, colours, draw contexts, controls and their listener, the frame
// that owns the controls, bitmaps and the open-file dialog.
//
// Drawing is real: every draw context is a cairo ARGB32 image. A frame keeps
// an image of its own size that holds the composed editor, ready to be copied
// to a window or written to PNG (see testaids.h).
//
// Threads: everything here runs on the editor ("ui") thread; an editor that
// hears of a change on another thread shows it at its next idle.
#pragma once

#include <cstdint>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

class CFrame;
class CControl;
class CDrawContext;
class FrameEditor;
class FrameWindow;
struct DrawLog;
struct VstFileSelect;

typedef int CCoord;

// ---- geometry ----------------------------------------------------------------

struct CPoint {
    CPoint() = default;
    CPoint(CCoord h, CCoord v) : h(h), v(v) {}
    bool operator==(const CPoint& o) const { return h == o.h && v == o.v; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
    CCoord h = 0;
    CCoord v = 0;
};

struct CRect {
    CRect() = default;
    CRect(CCoord left, CCoord top, CCoord right, CCoord bottom)
        : left(left), top(top), right(right), bottom(bottom) {}
    CCoord width() const { return right - left; }
    CCoord height() const { return bottom - top; }
    CRect& offset(CCoord x, CCoord y) {
        left += x; right += x; top += y; bottom += y;
        return *this;
    }
    // Half-open: the right and bottom edges are outside.
    bool pointInside(const CPoint& p) const { return p.h >= left && p.h < right && p.v >= top && p.v < bottom; }
    bool rectOverlap(const CRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;
};

// ---- colours -------------------------------------------------------------------

// Four bytes: red, green, blue and alpha (0 transparent to 255 opaque).
struct CColor {
    unsigned char red;
    unsigned char green;
    unsigned char blue;
    unsigned char alpha;
    bool operator==(const CColor& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const CColor& o) const { return !(*this == o); }
};

constexpr CColor kWhiteCColor = {255, 255, 255, 255};
constexpr CColor kBlackCColor = {0, 0, 0, 255};
constexpr CColor kRedCColor = {255, 0, 0, 255};
constexpr CColor kGreenCColor = {0, 255, 0, 255};

// ---- fonts, modes, mouse buttons -------------------------------------------------

// Font identifiers. Every identifier draws with DejaVu Sans; the identifier
// only matters through the size a caller gives with it.
enum CFont {
    kSystemFont = 0,
    kNormalFontVeryBig,
    kNormalFontBig,
    kNormalFont,
    kNormalFontSmall,
    kNormalFontSmaller,
    kNormalFontVerySmall,
    kSymbolFont
};

// Text-face flags; bits not listed draw the normal face.
enum CTxtFace { kNormalFace = 0, kBoldFace = 1, kItalicFace = 2, kUnderlineFace = 4 };

enum CHoriTxtAlign { kLeftText = 0, kCenterText = 1, kRightText = 2 };

enum CDrawMode { kCopyMode = 0, kOrMode, kXorMode, kAntialias };

enum CDrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };

// Button states of mouse calls: a bit set; -1 asks for the current state.
enum CButton {
    kLButton = 1,
    kMButton = 2,
    kRButton = 4,
    kShift = 8,
    kControl = 16,
    kAlt = 32,
    kApple = 64
};

// Where the pointer comes from: a window's pointer, or a scripted one in tests.
// A drag loop polls both until the left button is released.
class MouseSource {
public:
    virtual ~MouseSource() = default;
    virtual long buttons() = 0;
    virtual CPoint location() = 0;
};

// ---- draw contexts -----------------------------------------------------------------

// A drawing surface: a cairo ARGB32 image of a fixed size with the kit's
// drawing state (colours, line width, font, pen, clip). When its frame carries
// a draw log, every call is also recorded there (see testaids.h).
class CDrawContext {
public:
    CDrawContext(CFrame* frame, CCoord width, CCoord height);
    virtual ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    void setDrawMode(CDrawMode mode);
    CDrawMode getDrawMode() const { return drawMode; }
    void setLineWidth(CCoord width);
    CCoord getLineWidth() const { return lineWidth; }
    void setFillColor(const CColor color);
    CColor getFillColor() const { return fillColor; }
    void setFrameColor(const CColor color);
    CColor getFrameColor() const { return frameColor; }
    void setFontColor(const CColor color);
    CColor getFontColor() const { return fontColor; }
    void setFont(CFont fontId, long size = 0, long style = 0);
    long getFontSize() const { return fontSize; }

    // Width of the text in whole pixels at the current font.
    virtual CCoord getStringWidth(const char* text);
    // The text, aligned in the rectangle and vertically centred in it (one
    // much taller than the rectangle starts at its top instead); an opaque
    // call first fills the rectangle with the fill colour. The text is not
    // clipped to the rectangle: what runs past it is cut only by the clip
    // rectangle and the context's own edges (a widget's image).
    void drawString(const char* text, const CRect& rect, short opaque = false, CHoriTxtAlign hAlign = kCenterText);

    void moveTo(const CPoint& point);
    void lineTo(const CPoint& point);
    void drawRect(const CRect& rect);  // outline inside the rectangle
    void fillRect(const CRect& rect);
    void drawEllipse(const CRect& rect);  // outline inside the rectangle
    void fillEllipse(const CRect& rect);
    void drawPolygon(const CPoint* points, long count, CDrawStyle style = kDrawStroked);

    // Drawing outside the clip rectangle is dropped; resetClipRect lifts it.
    void setClipRect(const CRect& rect);
    void resetClipRect();

    // The pointer, through the frame's mouse source; 0 and the last place when
    // there is none.
    long getMouseButtons();
    void getMouseLocation(CPoint& point);

    CCoord getWidth() const { return width; }
    CCoord getHeight() const { return height; }
    cairo_surface_t* getSurface() const { return surface; }
    // Colour of one pixel, un-premultiplied; transparent black outside the image.
    CColor getPixel(CCoord x, CCoord y);

    CFrame* pFrame;

protected:
    friend class COffscreenContext;
    friend class CBitmap;
    DrawLog* log() const;
    void record(const char* op, const std::vector<int>& args, CColor color = {0, 0, 0, 0},
                const char* text = nullptr, const CRect* extent = nullptr);
    void clearTo(const CColor color);
    void setSource(const CColor color);
    void strokeCurrent();
    void fillCurrent();
    void applyFont();

    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    CCoord width;
    CCoord height;
    int logIndex = 0;

private:
    CDrawMode drawMode = kCopyMode;
    CCoord lineWidth = 1;
    CColor fillColor = kWhiteCColor;
    CColor frameColor = kBlackCColor;
    CColor fontColor = kBlackCColor;
    CFont fontId = kNormalFont;
    long fontSize = 12;
    long fontStyle = 0;
    CPoint pen;
};

// An off-screen image of its own size, cleared to a background colour, that is
// then copied into another context.
class COffscreenContext : public CDrawContext {
public:
    COffscreenContext(CFrame* frame, long width, long height, const CColor backgroundColor = kBlackCColor);
    ~COffscreenContext() override;

    // Composes this image over `dest` at destRect, reading from srcOffset.
    void copyFrom(CDrawContext* dest, CRect destRect, CPoint srcOffset = CPoint(0, 0));
};

// ---- controls ------------------------------------------------------------------------

class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    // Offered a click with a modifier first; non-zero means handled.
    virtual long controlModifierClicked(CDrawContext*, CControl*, long) { return 0; }
};

// Bitmap resource of the running bundle: <module>.resources/bitmap<id>.png
// beside the bundle file (or the directory set with setResourceDirectory).
// When no such picture loads, it draws as a plain grey fill. Reference counted:
// the creator holds one reference; forget() drops one and deletes at zero.
class CBitmap {
public:
    explicit CBitmap(long resourceId);
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    void remember() { ++references; }
    void forget();

    long getResourceId() const { return resourceId; }
    bool isLoaded() const { return image != nullptr; }
    CCoord getWidth() const;
    CCoord getHeight() const;
    // Paints the picture (or the plain fill) into rect, reading from offset.
    void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(0, 0));

    static constexpr CColor kMissingColor = {128, 128, 128, 255};
    // Overrides where resources are looked up (tests); null restores the default.
    static void setResourceDirectory(const char* path);

private:
    ~CBitmap();
    long resourceId;
    int references = 1;
    cairo_surface_t* image = nullptr;
};

class CControl {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0, CBitmap* background = nullptr);
    virtual ~CControl();
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    virtual void draw(CDrawContext*) {}
    virtual void mouse(CDrawContext*, CPoint&, long = -1) {}

    virtual void setValue(float val) { value = val; }
    virtual float getValue() const { return value; }
    void setDefaultValue(float val) { defaultValue = val; }
    float getDefaultValue() const { return defaultValue; }
    void setMin(float val) { vmin = val; }
    float getMin() const { return vmin; }
    void setMax(float val) { vmax = val; }
    float getMax() const { return vmax; }
    // Bounds the value to minimum and maximum.
    void bounceValue();

    void setTag(long val) { tag = val; }
    long getTag() const { return tag; }
    void setListener(CControlListener* l) { listener = l; }
    CControlListener* getListener() const { return listener; }
    void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    void setWantsFocus(bool state) { wantsFocus = state; }
    bool getWantsFocus() const { return wantsFocus; }

    // Dirty when marked so or when the value moved since the last draw.
    bool isDirty() const { return dirty || value != drawnValue; }
    void setDirty(bool state = true);

    const CRect& getViewSize() const { return size; }
    CFrame* getFrame() const { return frame; }
    FrameEditor* getEditor() const;

    // Edit brackets around a user change, handed to the frame's editor.
    void beginEdit();
    void endEdit();
    // Where the pointer is now, through the context.
    void getMouseLocation(CDrawContext* context, CPoint& point);
    // Called from inside mouse loops: lets the frame redraw and the editor idle.
    void doIdleStuff();

protected:
    friend class CFrame;
    CRect size;
    CControlListener* listener;
    long tag;
    CBitmap* pBackground;
    CFrame* frame = nullptr;
    float value = 0.0f;
    float defaultValue = 0.5f;
    float vmin = 0.0f;
    float vmax = 1.0f;
    float drawnValue = 0.0f;
    bool dirty = false;
    bool mouseEnabled = true;
    bool wantsFocus = false;
};

// What a frame needs of the editor that owns it (the plug-in editor base
// implements it).
class FrameEditor {
public:
    virtual ~FrameEditor() = default;
    virtual void beginEdit(long index) = 0;
    virtual void endEdit(long index) = 0;
    virtual void doIdleStuff() = 0;
};

// ---- frame ---------------------------------------------------------------------------

// The editor's window content: owns its controls (deleted with it), draws its
// background and controls into an image of its size, redraws dirty controls
// on idle, and hands the controls' edit brackets to the editor.
//
// Given a system window (the X11 window id the host passed to the editor),
// the frame shows its image in a child window of it, on an X connection of
// its own, for as long as the frame lives (see framewindow.h); the window's
// pointer then feeds the controls' mouse calls. Without a reachable X server
// or with an id that names no window there, the frame works off-screen only.
class CFrame {
public:
    CFrame(const CRect& size, void* systemWindow, FrameEditor* editor);
    ~CFrame();
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;

    // Takes ownership.
    bool addView(CControl* view);
    long getNbViews() const { return static_cast<long>(views.size()); }
    CControl* getView(long index) const;

    // Keeps a reference to the bitmap; null clears the background to black.
    void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

    // Draws everything into the frame's image (and shows it in the window).
    void redraw();
    // In a window: first handles the pointer events that have arrived (a press
    // calls mouse). Then redraws the controls that are dirty (and what
    // overlaps them) and shows them. Inside a mouse call only the redraw runs.
    void idle();
    // Draws everything into another context.
    void draw(CDrawContext* context);
    // Hands a click to the topmost mouse-enabled control under the point.
    void mouse(CPoint& where, long buttons = -1);
    // The same through a context the caller made on this frame (the control
    // polls the mouse and reports to its listener with that context).
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1);

    void beginEdit(long index);
    void endEdit(long index);
    void doIdleStuff();

    const CRect& getViewSize() const { return size; }
    void* getSystemWindow() const { return systemWindow; }
    // The child window the frame shows itself in; null when off-screen.
    FrameWindow* getWindow() const { return window; }
    FrameEditor* getEditor() const { return editor; }
    CDrawContext* getContext() const { return context; }

    void setMouse(MouseSource* source) { mouseSource = source; }
    MouseSource* getMouse() const { return mouseSource; }
    void setDrawLog(DrawLog* l) { drawLog = l; }
    DrawLog* getDrawLog() const { return drawLog; }

private:
    void drawArea(CDrawContext* target, const CRect& area);

    CRect size;
    void* systemWindow;
    FrameEditor* editor;
    std::vector<CControl*> views;
    CBitmap* background = nullptr;
    CDrawContext* context = nullptr;
    MouseSource* mouseSource = nullptr;
    DrawLog* drawLog = nullptr;
    FrameWindow* window = nullptr;
    bool inMouse = false;
    bool drawn = false;
};

// ---- open-file dialog ----------------------------------------------------------------

// Whatever shows the user a file dialog; a scripted one in tests.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    // Fills path (size bytes) and answers true when the user chose a file.
    virtual bool choose(const VstFileSelect& request, char* path, long size) = 0;
};

// The desktop's dialog (filedialog.cpp): zenity or kdialog, whichever is
// installed, run with an argument vector; it answers one absolute path that
// fits the caller's buffer whole, or nothing (cancelled, too long, or neither
// program installed).
FileDialog* desktopFileDialog();

// Runs the open-file dialog for a request: the installed dialog (tests install
// a scripted one), else the desktop's. Blocks until the user answers.
class CFileSelector {
public:
    explicit CFileSelector(void* parent) : parent(parent) {}
    // Non-zero when a file was chosen: its path is in request->returnPath.
    long run(VstFileSelect* request);

    static void setDialog(FileDialog* dialog);

private:
    void* parent;
};
