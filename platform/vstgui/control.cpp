// Controls, the frame that owns them, bitmaps and the file selector.
#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <string>

#include "platform/vst/fileselect.h"
#include "platform/vstgui/framewindow.h"
#include "platform/vstgui/vstgui.h"

// ---- CControl ------------------------------------------------------------------

CControl::CControl(const CRect& sz, CControlListener* l, long t, CBitmap* background)
    : size(sz), listener(l), tag(t), pBackground(background) {
    // The control holds one reference on its background bitmap for as long as it lives, so several
    // controls can share one bitmap; a null background is allowed.
    if (pBackground) pBackground->remember();
}

CControl::~CControl() {
    // Pairs with the remember() in the constructor; the bitmap deletes itself only after the last
    // holder has called forget().
    if (pBackground) pBackground->forget();
}

void CControl::bounceValue() {
    // Clamps value into vmin..vmax; with vmin 0 and vmax 1, a value of 1.3 becomes 1 and -0.2
    // becomes 0.
    if (value > vmax)
        value = vmax;
    else if (value < vmin)
        value = vmin;
}

void CControl::setDirty(bool state) {
    dirty = state;
    // Clearing the flag marks the current value as the one on screen; setting it leaves drawnValue
    // at the last value drawn.
    if (!state) drawnValue = value;
}

// A control gets its frame only from CFrame::addView, so before that there is no editor and this
// returns null.
FrameEditor* CControl::getEditor() const { return frame ? frame->getEditor() : nullptr; }

void CControl::beginEdit() {
    // Edit notifications reach the editor through the frame, with the control's tag as the index;
    // without a frame they are dropped.
    if (frame) frame->beginEdit(tag);
}

void CControl::endEdit() {
    if (frame) frame->endEdit(tag);
}

void CControl::getMouseLocation(CDrawContext* context, CPoint& point) {
    // With no context the point is left as the caller passed it.
    if (context) context->getMouseLocation(point);
}

void CControl::doIdleStuff() {
    if (frame) frame->doIdleStuff();
}

// ---- CFrame ----------------------------------------------------------------------

CFrame::CFrame(const CRect& sz, void* parent, FrameEditor* ed)
    : size(sz), systemWindow(parent), editor(ed) {
    // Made last: the context reads the frame's log and mouse.
    context = new CDrawContext(this, sz.width(), sz.height());
    // Without a parent the frame has no window and no mouse source, and draws only into its own
    // context.
    if (parent) {
        window = FrameWindow::open(reinterpret_cast<uintptr_t>(parent), this);
        mouseSource = window;
    }
}

CFrame::~CFrame() {
    // The window, opened with this frame, is closed before the controls and the context are
    // deleted.
    delete window;
    window = nullptr;
    // The frame owns every view added to it and deletes them here.
    for (CControl* v : views) delete v;
    views.clear();
    // Releasing the background through setBackground keeps the bitmap's reference count balanced.
    setBackground(nullptr);
    delete context;
}

bool CFrame::addView(CControl* view) {
    if (!view) return false;
    view->frame = this;
    views.push_back(view);
    return true;
}

CControl* CFrame::getView(long index) const {
    return index >= 0 && index < getNbViews() ? views[static_cast<size_t>(index)] : nullptr;
}

void CFrame::setBackground(CBitmap* bitmap) {
    // Remembering before forgetting keeps a re-set of the same bitmap alive: with a count of 1,
    // remember makes it 2 and forget brings it back to 1 rather than deleting it.
    if (bitmap) bitmap->remember();
    if (background) background->forget();
    background = bitmap;
}

// Paints the background over the area, then every control that overlaps it,
// in the order they were added, clipped to the area.
void CFrame::drawArea(CDrawContext* target, const CRect& area) {
    target->setClipRect(area);
    if (background) {
        // The offset equals the area's top-left, so bitmap pixel (x, y) lands on frame pixel (x,
        // y) whatever part is redrawn.
        background->draw(target, area, CPoint(area.left, area.top));
    } else {
        // The fill colour is saved and restored so the black fill does not change the colour
        // controls draw with.
        const CColor fill = target->getFillColor();
        target->setFillColor(kBlackCColor);
        target->fillRect(area);
        target->setFillColor(fill);
    }
    // Controls added later paint over earlier ones.
    for (CControl* v : views)
        if (v->getViewSize().rectOverlap(area)) v->draw(target);
    target->resetClipRect();
}

void CFrame::draw(CDrawContext* target) {
    if (target) drawArea(target, CRect(0, 0, size.width(), size.height()));
}

void CFrame::redraw() {
    draw(context);
    drawn = true;
    if (window) window->show(CRect(0, 0, size.width(), size.height()));
}

void CFrame::idle() {
    // Window events are not dispatched while a mouse call is running, so dispatch never nests
    // inside one; dirty controls are still repainted below.
    if (window && !inMouse) {
        // A window shows the whole frame before anything else.
        if (!drawn) redraw();
        window->dispatch();
    }
    for (CControl* v : views) {
        if (!v->isDirty()) continue;
        // Each dirty control's whole rectangle is repainted, background and every overlapping
        // control included, then shown.
        drawArea(context, v->getViewSize());
        if (window) window->show(v->getViewSize());
    }
}

void CFrame::mouse(CPoint& where, long buttons) { mouse(context, where, buttons); }

void CFrame::mouse(CDrawContext* target, CPoint& where, long buttons) {
    // The flag is saved and restored rather than cleared, so a nested mouse call leaves the outer
    // one still marked.
    const bool outer = inMouse;
    inMouse = true;
    // Searching in reverse finds the topmost control first, matching the drawing order; only that
    // one control gets the event.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        CControl* v = *it;
        if (v->getMouseEnabled() && v->getViewSize().pointInside(where)) {
            v->mouse(target, where, buttons);
            break;
        }
    }
    inMouse = outer;
}

void CFrame::beginEdit(long index) {
    if (editor) editor->beginEdit(index);
}

void CFrame::endEdit(long index) {
    if (editor) editor->endEdit(index);
}

void CFrame::doIdleStuff() {
    if (editor) editor->doIdleStuff();
}

// ---- CBitmap ---------------------------------------------------------------------

namespace {

std::string& resourceOverride() {
    static std::string dir;
    return dir;
}

// <module file without its extension>.resources, for the module that holds
// this code (the bundle, or a test program).
std::string defaultResourceDirectory() {
    Dl_info info{};
    // dladdr on a function of this module gives the path of the module that holds this code; on
    // failure the empty result means no bitmap loads.
    if (!dladdr(reinterpret_cast<void*>(&defaultResourceDirectory), &info) || !info.dli_fname) return "";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // Only a dot in the last path part counts: "/lib/vst/Fx.so" gives "/lib/vst/Fx.resources",
    // while "/opt/a.b/fx" gives "/opt/a.b/fx.resources".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    return path + ".resources";
}

}  // namespace

// A null path clears the override, so bitmaps go back to the module's default directory.
void CBitmap::setResourceDirectory(const char* path) { resourceOverride() = path ? path : ""; }

CBitmap::CBitmap(long id) : resourceId(id) {
    const std::string dir = resourceOverride().empty() ? defaultResourceDirectory() : resourceOverride();
    if (dir.empty()) return;
    // Resource 128, for example, loads dir/bitmap128.png.
    const std::string file = dir + "/bitmap" + std::to_string(id) + ".png";
    cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
    // cairo returns an error surface rather than null when loading fails; destroying it leaves
    // image null, so the width and height read 0.
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
        image = s;
    else
        cairo_surface_destroy(s);
}

CBitmap::~CBitmap() {
    if (image) cairo_surface_destroy(image);
}

void CBitmap::forget() {
    // The bitmap deletes itself, so it must come from new and must not be used after its last
    // forget().
    if (--references <= 0) delete this;
}

CCoord CBitmap::getWidth() const { return image ? cairo_image_surface_get_width(image) : 0; }
CCoord CBitmap::getHeight() const { return image ? cairo_image_surface_get_height(image) : 0; }

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset) {
    if (!context) return;
    cairo_t* cr = context->cr;
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    // SOURCE replaces the pixels in the rectangle: the grey goes in first, then the image is drawn
    // OVER it, so transparent parts of the image and any area past its edge show grey.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (image) {
        // Outside the picture the missing-picture grey shows.
        context->setSource(kMissingColor);
        cairo_fill_preserve(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        // The image origin sits at rect minus offset: with rect.left 10 and offset.h 4, image
        // column 4 appears at column 10.
        cairo_set_source_surface(cr, image, rect.left - offset.h, rect.top - offset.v);
    } else {
        context->setSource(kMissingColor);
    }
    cairo_fill(cr);
    // Restoring undoes the operator, source and clip changes made for this draw.
    cairo_restore(cr);
}

// ---- CFileSelector -----------------------------------------------------------------

namespace {
FileDialog*& installedDialog() {
    static FileDialog* dialog = nullptr;
    return dialog;
}
}  // namespace

// An installed dialog takes the place of the desktop one; setting null goes back to it.
void CFileSelector::setDialog(FileDialog* dialog) { installedDialog() = dialog; }

long CFileSelector::run(VstFileSelect* request) {
    (void)parent;
    // The buffer must hold at least one character and a NUL; sizes of 0 or 1 return 0 without
    // touching the request.
    if (!request || !request->returnPath || request->sizeReturnPath <= 1) return 0;
    request->nbReturnPath = 0;
    // The result is emptied before the dialog runs, so a failure never leaves a stale path behind.
    request->returnPath[0] = '\0';
    FileDialog* dialog = installedDialog() ? installedDialog() : desktopFileDialog();
    if (!dialog->choose(*request, request->returnPath, request->sizeReturnPath)) {
        request->returnPath[0] = '\0';
        return 0;
    }
    // Forces a terminator into the last byte in case the dialog filled the whole buffer.
    request->returnPath[request->sizeReturnPath - 1] = '\0';
    request->nbReturnPath = 1;
    return 1;
}
