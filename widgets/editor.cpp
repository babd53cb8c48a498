#include "widgets/editor.h"

#include <algorithm>
#include <bit>

LayoutEditor::LayoutEditor(AudioEffect* fx, const EditorLayout& layout, EditorFace face, uint32_t refreshInterval)
    : AEffGUIEditor(fx),
      layout_(layout),
      face_(face),
      refreshInterval_(refreshInterval),
      background_(new CBitmap(layout.backgroundId)) {
    std::copy(layout.palette, layout.palette + kPaletteSize, palette_);
    // A VST host reads the size from the editor's rectangle; the RTAS bridge
    // asks the hosted editor for it.
    if (face == EditorFace::Plugin) rect = {0, 0, VstInt16(layout.height), VstInt16(layout.width)};
}

LayoutEditor::~LayoutEditor() {
    background_->forget();
    background_ = nullptr;
}

bool LayoutEditor::open(void* window) {
    if (frame) close();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Every widget reads its value below: what was recorded so far is shown.
    recorded_.exchange(0, std::memory_order_acquire);
    refresh_.start();
    std::copy(layout_.palette, layout_.palette + kPaletteSize, palette_);
    AEffGUIEditor::open(window);
    // Hosted, the frame draws off screen and the bridge shows its picture in
    // the host's window.
    frame = new CFrame(CRect(0, 0, layout_.width, layout_.height), face_ == EditorFace::Plugin ? window : nullptr,
                       this);
    frame->setBackground(background_);
    for (size_t i = 0; i < layout_.numEntries; ++i) {
        VGTControl* w = makeWidget(layout_.entries[i]);
        frame->addView(w);
        widgets_.push_back({w, layout_.entries[i].kind});
    }
    shown_.store(true, std::memory_order_relaxed);
    return true;
}

VGTControl* LayoutEditor::makeWidget(const VGTLayoutEntry& entry) {
    const VGTBuildContext build{this, palette_, effect, layout_.tagOffset,
                                face_ == EditorFace::Plugin ? DonutAngle::Standard : DonutAngle::Rtas, layout_.width};
    return buildWidget(entry, build);
}

void LayoutEditor::close() {
    shown_.store(false, std::memory_order_relaxed);
    widgets_.clear();
    AEffGUIEditor::close();
}

void LayoutEditor::idle() {
    if (!onEditorThread() || !frame || !effectReady()) return;
    for (uint64_t bits = recorded_.exchange(0, std::memory_order_acquire); bits != 0; bits &= bits - 1)
        showChange(long(std::countr_zero(bits)));
    AEffGUIEditor::idle();
    if (refreshInterval_ != 0 && refresh_.due(refreshInterval_)) refresh();
}

void LayoutEditor::parameterChanged(long tag) {
    if (onEditorThread()) {
        if (frame) showChange(tag);
    } else if (tag >= 0 && tag < 64) {
        // The effect stored the value before telling: the idle that sees the
        // mark reads it.
        recorded_.fetch_or(uint64_t(1) << tag, std::memory_order_release);
    }
}

VGTControl* LayoutEditor::widget(long tag) const {
    for (const Built& b : widgets_)
        if (b.widget->getTag() == tag) return b.widget;
    return nullptr;
}

VGTControl* LayoutEditor::widgetOfKind(VGTKind kind) const {
    for (const Built& b : widgets_)
        if (b.kind == kind) return b.widget;
    return nullptr;
}
