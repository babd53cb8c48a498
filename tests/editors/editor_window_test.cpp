// Every bundle that announces an editor, opened the way a Linux host opens
// it: inside a parent window on a private X server (Xvfb), idled from the
// host's side, driven with real pointer and key input (XTest) and looked at
// in screenshots. The editors' layouts are not known here: a button is found
// as the first place where a click changes a parameter, a knob as the first
// place where a click changes nothing but an upward drag does.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin.h"
#include "platform/vstgui/framewindow.h"
#include "tests/editors/xcalls.h"
#include "tests/editors/xscreen.h"
#include "tests/support/bundles.h"
#include "tests/support/xserver.h"

extern char** environ;

namespace {

using fxhost::Plugin;

// A colour no editor paints, so the parent shows wherever the editor does not.
constexpr unsigned kParentColour = 0x13579B;
// The parent is this much larger than the editor on the right and bottom.
constexpr int kMargin = 16;
// Probe spacing in pixels: finer than any button of the editors.
constexpr int kProbeStep = 6;

// One server for the whole test program. Editors that offer a file dialog
// find none (an empty PATH), so a probing click cannot block on one.
testx::VirtualServer& server() {
    static testx::VirtualServer s;
    static bool narrowed = false;
    if (!narrowed) {
        setenv("PATH", "/nonexistent", 1);
        narrowed = true;
    }
    return s;
}

std::vector<std::string> editorBundles() {
    std::vector<std::string> out;
    for (const std::string& path : testbundles::paths()) {
        std::string error;
        auto p = Plugin::load(path, &error);
        if (p && (p->effect()->flags & effFlagsHasEditor)) out.push_back(path);
    }
    return out;
}

class EditorWindow : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server().ok()) << server().error();
        screen = std::make_unique<testx::Screen>();
        ASSERT_TRUE(screen->ok()) << "no X connection or no XTest extension";
        std::string error;
        plugin = Plugin::load(GetParam(), &error);
        ASSERT_TRUE(plugin) << error;
        plugin->setSampleRate(44100.0f);
        plugin->setBlockSize(512);
        plugin->open();
        plugin->resume();
        // Hosts ask for the size before the editor opens.
        ERect* r = nullptr;
        ASSERT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &r), 1);
        ASSERT_NE(r, nullptr);
        width = r->right - r->left;
        height = r->bottom - r->top;
        ASSERT_GT(width, 0);
        ASSERT_GT(height, 0);
        parent = screen->makeWindow(width + kMargin, height + kMargin, kParentColour);
    }

    void TearDown() override {
        if (plugin) plugin->close();
        if (screen && parent) screen->destroy(parent);
    }

    // Opens the editor as a host does; the display is not passed (some hosts don't).
    void openEditor() {
        ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
        const auto kids = screen->children(parent);
        ASSERT_EQ(kids.size(), 1u) << "one child window per editor";
        editor = kids[0];
    }

    void idle() {
        plugin->dispatch(effEditIdle);
        plugin->dispatch(effEditIdle);
    }

    std::vector<float> params() {
        std::vector<float> v;
        for (int i = 0; i < plugin->numParams(); ++i) v.push_back(plugin->getParameter(i));
        return v;
    }

    static int firstChange(const std::vector<float>& a, const std::vector<float>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return static_cast<int>(i);
        return -1;
    }

    struct Probe {
        CPoint at;
        int param;
        float before;
        float after;
    };

    std::vector<CPoint> grid() const {
        std::vector<CPoint> out;
        for (int y = kProbeStep / 2; y < height; y += kProbeStep)
            for (int x = kProbeStep / 2; x < width; x += kProbeStep) out.emplace_back(x, y);
        return out;
    }

    std::optional<Probe> clickChanges(CPoint at) {
        const auto before = params();
        screen->click(editor, at);
        idle();
        const auto after = params();
        const int i = firstChange(before, after);
        if (i < 0) return std::nullopt;
        return Probe{at, i, before[size_t(i)], after[size_t(i)]};
    }

    // A place where a click changes a parameter and the window shows it (some
    // widgets, such as a logo, report a click without drawing anything).
    std::optional<Probe> findButton() {
        for (CPoint at : grid()) {
            const testx::Shot before = screen->shot(parent);
            if (auto p = clickChanges(at))
                if (differences(before, screen->shot(parent)) > 0) return p;
        }
        return std::nullopt;
    }

    std::optional<Probe> findKnob() {
        for (CPoint at : grid()) {
            if (clickChanges(at)) continue;  // a button
            const auto before = params();
            screen->drag(editor, at, CPoint(at.h, at.v - 12));
            idle();
            const auto after = params();
            const int i = firstChange(before, after);
            if (i >= 0) return Probe{at, i, before[size_t(i)], after[size_t(i)]};
        }
        return std::nullopt;
    }

    // The parameter's change after a vertical drag (negative dy is up) that
    // starts with the parameter at `from`.
    float dragChange(const Probe& knob, float from, int dy, long modifiers) {
        plugin->setParameter(knob.param, from);
        idle();
        const float start = plugin->getParameter(knob.param);
        screen->drag(editor, knob.at, CPoint(knob.at.h, knob.at.v + dy), modifiers);
        idle();
        return plugin->getParameter(knob.param) - start;
    }

    // Pixels inside the editor's area that differ between two screenshots.
    int differences(const testx::Shot& a, const testx::Shot& b) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += a.at(x, y) != b.at(x, y);
        return n;
    }

    struct Coverage {
        int parentInside = 0;   // parent-coloured pixels inside the editor's rect
        int editorOutside = 0;  // other pixels outside it
        size_t colours = 0;     // distinct colours inside it
    };
    Coverage coverage(const testx::Shot& shot) const {
        Coverage c;
        std::set<unsigned> colours;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const unsigned pixel = shot.at(x, y);
                if (x < width && y < height) {
                    colours.insert(pixel);
                    c.parentInside += pixel == kParentColour;
                } else {
                    c.editorOutside += pixel != kParentColour;
                }
            }
        c.colours = colours.size();
        return c;
    }

    void keep(const testx::Shot& shot, const std::string& what) {
        shot.writePng(std::string(FX_EDITOR_PNG_DIR) + "/" + testbundles::testName(GetParam()) + "-" + what + ".png");
    }

    std::unique_ptr<testx::Screen> screen;
    std::unique_ptr<Plugin> plugin;
    int width = 0;
    int height = 0;
    Window parent = 0;
    Window editor = 0;
};

TEST_P(EditorWindow, OpensDrawsRespondsAndCloses) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    EXPECT_EQ(screen->geometry(editor), CRect(0, 0, width, height)) << "sized from the editor's rect";
    EXPECT_TRUE(screen->viewable(editor));

    // The editor covers its rect with a picture of several colours; the
    // parent shows only outside it.
    idle();
    const testx::Shot opened = screen->shot(parent);
    keep(opened, "open");
    const Coverage seen = coverage(opened);
    EXPECT_EQ(seen.parentInside, 0);
    EXPECT_EQ(seen.editorOutside, 0);
    EXPECT_GE(seen.colours, 4u);

    // A click on a button changes its parameter, and the window shows it.
    const auto button = findButton();
    ASSERT_TRUE(button) << "no place in the editor where a click changes a parameter";
    const testx::Shot clicked = screen->shot(parent);
    keep(clicked, "clicked");
    EXPECT_GT(differences(opened, clicked), 0) << "the clicked button was not redrawn";

    // An upward drag on a knob raises its parameter inside one edit bracket.
    const int begins = plugin->beginEditCalls, ends = plugin->endEditCalls;
    const auto knob = findKnob();
    ASSERT_TRUE(knob) << "no place in the editor where a drag changes a parameter";
    EXPECT_GT(knob->after, knob->before) << "dragging up lowered parameter " << knob->param;
    EXPECT_GT(plugin->beginEditCalls, begins);
    EXPECT_EQ(plugin->beginEditCalls - begins, plugin->endEditCalls - ends);
    const testx::Shot dragged = screen->shot(parent);
    keep(dragged, "dragged");
    EXPECT_GT(differences(clicked, dragged), 0) << "the dragged knob was not redrawn";

    // Down lowers; Shift (held on the keyboard) makes the same drag finer.
    const float up = dragChange(*knob, 0.5f, -10, 0);
    const float down = dragChange(*knob, 0.5f, 10, 0);
    const float fine = dragChange(*knob, 0.5f, -10, kShift);
    EXPECT_GT(up, 0.0f);
    EXPECT_LT(down, 0.0f);
    EXPECT_GT(fine, 0.0f);
    EXPECT_LT(fine, up / 2) << "Shift did not reach the knob";

    // Control-click returns the knob to one value (its default) from anywhere.
    screen->click(editor, knob->at, kControl);
    idle();
    const float home = plugin->getParameter(knob->param);
    screen->drag(editor, knob->at, CPoint(knob->at.h, knob->at.v + (home < 0.5f ? -10 : 10)));
    idle();
    EXPECT_NE(plugin->getParameter(knob->param), home);
    screen->click(editor, knob->at, kControl);
    idle();
    EXPECT_EQ(plugin->getParameter(knob->param), home) << "Control did not reach the knob";

    // Closing removes the window; the editor opens again afterwards.
    plugin->dispatch(effEditClose);
    EXPECT_TRUE(screen->children(parent).empty());
    ASSERT_NO_FATAL_FAILURE(openEditor());
    idle();
    EXPECT_EQ(coverage(screen->shot(parent)).parentInside, 0);
    plugin->dispatch(effEditClose);
    EXPECT_TRUE(screen->children(parent).empty());
}

// Processing, host parameter changes and MIDI run on an audio thread of
// their own while the editor is idled, clicked and dragged: none of it
// reaches X, while the editor's thread does.
TEST_P(EditorWindow, NoXCallOnTheAudioThread) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    std::atomic<bool> stop{false};
    long audioCalls = -1;
    int blocks = 0;
    std::thread audio([&] {
        constexpr int kFrames = 256;
        std::vector<float> inL(kFrames, 0.25f), inR(kFrames, -0.25f), outL(kFrames), outR(kFrames);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        VstMidiEvent cc{};
        cc.type = kVstMidiType;
        cc.byteSize = sizeof cc;
        xcalls::Scope scope;
        for (int n = 0; !stop; ++n) {
            for (int i = 0; i < plugin->numParams(); ++i) plugin->setParameter(i, float((n + i) % 11) / 10.0f);
            cc.midiData[0] = char(0xB0);
            cc.midiData[1] = char(n % 32);
            cc.midiData[2] = char(n % 128);
            plugin->sendEvents({cc});
            plugin->processBlock(in, out, kFrames);
            blocks = n + 1;
        }
        audioCalls = scope.count();
    });
    long uiCalls = 0;
    {
        xcalls::Scope scope;
        for (int k = 1; k <= 3; ++k) {
            const CPoint at(width * k / 4, height / 2);
            screen->drag(editor, at, CPoint(at.h, at.v - 10));
            idle();
        }
        for (int i = 0; i < 20; ++i) {
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        uiCalls = scope.count();
    }
    stop = true;
    audio.join();
    plugin->dispatch(effEditClose);
    EXPECT_GT(blocks, 0);
    EXPECT_GT(uiCalls, 0) << "no X call was seen at all: the count does not work";
    EXPECT_EQ(audioCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Bundles, EditorWindow, ::testing::ValuesIn(editorBundles()),
                         [](const auto& info) { return testbundles::testName(info.param); });

// ---- frames and windows ---------------------------------------------------------------

TEST(FrameWindow, ShowsInAWindowOnlyWhenTheIdNamesOne) {
    ASSERT_TRUE(server().ok()) << server().error();
    testx::Screen screen;
    ASSERT_TRUE(screen.ok());
    const Window parent = screen.makeWindow(40, 30, kParentColour);
    int local = 0;
    const void* notWindows[] = {&local, reinterpret_cast<void*>(uintptr_t(parent) + 0x100000),
                                reinterpret_cast<void*>(uintptr_t(0x20000000))};
    for (const void* id : notWindows) {
        CFrame frame(CRect(0, 0, 40, 30), const_cast<void*>(id), nullptr);
        EXPECT_EQ(frame.getWindow(), nullptr);
        frame.idle();  // off-screen, as before
    }
    {
        CFrame frame(CRect(0, 0, 40, 30), reinterpret_cast<void*>(uintptr_t(parent)), nullptr);
        ASSERT_NE(frame.getWindow(), nullptr);
        EXPECT_EQ(frame.getMouse(), frame.getWindow());
        EXPECT_EQ(screen.children(parent), std::vector<Window>{frame.getWindow()->id()});
        // No background: the frame is black, and the window shows it once idled.
        frame.idle();
        const testx::Shot s = screen.shot(parent);
        EXPECT_EQ(s.at(0, 0), 0u);
        EXPECT_EQ(s.at(39, 29), 0u);
    }
    EXPECT_TRUE(screen.children(parent).empty());
    {
        // A host that destroys its window before closing the editor: the
        // frame's requests fail on its own connection and nothing else.
        CFrame frame(CRect(0, 0, 40, 30), reinterpret_cast<void*>(uintptr_t(parent)), nullptr);
        ASSERT_NE(frame.getWindow(), nullptr);
        screen.destroy(parent);
        frame.redraw();
        frame.idle();
    }
}

// ---- fxhost edit ---------------------------------------------------------------------

// fxhost's own window, found by its title.
Window findTitled(testx::Screen& screen, const std::string& title) {
    for (Window w : screen.children(DefaultRootWindow(screen.get()))) {
        char* name = nullptr;
        if (XFetchName(screen.get(), w, &name) && name) {
            const bool match = title == name;
            XFree(name);
            if (match) return w;
        }
    }
    return 0;
}

TEST(FxhostEdit, OpensTheEditorInItsOwnWindowAndPrintsChanges) {
    ASSERT_TRUE(server().ok()) << server().error();
    testx::Screen screen;
    ASSERT_TRUE(screen.ok());
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string tool = FXHOST_TOOL, bundle = std::string(FX_TEST_BUNDLE_DIR) + "/passthru.so";
    const char* argv[] = {tool.c_str(), "edit", bundle.c_str(), "--seconds", "60", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    Window top = 0;
    for (int i = 0; i < 500 && !top; ++i) {
        top = findTitled(screen, "fxhost: passthru");
        if (!top) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<Window> kids;
    for (int i = 0; i < 500 && top && kids.empty(); ++i) {
        kids = screen.children(top);
        if (kids.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(top, 0u);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(screen.geometry(top).width(), 200);
    EXPECT_EQ(screen.geometry(top).height(), 100);

    // Click only once the tool has mapped and drawn its editor: before that
    // the click could reach a window that does not listen yet (slow builds).
    auto drawn = [&] {
        if (!screen.viewable(kids[0])) return false;
        const testx::Shot shot = screen.shot(kids[0]);
        for (unsigned pixel : shot.pixels)
            if (pixel != shot.pixels[0]) return true;
        return false;
    };
    for (int i = 0; i < 500 && !drawn(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(drawn()) << "the editor never appeared in its window";

    // The pass-through editor's button sits at (110, 40)-(190, 60); gain
    // starts at 1, so the button is on and a click turns the gain to 0.
    screen.click(kids[0], CPoint(150, 50));
    std::string printed;
    for (int i = 0; i < 500 && printed.find('\n') == std::string::npos; ++i) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buffer[256];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n > 0) printed.append(buffer, size_t(n));
        }
    }
    EXPECT_EQ(printed, "param 0 gain = 0.000 x\n");

    // Closing the window as a window manager asks ends the tool.
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = top;
    request.xclient.message_type = XInternAtom(screen.get(), "WM_PROTOCOLS", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(XInternAtom(screen.get(), "WM_DELETE_WINDOW", False));
    XSendEvent(screen.get(), top, False, NoEventMask, &request);
    screen.sync();
    int status = -1;
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (i == 499) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "fxhost edit did not end when its window was closed";
        }
    }
    close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
