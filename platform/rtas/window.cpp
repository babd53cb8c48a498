// The plug-in window as the library drives it: the view tree, the port, and
// drawing and clicks handed to the plug-in's own views.
#include "platform/rtas/rtas.h"

namespace {

bool inside(const Rect& r, int16_t h, int16_t v) { return h >= r.left && h < r.right && v >= r.top && v < r.bottom; }

// Every custom view of the tree, depth first.
template <typename F>
void eachCustomView(CView* view, F&& f) {
    if (!view) return;
    if (auto* custom = dynamic_cast<CCustomView*>(view)) f(custom);
    for (size_t i = 0; i < view->NumSubViews(); ++i) eachCustomView(view->SubView(i), f);
}

}  // namespace

int32_t CEffectProcess::HostOpenWindow(void* port) {
    if (!port || port_) return kRTASErrBadArgument;
    Rect rect{};
    GetEditRect(&rect);
    if (!window_) window_.reset(CreateView());
    if (!window_) return kRTASErrNoView;
    port_ = port;
    SetPlugInPort(port);
    return 0;
}

int32_t CEffectProcess::HostCloseWindow() {
    if (!port_) return 0;
    port_ = nullptr;
    SetPlugInPort(nullptr);
    return 0;
}

int32_t CEffectProcess::HostDrawWindow(Rect area) {
    if (!port_) return kRTASErrNoView;
    eachCustomView(window_.get(), [&](CCustomView* v) {
        if (v->IsViewActive()) v->Draw(area);
    });
    return 0;
}

int32_t CEffectProcess::HostClick(int16_t h, int16_t v) {
    if (!port_) return kRTASErrNoView;
    CCustomView* target = nullptr;
    eachCustomView(window_.get(), [&](CCustomView* view) {
        if (view->IsViewActive() && inside(view->GetBounds(), h, v)) target = view;
    });
    if (target) target->Click(ClickEvent{h, v});
    return 0;
}

void CEffectProcess::DestroyViews() {
    HostCloseWindow();
    window_.reset();
}
