/*
 * Counts each thread's calls to four XCB functions by defining them in the test executable,
 * exported, so that they are found ahead of the XCB library's own definitions. Each wrapper notes
 * the call, then forwards it to the next definition that dlsym(RTLD_NEXT) finds. A call is counted
 * only while the thread has at least one live Scope, and Scope::count is the tally since that
 * Scope was built.
 */
#include "tests/editors/xcalls.h"

#include <dlfcn.h>
#include <xcb/xcb.h>

namespace xcalls {
namespace {
// Nesting depth of live Scopes on this thread. Nested scopes share one tally, so an outer Scope's
// count includes the calls made inside an inner one.
thread_local int depth = 0;
thread_local long calls = 0;
void note() {
    if (depth > 0) ++calls;
}
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

Scope::Scope() : start(calls) { ++depth; }
Scope::~Scope() { --depth; }
long Scope::count() const { return calls - start; }

}  // namespace xcalls

// Exported: the project builds with hidden visibility, and a hidden definition
// would not replace the one the bundles call.
#define FX_INTERPOSE extern "C" __attribute__((visibility("default")))

FX_INTERPOSE int xcb_flush(xcb_connection_t* c) {
    xcalls::note();
    // A function-local static, so the lookup happens once, on the first call, and each later call
    // reuses the pointer.
    static auto real = xcalls::next<int (*)(xcb_connection_t*)>("xcb_flush");
    return real(c);
}

FX_INTERPOSE xcb_generic_event_t* xcb_poll_for_event(xcb_connection_t* c) {
    xcalls::note();
    static auto real = xcalls::next<xcb_generic_event_t* (*)(xcb_connection_t*)>("xcb_poll_for_event");
    return real(c);
}

FX_INTERPOSE xcb_generic_event_t* xcb_poll_for_queued_event(xcb_connection_t* c) {
    xcalls::note();
    static auto real = xcalls::next<xcb_generic_event_t* (*)(xcb_connection_t*)>("xcb_poll_for_queued_event");
    return real(c);
}

FX_INTERPOSE void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
    xcalls::note();
    static auto real =
        xcalls::next<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>("xcb_wait_for_reply");
    return real(c, request, e);
}
