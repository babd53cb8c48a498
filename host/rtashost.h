// The simulated RTAS host: loads a bundle with dlopen through its exported
// NewMachOPlugIn and drives it through the dispatch table of rtasabi.h only,
// as an outside host would: lists the group, its types and their controls,
// instantiates a type at a sample rate, sets, touches and releases controls,
// posts MIDI with time stamps, gives (or refuses) a tempo, renders blocks in
// place or not, saves and restores documents of chunks, opens the plug-in
// window (draws, idles, clicks and drags in it, writes it to PNG), destroys
// instances.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtas/rtasabi.h"

namespace rtashost {

std::string fourCCText(uint32_t id);
bool parseFourCC(const std::string& text, uint32_t* id);

// What the host gives one instance.
struct HostOptions {
    int32_t sampleRate = 44100;
    bool midi = true;        // false: the MIDI connection fails to open
    bool tempo = true;       // false: GetHostTempo fails
    double bpm = 120.0;
    // What the instance told the host: every delay change, in order, and how
    // many of them came from inside a render call (there must be none).
    std::vector<int32_t> delayNotices;
    int32_t noticesDuringRender = 0;
    // For tests of what a host sees from inside its callbacks: called, when
    // set, after each delay notice is recorded and at each tempo request, on
    // the thread that makes it.
    std::function<void(int32_t delay)> onDelayChanged;
    std::function<void()> onTempoRequest;
};

// One chunk of a saved document, header included.
struct Chunk {
    uint32_t id = 0;
    std::vector<unsigned char> bytes;
};

// A MIDI message at a frame of a whole render.
struct TimedMidi {
    int64_t frame = 0;
    uint8_t status = 0, data1 = 0, data2 = 0;
};

// One step of the pointer while the plug-in tracks a click: buttons and
// modifiers (1 left, 8 Shift, 16 Control, 32 Alt, 64 Apple) and a position.
struct MouseStep {
    int32_t buttons = 0;
    int32_t h = 0, v = 0;
};

class Instance {
public:
    ~Instance();  // destroys the instance
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const RTASTypeInfo& type() const { return type_; }
    int32_t channels() const;
    int32_t setSampleRate(int32_t rate);

    // ---- controls (indices from 1) ----
    int32_t numControls() const;
    int32_t masterBypass() const;
    RTASControlInfo control(int32_t index) const;
    int32_t value(int32_t index) const;
    int32_t defaultValue(int32_t index) const;
    int32_t set(int32_t index, int32_t value);
    double number(int32_t index, int32_t value) const;
    std::string text(int32_t index, int32_t value) const;
    int32_t touch(int32_t index);
    int32_t release(int32_t index);
    int32_t touchDepth(int32_t index) const;
    int32_t surfaceNotices() const;

    // ---- tempo, MIDI and audio ----
    HostOptions& host() { return *host_; }  // tempo may change between blocks
    int32_t postMidi(const std::vector<RTASMidiEvent>& events);
    int32_t render(float* const* inputs, float* const* outputs, int32_t frames);
    int32_t meters(std::vector<int32_t>* levels, std::vector<char>* clips);
    bool clipIndicator() const;
    int32_t delay() const;

    // ---- documents ----
    std::vector<RTASChunkInfo> chunks() const;
    // Every chunk the instance offers, the controls chunk first.
    int32_t save(std::vector<Chunk>* document) const;
    // Hands every chunk back; the result of each in *results. Returns the
    // first failure, or 0.
    int32_t restore(const std::vector<Chunk>& document, std::vector<int32_t>* results = nullptr);

    // ---- the plug-in window ----
    int32_t editRect(RTASRect* out) const;
    // Makes a window of the edit rectangle's size and attaches it; the
    // plug-in draws it at once.
    int32_t openWindow();
    int32_t closeWindow();
    bool windowOpen() const { return window_ != nullptr; }
    int32_t idle();
    int32_t drawWindow();  // the whole window
    // A press with `buttons` at (h, v); while the plug-in tracks it the
    // pointer takes each step of `path` in turn (one per position read), then
    // reads as released.
    int32_t click(int32_t h, int32_t v, int32_t buttons, const std::vector<MouseStep>& path = {});
    int32_t highlight(int32_t index, int16_t on, int16_t colour);
    int32_t chooseControl(int32_t h, int32_t v, int32_t* index);
    int32_t windowWidth() const;
    int32_t windowHeight() const;
    // Red, green, blue and alpha of a window pixel; zeros outside or closed.
    std::array<uint8_t, 4> pixel(int32_t x, int32_t y) const;
    bool writeWindowPng(const std::string& path, std::string* error) const;

private:
    friend class Bundle;
    struct Window;
    Instance() = default;
    const RTASDispatch* d_ = nullptr;
    RTASInstance* instance_ = nullptr;
    RTASTypeInfo type_{};
    std::unique_ptr<HostOptions> host_;
    std::unique_ptr<Window> window_;
};

class Bundle {
public:
    // Loads the bundle and calls NewMachOPlugIn; null with *error on failure.
    static std::unique_ptr<Bundle> load(const std::string& path, std::string* error);
    ~Bundle();  // CloseMachOPlugIn, dlclose (instances must be gone)
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    const RTASGroupInfo& group() const { return group_; }
    int32_t numTypes() const { return group_.numTypes; }
    RTASTypeInfo type(int32_t index) const;
    // "mono", "stereo", a type ID such as "+gm1", or an index; -1 if none.
    int32_t findType(const std::string& name) const;
    std::unique_ptr<Instance> instantiate(int32_t typeIndex, const HostOptions& options, int32_t* result);

private:
    Bundle() = default;
    void* library_ = nullptr;
    const RTASDispatch* d_ = nullptr;
    RTASGroup* g_ = nullptr;
    CloseMachOPlugInProc close_ = nullptr;
    RTASGroupInfo group_{};
};

// Renders planar input through an instance in blocks, posting each MIDI
// message in the block that holds its frame. inPlace: the instance reads and
// writes the same buffers. The output has the instance's channel count.
struct RenderPlan {
    int32_t block = 512;
    bool inPlace = false;
    std::vector<TimedMidi> midi;  // in frame order
};
int32_t renderAll(Instance& instance, const RenderPlan& plan, const std::vector<std::vector<float>>& input,
                  std::vector<std::vector<float>>& output);

// Documents on disk: "RTDC", a count, then (ID, size, bytes) per chunk.
bool writeDocument(const std::string& path, const std::vector<Chunk>& document, std::string* error);
bool readDocument(const std::string& path, std::vector<Chunk>* document, std::string* error);

// The command line: fxhost rtas info|render|snapshot ...
int command(int argc, char** argv);

}  // namespace rtashost
