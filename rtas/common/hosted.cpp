/*
 * Implements the hosted editor and the bridge that creates it through a factory and drives it from
 * the host window. The editor turns widget edits into host longs for the process, and host changes
 * into effect values. The bridge keeps the window given to OpenEditor. After each idle, draw and
 * click it copies the frame's cairo picture into that window's pixels. PortMouse, set on the frame
 * at open, lets a tracking widget poll the window's buttons and pointer. A null ownerProcess makes
 * every call to the process do nothing.
 */
#include "rtas/common/hosted.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>


namespace rtas {

// ---- editor ------------------------------------------------------------------------

HostedEditor::HostedEditor(IProcess* process, AudioEffect* fx, const EditorLayout& layout)
    : LayoutEditor(fx, layout, EditorFace::Hosted, kRefreshInterval),
      ownerProcess(process),
      editorRect_{0, 0, int16_t(layout.height), int16_t(layout.width)} {}

HostedEditor::~HostedEditor() { ownerProcess = nullptr; }

bool HostedEditor::open(void* window) {
    // UseResourceFile's result goes back to RestoreResourceFile, so the base open runs inside the
    // process's resource file and the previous one returns afterwards.
    if (ownerProcess) savedResourceFile = ownerProcess->UseResourceFile();
    LayoutEditor::open(window);
    if (ownerProcess) ownerProcess->RestoreResourceFile(savedResourceFile);
    return true;
}

VGTControl* HostedEditor::makeWidget(const VGTLayoutEntry& entry) {
    VGTControl* w = LayoutEditor::makeWidget(entry);
    // A reset (Alt-click, Control-click) returns to what the host control
    // defaults to, not to the widget kit's middle value.
    const long tag = w->getTag();
    // The kit's default is replaced only for a host control whose default the process reports with
    // result 0. A default long of 0 becomes LongToParam(0) = 2147483648 / 4294967295, which is
    // 0.5f.
    int32_t defaultLong = 0;
    if (isHostControl(tag) && ownerProcess && ownerProcess->GetControlDefaultValue(tag, &defaultLong) == 0)
        w->setDefaultValue(LongToParam(defaultLong));
    return w;
}

void HostedEditor::idle() {
    // idling_ blocks a call that arrives while the base idle is still running; off the editor's
    // thread the call returns at once.
    if (!onEditorThread() || idling_) return;
    idling_ = true;
    LayoutEditor::idle();
    idling_ = false;
}

void HostedEditor::setParameterFromHost(long index, float value) {
    // On the editor's thread an existing frame counts as open; elsewhere shown() decides.
    // parameterChanged is called in both cases.
    if (onEditorThread() ? getFrame() != nullptr : shown()) effect->setParameter(VstInt32(index), value);
    parameterChanged(index);
}

void HostedEditor::showChange(long index) {
    // Both tests must pass. Grainmill's gain index 9 is a host control, but its followsHost is
    // false, so its knob stays where it is.
    if (!isHostControl(index) || !followsHost(index)) return;
    if (VGTControl* w = widget(index)) {
        // The value is read back from the effect, so the widget shows what the effect kept rather
        // than the host's long.
        w->setValue(effect->getParameter(VstInt32(index)));
        // Its text may have changed with an unchanged value.
        w->setDirty(true);
    }
}

void HostedEditor::beginTouch(long index) {
    if (ownerProcess) ownerProcess->TouchControl(int32_t(index));
}

void HostedEditor::endTouch(long index) {
    if (ownerProcess) ownerProcess->ReleaseControl(int32_t(index));
}

void HostedEditor::getEditorRect(Rect* rect) const { *rect = editorRect_; }

void HostedEditor::setEditorRect(const Rect& rect) { editorRect_ = rect; }

void HostedEditor::setHighlightState(long index, int16_t on, int16_t colour) {
    (void)index;
    // The index is not kept: one on/off state and one colour serve the whole editor, and the last
    // call wins.
    highlightOn_ = on != 0;
    highlightColour_ = colour;
}

void HostedEditor::findControlAtPoint(int16_t, int16_t, int32_t* index) const { *index = 0; }

void HostedEditor::valueChanged(CDrawContext*, CControl* control) {
    const long tag = control->getTag();
    // Tags outside 2..lastIndex, such as a logo, never reach the process. A widget at 0.5 gives
    // 0.5 * 4294967295 - 2147483648 + 0.5 = 0, floored to the long 0.
    if (isHostControl(tag) && ownerProcess) ownerProcess->SetControlValue(int32_t(tag), ParamToLong(control->getValue()));
}

long HostedEditor::controlModifierClicked(CDrawContext* context, CControl* control, long buttons) {
    // Only Alt without Control resets; Control-Alt, Control alone or no modifier returns 0.
    if ((buttons & kControl) || !(buttons & kAlt)) return 0;  // the widget handles the click
    control->setValue(control->getDefaultValue());
    valueChanged(context, control);
    return 1;
}

void HostedEditor::doIdleStuff() {
    if (ownerProcess) ownerProcess->KeepHostAlive();
}

// ---- bridge ------------------------------------------------------------------------

// The window's pointer, as the frame's widgets poll it during a click.
class CustomUI::PortMouse : public MouseSource {
public:
    RTASWindowPort* port = nullptr;
    long buttons() override { return port && port->mouseButtons ? port->mouseButtons(port->host) : 0; }
    CPoint location() override {
        if (port && port->mouseLocation) {
            // last seeds h and v, so a callback that leaves them unchanged reports the previous
            // location.
            int32_t h = last.h, v = last.v;
            port->mouseLocation(port->host, &h, &v);
            last = CPoint(h, v);
        }
        return last;
    }

private:
    CPoint last;
};

// makeEditor runs during construction with process->GetEffect(), so process must not be null. This
// bridge never deletes the editor it gets, except through DiscardEditor.
CustomUI::CustomUI(IProcess* process, EditorFactory makeEditor, int32_t lastIndex, ToParam toParam)
    : ICustomUI(process),
      rtasEditor(makeEditor(process, process->GetEffect())),
      lastIndex_(lastIndex),
      toParam_(toParam),
      mouse_(new PortMouse) {}

CustomUI::~CustomUI() {
    // The frame's mouse source is cleared before mouse_ is deleted, so the frame holds no pointer
    // to it.
    if (rtasEditor && rtasEditor->getFrame()) rtasEditor->getFrame()->setMouse(nullptr);
    delete mouse_;
}

int32_t CustomUI::OpenEditor(void* w) {
    window = w;
    rtasEditor->open(w);
    // The port is set after open, and the mouse is installed only if open produced a frame.
    mouse_->port = static_cast<RTASWindowPort*>(w);
    if (CFrame* frame = rtasEditor->getFrame()) frame->setMouse(mouse_);
    return 1;
}

int32_t CustomUI::CloseEditor() {
    if (window) rtasEditor->close();
    return 0;
}

int32_t CustomUI::ControlValueChanged(int32_t index, int32_t value) {
    // Indices outside 2..lastIndex_ are dropped; toParam_ gives each index its own reading of the
    // long.
    if (inWindow(index)) rtasEditor->setParameterFromHost(index, toParam_(index, value));
    return 0;
}

void CustomUI::Idle() {
    rtasEditor->idle();
    present();
}

void CustomUI::Draw(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    // ERect takes top, left, bottom, right, so the arguments are reordered.
    ERect area{top, left, bottom, right};
    rtasEditor->draw(&area);
    present();
}

void CustomUI::GetRect(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) {
    rtasEditor->getEditorRect(&rect_);
    *left = rect_.left;
    *top = rect_.top;
    *right = rect_.right;
    *bottom = rect_.bottom;
}

void CustomUI::SetControlHighlight(int32_t index, int16_t on, int16_t colour) {
    if (inWindow(index)) rtasEditor->setHighlightState(index, on, colour);
}

void CustomUI::GetControlAtPoint(int16_t h, int16_t v, int32_t* index) {
    *index = 0;
    rtasEditor->findControlAtPoint(h, v, index);
}

// The press goes to the frame through a context made for it on the frame,
// with no picture of its own; the widget under the point polls the pointer
// until release. The context goes when the call ends, also by exception.
int32_t CustomUI::Click(int16_t h, int16_t v) {
    CFrame* frame = rtasEditor->getFrame();
    if (!frame) return 0;
    {
        CDrawContext context(frame, 0, 0);
        CPoint where(h, v);
        frame->mouse(&context, where, -1);
    }
    present();
    return 0;
}

void CustomUI::DiscardEditor() {
    if (rtasEditor && rtasEditor->getFrame()) rtasEditor->getFrame()->setMouse(nullptr);
    delete rtasEditor;  // its base unregisters it from the effect
    // Null, so the destructor's frame check skips the deleted editor.
    rtasEditor = nullptr;
}

// Copies the frame's picture into the window's. Only while the editor is
// open: the host may free its window once it is closed.
void CustomUI::present() {
    CFrame* frame = rtasEditor->getFrame();
    if (!frame) return;
    auto* port = static_cast<RTASWindowPort*>(window);
    // Nothing is copied without a window or when the window has no pixel buffer.
    if (!port || !port->pixels) return;
    cairo_surface_t* surface = frame->getContext()->getSurface();
    // Flushing puts pending cairo drawing into the image data before it is read.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Only the overlap is copied. A 535-wide window and a 540-wide surface give w = 535, so each
    // row copies 2140 bytes. Source rows are stride bytes apart and window rows port->width pixels
    // apart. max(w, 0) makes a negative width an empty copy.
    const int w = std::min(port->width, int32_t(cairo_image_surface_get_width(surface)));
    const int h = std::min(port->height, int32_t(cairo_image_surface_get_height(surface)));
    for (int y = 0; y < h; ++y)
        std::memcpy(port->pixels + size_t(y) * size_t(port->width), data + size_t(y) * size_t(stride),
                    sizeof(uint32_t) * size_t(std::max(w, 0)));
}

}  // namespace rtas
