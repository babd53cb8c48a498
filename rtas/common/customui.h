// The window side of the adapter template: the custom UI bridge's interface,
// through which the process and the view reach the hosted editor without
// knowing its class, and the view the library builds for the plug-in window.
//
// Threads: ui (the host's interface thread), every operation.
#pragma once

#include <cstdint>

#include "platform/rtas/rtas.h"

namespace rtas {

class IProcess;

class ICustomUI {
public:
    explicit ICustomUI(IProcess* owner) : ownerProcess(owner) {}
    virtual ~ICustomUI() = default;
    ICustomUI(const ICustomUI&) = delete;
    ICustomUI& operator=(const ICustomUI&) = delete;

    // Opens the editor in the window; 1.
    virtual int32_t OpenEditor(void* window) = 0;
    // Closes the editor if a window was given; 0.
    virtual int32_t CloseEditor() = 0;
    // A control's new host value; indices outside the effect's window are ignored.
    virtual int32_t ControlValueChanged(int32_t index, int32_t value) = 0;
    virtual void Idle() = 0;
    virtual void Draw(int16_t left, int16_t top, int16_t right, int16_t bottom) = 0;
    virtual void GetRect(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) = 0;
    virtual void SetControlHighlight(int32_t index, int16_t on, int16_t colour) = 0;
    virtual void GetControlAtPoint(int16_t h, int16_t v, int32_t* index) = 0;
    virtual int32_t Click(int16_t h, int16_t v) = 0;
    // Deletes the editor this bridge made. Normally the effect deletes it;
    // only a process that drops a half-built window calls this, so the next
    // bridge does not leave a second editor registered with the effect.
    virtual void DiscardEditor() = 0;

    IProcess* ownerProcess;
};

// The view class every group registers: the library builds it inside the
// plug-in window, and it hands drawing and clicks to the bridge once the
// process has given it one.
class AdapterView : public CCustomView {
public:
    static CCustomView* create() { return new AdapterView; }

    void SetCustomUI(ICustomUI* ui) { customUI_ = ui; }
    ICustomUI* GetCustomUI() const { return customUI_; }

    void Draw(Rect area) override {
        if (customUI_) customUI_->Draw(area.left, area.top, area.right, area.bottom);
    }
    void Click(const ClickEvent& event) override {
        if (customUI_) customUI_->Click(event.h, event.v);
    }

private:
    ICustomUI* customUI_ = nullptr;  // not owned
};

}  // namespace rtas
