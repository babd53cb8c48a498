// A frame's child window in the host's X11 window, on XCB.
#include "platform/vstgui/framewindow.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

// How long a drag loop waits for the next pointer event before it asks the
// server where the pointer is.
constexpr int kPointerWaitMs = 15;

// X resource identifiers use the low 29 bits; anything else the host passes
// cannot be a window.
constexpr uintptr_t kResourceIdLimit = 0x1FFFFFFF;

xcb_visualtype_t* findVisual(const xcb_setup_t* setup, xcb_window_t root, xcb_visualid_t id) {
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
        if (s.data->root != root) continue;
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == id) return v.data;
    }
    return nullptr;
}

long buttonBit(xcb_button_t button) {
    switch (button) {
    case 1: return kLButton;
    case 2: return kMButton;
    case 3: return kRButton;
    default: return 0;  // wheel and extra buttons
    }
}

// One round trip: every event the server sent before its reply is then
// queued on this connection.
void roundTrip(xcb_connection_t* c) { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace

struct FrameWindow::Connection {
    xcb_connection_t* conn = nullptr;
    cairo_surface_t* surface = nullptr;
};

long FrameWindow::buttonsOf(uint16_t s) {
    long b = 0;
    if (s & XCB_BUTTON_MASK_1) b |= kLButton;
    if (s & XCB_BUTTON_MASK_2) b |= kMButton;
    if (s & XCB_BUTTON_MASK_3) b |= kRButton;
    if (s & XCB_MOD_MASK_SHIFT) b |= kShift;
    if (s & XCB_MOD_MASK_CONTROL) b |= kControl;
    if (s & XCB_MOD_MASK_1) b |= kAlt;
    if (s & XCB_MOD_MASK_4) b |= kApple;
    return b;
}

FrameWindow* FrameWindow::open(uintptr_t parent, CFrame* frame) {
    const CRect& size = frame->getViewSize();
    if (parent == 0 || parent > kResourceIdLimit || size.width() <= 0 || size.height() <= 0) return nullptr;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    const auto p = static_cast<xcb_window_t>(parent);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, p), nullptr);
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, p), nullptr);
    xcb_visualtype_t* visual = nullptr;
    if (geometry && attributes && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
        visual = findVisual(xcb_get_setup(c), geometry->root, attributes->visual);
    free(geometry);
    free(attributes);

    xcb_window_t w = 0;
    if (visual) {
        w = xcb_generate_id(c);
        const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION;
        // Same depth and visual as the parent, so any parent will take it.
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, w, p, 0, 0, static_cast<uint16_t>(size.width()),
                                         static_cast<uint16_t>(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                         XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events));
        if (error) {
            free(error);
            w = 0;
        }
    }
    if (!w) {
        xcb_disconnect(c);
        return nullptr;
    }
    auto* x = new Connection;
    x->conn = c;
    x->surface = cairo_xcb_surface_create(c, w, visual, size.width(), size.height());
    xcb_map_window(c, w);
    xcb_flush(c);
    return new FrameWindow(x, w, frame);
}

FrameWindow::FrameWindow(Connection* c, uint32_t w, CFrame* f) : x(c), window(w), frame(f) {}

FrameWindow::~FrameWindow() {
    // Cairo keeps a device per XCB connection until it is finished; it must
    // not outlive the connection (a later one may reuse its address).
    cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(x->surface));
    cairo_surface_finish(x->surface);
    cairo_surface_destroy(x->surface);
    cairo_device_finish(device);
    cairo_device_destroy(device);
    xcb_destroy_window(x->conn, window);
    // The window is gone before the host looks again.
    roundTrip(x->conn);
    xcb_disconnect(x->conn);
    delete x;
}

void FrameWindow::show(const CRect& area) {
    const CRect& size = frame->getViewSize();
    const int left = std::max(area.left, 0), top = std::max(area.top, 0);
    const int right = std::min(area.right, size.width()), bottom = std::min(area.bottom, size.height());
    if (right <= left || bottom <= top || xcb_connection_has_error(x->conn)) return;
    cairo_surface_t* image = frame->getContext()->getSurface();
    cairo_surface_flush(image);
    cairo_t* cr = cairo_create(x->surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(x->surface);
    xcb_flush(x->conn);
}

bool FrameWindow::handle(void* event, bool pressesToFrame) {
    auto* e = static_cast<xcb_generic_event_t*>(event);
    switch (e->response_type & 0x7F) {
    case XCB_EXPOSE: {
        auto* ex = reinterpret_cast<xcb_expose_event_t*>(e);
        show(CRect(ex->x, ex->y, ex->x + ex->width, ex->y + ex->height));
        return false;
    }
    case XCB_BUTTON_PRESS: {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        const long bit = buttonBit(b->detail);
        if (!bit) return false;
        // The event's state is the one before this press.
        state = buttonsOf(b->state) | bit;
        where = CPoint(b->event_x, b->event_y);
        if (pressesToFrame) frame->mouse(where, state);
        return true;
    }
    case XCB_BUTTON_RELEASE: {
        auto* b = reinterpret_cast<xcb_button_release_event_t*>(e);
        const long bit = buttonBit(b->detail);
        if (!bit) return false;
        state = buttonsOf(b->state) & ~bit;
        where = CPoint(b->event_x, b->event_y);
        return true;
    }
    case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        state = buttonsOf(m->state);
        where = CPoint(m->event_x, m->event_y);
        return true;
    }
    default: return false;  // errors of our own requests and other events
    }
}

void FrameWindow::dispatch() {
    xcb_connection_t* c = x->conn;
    if (xcb_connection_has_error(c)) return;
    roundTrip(c);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        handle(e, true);
        free(e);
    }
}

CPoint FrameWindow::location() {
    xcb_connection_t* c = x->conn;
    if (xcb_connection_has_error(c)) {
        state = 0;  // no server, no button held: the drag ends
        return where;
    }
    // Takes queued events up to the first pointer event.
    auto takeOne = [&](bool readSocket) {
        while (xcb_generic_event_t* e = readSocket ? xcb_poll_for_event(c) : xcb_poll_for_queued_event(c)) {
            const bool pointer = handle(e, false);
            free(e);
            if (pointer) return true;
        }
        return false;
    };
    if (takeOne(true)) return where;
    pollfd wait{xcb_get_file_descriptor(c), POLLIN, 0};
    if (poll(&wait, 1, kPointerWaitMs) > 0 && takeOne(true)) return where;

    // Nothing came: the server says where the pointer is. Events sent before
    // its answer still come first.
    auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr);
    if (!takeOne(false)) {
        state = pointer ? buttonsOf(pointer->mask) : 0;
        if (pointer && pointer->same_screen) where = CPoint(pointer->win_x, pointer->win_y);
    }
    free(pointer);
    return where;
}
