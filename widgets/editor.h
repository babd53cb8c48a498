// The shape every editor of the suite shares, in both host faces: a frame
// over a background bitmap holding the widgets of a layout table, built at
// open, deleted at close, redrawn at idle, with a timed refresh of what the
// effect changes by itself. The editor is its widgets' listener.
//
// The widgets belong to the editor's thread: the thread that opened it. A
// parameter change reported from any other thread (automation and MIDI
// controllers on the audio thread, a host's automation thread) is only
// recorded, with one atomic operation; the editor shows it from the effect's
// value at its next idle on its own thread. On its own thread a change shows
// at once.
//
// Threads: ui (the editor's thread), except where a section says "any".
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/vst/aeffguieditor.h"
#include "widgets/layout.h"
#include "widgets/refresh.h"
#include "widgets/widgets.h"

// Where the editor is shown.
enum class EditorFace {
    Plugin,  // in the window a VST host passes; the plug-in build's knob dial
    Hosted,  // drawn off screen for the RTAS plug-in window; the RTAS knob dial
};

class LayoutEditor : public AEffGUIEditor, public CControlListener {
public:
    // refreshInterval: the timed refresh's pace in microseconds; 0 for none.
    LayoutEditor(AudioEffect* effect, const EditorLayout& layout, EditorFace face, uint32_t refreshInterval);
    ~LayoutEditor() override;  // releases the background

    // ---- host calls (ui) ---------------------------------------------------
    // Builds the frame and the layout's widgets, each showing the effect's
    // value; a second open without close starts afresh. The calling thread
    // becomes the editor's thread.
    bool open(void* window) override;
    // Deletes the frame and with it every widget.
    void close() override;
    // On the editor's thread while open and the effect is ready: shows the
    // changes recorded since the last idle, lets the frame redraw what is
    // dirty, then at most once per refresh interval runs the timed refresh.
    // From any other thread: nothing.
    void idle() override;

    // ---- inspection (ui) ---------------------------------------------------
    bool isOpened() const { return frame != nullptr; }
    // The first widget with this tag, or of this kind; null while closed.
    VGTControl* widget(long tag) const;
    VGTControl* widgetOfKind(VGTKind kind) const;
    VGTLogo* getLogo() const { return static_cast<VGTLogo*>(widgetOfKind(VGTKind::Logo)); }
    const EditorLayout& layout() const { return layout_; }
    CColor* palette() { return palette_; }
    uint64_t lastRefresh() const { return refresh_.last(); }

protected:
    // ---- any thread --------------------------------------------------------
    // The parameter a widget shows under this tag changed. On the editor's
    // thread while open it shows now (showChange); from any other thread it is
    // recorded for the next idle (tags 0..63; others show nothing). Allocates
    // nothing and locks nothing.
    void parameterChanged(long tag);
    bool onEditorThread() const { return std::this_thread::get_id() == owner_.load(std::memory_order_relaxed); }
    // Open, as any thread sees it.
    bool shown() const { return shown_.load(std::memory_order_relaxed); }

    // ---- hooks (ui) --------------------------------------------------------
    // Shows a changed parameter from the effect's value.
    virtual void showChange(long tag) { (void)tag; }
    // What the effect changes by itself, at the timed refresh.
    virtual void refresh() {}
    // Whether idle may run (the effect has finished constructing).
    virtual bool effectReady() const { return true; }
    // Builds the widget of an entry.
    virtual VGTControl* makeWidget(const VGTLayoutEntry& entry);

private:
    struct Built {
        VGTControl* widget;
        VGTKind kind;
    };

    EditorLayout layout_;
    EditorFace face_;
    uint32_t refreshInterval_;
    CBitmap* background_;
    CColor palette_[kPaletteSize];
    std::vector<Built> widgets_;  // in layout order; owned by the frame
    RefreshClock refresh_;

    // Read from any thread.
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);
    std::atomic<std::thread::id> owner_{};
    std::atomic<bool> shown_{false};
    std::atomic<uint64_t> recorded_{0};  // bit t: tag t changed off the editor's thread
};
