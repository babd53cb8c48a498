/*
 * Drives a plug-in bundle only through its dispatch table, as an outside host would. Bundle::load
 * opens the library, calls its NewMachOPlugIn entry for the dispatch table and group, and checks
 * the interface version. Bundle::instantiate then builds an Instance that owns a copy of the
 * HostOptions; the plug-in receives that copy's address as the host pointer of the tempo and delay
 * callbacks. Each Instance method forwards to one dispatch entry with the stored instance handle,
 * and the host window is a pixel buffer the plug-in draws into plus a scripted pointer fed by
 * click. renderAll, writeDocument and readDocument build block rendering and chunk files on these
 * calls.
 */
#include "host/rtashost.h"

#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>

namespace rtashost {

// Reads the four bytes most significant first, so 0x41424344 gives "ABCD"; any byte outside
// printable ASCII 32..126 shows as '?'.
std::string fourCCText(uint32_t id) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = char((id >> (24 - 8 * i)) & 0xFF);
        s[size_t(i)] = (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Any length other than four returns false before *id is touched.
bool parseFourCC(const std::string& text, uint32_t* id) {
    if (text.size() != 4) return false;
    *id = 0;
    // The first character lands in the top byte, the inverse of fourCCText for printable text:
    // "ABCD" gives 0x41424344.
    for (char c : text) *id = (*id << 8) | uint8_t(c);
    return true;
}

namespace {

// Tempo callback handed to the plug-in, whose host pointer is the instance's own HostOptions; the
// request hook runs before the tempo switch is checked, so it sees refused requests too.
int32_t hostTempo(void* host, double* bpm) {
    const auto* options = static_cast<const HostOptions*>(host);
    if (options->onTempoRequest) options->onTempoRequest();
    if (!options->tempo) return kRTASErrNoHostTempo;
    *bpm = options->bpm;
    return kRTASNoErr;
}

// Set on the thread that is inside a render call: other threads may make
// their calls meanwhile, as a host's do.
thread_local bool insideRender = false;

// Records every notice in order and counts those sent while this thread is inside
// Instance::render; the hook runs last, so it already finds the notice in delayNotices.
void hostDelayChanged(void* host, int32_t delay) {
    auto* options = static_cast<HostOptions*>(host);
    options->delayNotices.push_back(delay);
    if (insideRender) ++options->noticesDuringRender;
    if (options->onDelayChanged) options->onDelayChanged(delay);
}

}  // namespace

// ---- window --------------------------------------------------------------------------------

// The host's window: a picture the plug-in draws into, and a pointer that
// plays a script while the plug-in tracks a click.
struct Instance::Window {
    // The record handed to the plug-in: its host pointer is this Window and its pixels point into
    // the vector below, which nothing here resizes after construction, so the pointer stays valid
    // while the Window lives.
    RTASWindowPort port{};
    std::vector<uint32_t> pixels;
    // The pointer state the plug-in reads: buttons through mouseButtons, position through
    // mouseLocation.
    MouseStep current;
    // Steps still to play; each mouseLocation call consumes the front one.
    std::deque<MouseStep> path;

    // Pixels start at zero, which pixel() reads as transparent black.
    Window(int32_t width, int32_t height) : pixels(size_t(width) * size_t(height), 0) {
        port.host = this;
        port.width = width;
        port.height = height;
        port.pixels = pixels.data();
        port.mouseButtons = [](void* host) { return static_cast<Window*>(host)->current.buttons; };
        port.mouseLocation = [](void* host, int32_t* h, int32_t* v) {
            Window& w = *static_cast<Window*>(host);
            // Once the script is used up, the pointer stays at its last position with no buttons
            // down, which the plug-in reads as a release; a two-step path gives two positions,
            // then a release on the third read.
            if (w.path.empty()) {
                w.current.buttons = 0;
            } else {
                w.current = w.path.front();
                w.path.pop_front();
            }
            *h = w.current.h;
            *v = w.current.v;
        };
    }
};

// ---- instance ---------------------------------------------------------------------------

Instance::~Instance() {
    // Only a handle the plug-in actually created is destroyed; window_ is a member, so it is freed
    // after this body has destroyed the plug-in instance.
    if (instance_) d_->destroy(instance_);
}

int32_t Instance::channels() const { return d_->numChannels(instance_); }
int32_t Instance::setSampleRate(int32_t rate) {
    const int32_t result = d_->setSampleRate(instance_, rate);
    // The recorded rate follows the plug-in only when it accepts the new rate with result 0.
    if (result == 0) host_->sampleRate = rate;
    return result;
}
int32_t Instance::numControls() const { return d_->numControls(instance_); }
int32_t Instance::masterBypass() const { return d_->masterBypassIndex(instance_); }

RTASControlInfo Instance::control(int32_t index) const {
    // Zero-initialised, so an index the plug-in rejects yields an all-zero record; the call's own
    // result is dropped.
    RTASControlInfo info{};
    d_->controlInfo(instance_, index, &info);
    return info;
}

int32_t Instance::value(int32_t index) const {
    // A rejected index reads as 0.
    int32_t v = 0;
    d_->getControl(instance_, index, &v);
    return v;
}

int32_t Instance::defaultValue(int32_t index) const {
    int32_t v = 0;
    d_->getControlDefault(instance_, index, &v);
    return v;
}

int32_t Instance::set(int32_t index, int32_t value) { return d_->setControl(instance_, index, value); }

double Instance::number(int32_t index, int32_t value) const {
    double n = 0.0;
    d_->controlNumber(instance_, index, value, &n);
    return n;
}

std::string Instance::text(int32_t index, int32_t value) const {
    // The plug-in is told the buffer's 64-byte size; since the buffer starts zeroed, a rejected
    // call gives an empty string.
    char buffer[64] = {};
    d_->controlText(instance_, index, value, buffer, int32_t(sizeof(buffer)));
    return buffer;
}

int32_t Instance::touch(int32_t index) { return d_->touchControl(instance_, index); }
int32_t Instance::release(int32_t index) { return d_->releaseControl(instance_, index); }
int32_t Instance::touchDepth(int32_t index) const { return d_->touchDepth(instance_, index); }
int32_t Instance::surfaceNotices() const { return d_->surfaceNotices(instance_); }

int32_t Instance::postMidi(const std::vector<RTASMidiEvent>& events) {
    return d_->postMidi(instance_, events.data(), int32_t(events.size()));
}

int32_t Instance::render(float* const* inputs, float* const* outputs, int32_t frames) {
    // The flag is thread_local, so only notices sent from this thread during the call count as
    // inside render.
    insideRender = true;
    const int32_t result = d_->render(instance_, inputs, outputs, frames);
    insideRender = false;
    return result;
}

int32_t Instance::meters(std::vector<int32_t>* levels, std::vector<char>* clips) {
    // Offers room for kRTASMaxChannels meters, then trims both vectors to the count returned; a
    // negative result leaves them at full length and returns it.
    levels->assign(kRTASMaxChannels, 0);
    clips->assign(kRTASMaxChannels, 0);
    const int32_t n = d_->getMeters(instance_, levels->data(), clips->data(), kRTASMaxChannels);
    if (n >= 0) {
        levels->resize(size_t(n));
        clips->resize(size_t(n));
    }
    return n;
}

bool Instance::clipIndicator() const { return d_->clipIndicator(instance_) != 0; }

int32_t Instance::delay() const {
    int32_t samples = 0;
    d_->delaySamples(instance_, &samples);
    return samples;
}

std::vector<RTASChunkInfo> Instance::chunks() const {
    // A negative chunk count gives an empty list, because converting it to size_t directly would
    // request an enormous vector.
    std::vector<RTASChunkInfo> out(size_t(std::max(d_->numChunks(instance_), 0)));
    for (size_t i = 0; i < out.size(); ++i) d_->chunkInfo(instance_, int32_t(i), &out[i]);
    return out;
}

// Each buffer is sized from the chunk's reported size; the first failing getChunk stops the save
// and returns its code, leaving only the chunks saved before it.
int32_t Instance::save(std::vector<Chunk>* document) const {
    document->clear();
    for (const RTASChunkInfo& info : chunks()) {
        Chunk c;
        c.id = info.id;
        c.bytes.assign(size_t(std::max(info.size, 0)), 0);
        const int32_t result = d_->getChunk(instance_, info.id, c.bytes.data(), info.size);
        if (result != 0) return result;
        document->push_back(std::move(c));
    }
    return 0;
}

// Unlike save, keeps going after a failure so every chunk is offered; results lines up one-to-one
// with document.
int32_t Instance::restore(const std::vector<Chunk>& document, std::vector<int32_t>* results) {
    int32_t first = 0;
    if (results) results->clear();
    for (const Chunk& c : document) {
        const int32_t r = d_->setChunk(instance_, c.id, c.bytes.data(), int32_t(c.bytes.size()));
        if (results) results->push_back(r);
        if (r != 0 && first == 0) first = r;
    }
    return first;
}

// ---- bundle ------------------------------------------------------------------------------

std::unique_ptr<Bundle> Bundle::load(const std::string& path, std::string* error) {
    // Made first so every early return below releases whatever was acquired through ~Bundle.
    std::unique_ptr<Bundle> b(new Bundle);
    b->library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!b->library_) {
        *error = std::string("cannot load ") + path + ": " + dlerror();
        return nullptr;
    }
    auto entry = reinterpret_cast<NewMachOPlugInProc>(dlsym(b->library_, "NewMachOPlugIn"));
    b->close_ = reinterpret_cast<CloseMachOPlugInProc>(dlsym(b->library_, "CloseMachOPlugIn"));
    if (!entry || !b->close_) {
        *error = path + " exports no NewMachOPlugIn/CloseMachOPlugIn";
        return nullptr;
    }
    // The entry point fills in the dispatch table and the group handle.
    const int32_t result = entry(&b->d_, &b->g_);
    if (result != 0 || !b->d_ || !b->g_) {
        *error = "NewMachOPlugIn failed with " + std::to_string(result);
        // Cleared so ~Bundle skips CloseMachOPlugIn for a group the entry point did not deliver
        // successfully; the library is still closed.
        b->g_ = nullptr;
        return nullptr;
    }
    // On a version mismatch g_ is kept, so ~Bundle still closes the group and then the library.
    if (b->d_->abiVersion != kRTASAbiVersion) {
        *error = "unknown interface version " + std::to_string(b->d_->abiVersion);
        return nullptr;
    }
    // Cached once; numTypes and findType read this copy.
    b->d_->groupInfo(b->g_, &b->group_);
    return b;
}

Bundle::~Bundle() {
    if (g_ && close_) close_(g_);
    if (library_) dlclose(library_);
}

RTASTypeInfo Bundle::type(int32_t index) const {
    RTASTypeInfo info{};
    d_->typeInfo(g_, index, &info);
    return info;
}

int32_t Bundle::findType(const std::string& name) const {
    // Tries types in index order and returns the first match, so "mono" picks the first
    // one-channel type; a decimal index such as "1" returns that index when it is in range.
    for (int32_t i = 0; i < numTypes(); ++i) {
        const RTASTypeInfo t = type(i);
        if ((name == "mono" && t.numChannels == 1) || (name == "stereo" && t.numChannels == 2) ||
            fourCCText(t.typeID) == name || std::to_string(i) == name)
            return i;
    }
    return -1;
}

std::unique_ptr<Instance> Bundle::instantiate(int32_t typeIndex, const HostOptions& options, int32_t* result) {
    std::unique_ptr<Instance> in(new Instance);
    in->d_ = d_;
    // The plug-in keeps the address of this heap copy as its host pointer, so changes made through
    // host() are seen by later callbacks.
    in->host_ = std::make_unique<HostOptions>(options);
    in->type_ = type(typeIndex);
    RTASHostContext context{in->host_.get(), options.sampleRate, options.midi ? 1 : 0, &hostTempo,
                            &hostDelayChanged};
    int32_t r = 0;
    in->instance_ = d_->instantiate(g_, typeIndex, &context, &r);
    // *result receives the plug-in's code even when an instance comes back.
    if (result) *result = r;
    // On failure the partly built Instance is dropped; its destructor does nothing because
    // instance_ is null.
    if (!in->instance_) return nullptr;
    return in;
}

// ---- the plug-in window ----

int32_t Instance::editRect(RTASRect* out) const { return d_->getEditRect(instance_, out); }

int32_t Instance::openWindow() {
    // A second open is refused while a window exists.
    if (window_) return kRTASErrBadArgument;
    RTASRect r{};
    const int32_t result = editRect(&r);
    if (result != 0) return result;
    // Sized from the edit rectangle: left 10, right 210 gives width 200; an empty or inverted
    // rectangle is refused.
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return kRTASErrNoView;
    auto window = std::make_unique<Window>(width, height);
    const int32_t opened = d_->openWindow(instance_, &window->port);
    if (opened != 0) return opened;
    // Kept only if the plug-in accepts the port, so a failed open leaves windowOpen false.
    window_ = std::move(window);
    return 0;
}

int32_t Instance::closeWindow() {
    if (!window_) return 0;
    const int32_t result = d_->closeWindow(instance_);
    // The host window is freed whatever the plug-in returns.
    window_.reset();
    return result;
}

int32_t Instance::idle() { return d_->idle(instance_); }

int32_t Instance::drawWindow() {
    if (!window_) return kRTASErrNoView;
    // Covers the whole window, from the origin to its height and width.
    const RTASRect all{0, 0, int16_t(window_->port.height), int16_t(window_->port.width)};
    return d_->drawWindow(instance_, &all);
}

int32_t Instance::click(int32_t h, int32_t v, int32_t buttons, const std::vector<MouseStep>& path) {
    if (!window_) return kRTASErrNoView;
    // The press and script are in place before the plug-in is called, so its first mouseButtons
    // read already sees the press.
    window_->current = {buttons, h, v};
    window_->path.assign(path.begin(), path.end());
    const int32_t result = d_->click(instance_, int16_t(h), int16_t(v));
    // Afterwards any unread steps are dropped and no buttons read as down, so reads outside a
    // click see no press.
    window_->current.buttons = 0;
    window_->path.clear();
    return result;
}

int32_t Instance::highlight(int32_t index, int16_t on, int16_t colour) {
    return d_->setHighlight(instance_, index, on, colour);
}

int32_t Instance::chooseControl(int32_t h, int32_t v, int32_t* index) {
    return d_->chooseControl(instance_, int16_t(h), int16_t(v), index);
}

int32_t Instance::windowWidth() const { return window_ ? window_->port.width : 0; }
int32_t Instance::windowHeight() const { return window_ ? window_->port.height : 0; }

// Returns zeros outside the window or with no window open.
std::array<uint8_t, 4> Instance::pixel(int32_t x, int32_t y) const {
    if (!window_ || x < 0 || y < 0 || x >= window_->port.width || y >= window_->port.height) return {0, 0, 0, 0};
    const uint32_t p = window_->pixels[size_t(y) * size_t(window_->port.width) + size_t(x)];
    // Pixels hold premultiplied ARGB with alpha in the top byte.
    const uint32_t a = p >> 24;
    auto channel = [&](int shift) {
        const uint32_t c = (p >> shift) & 0xFF;
        // Each colour is divided back by alpha with rounding and capped at 255: 0x80400000 has
        // alpha 128 and red 64, giving (64*255+64)/128 = 128.
        return uint8_t(a == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + a / 2) / a));
    };
    return {channel(16), channel(8), channel(0), uint8_t(a)};
}

bool Instance::writeWindowPng(const std::string& path, std::string* error) const {
    if (!window_) {
        if (error) *error = "no window is open";
        return false;
    }
    const int32_t width = window_->port.width, height = window_->port.height;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    unsigned char* data = cairo_image_surface_get_data(s);
    // cairo rows may be padded beyond width*4 bytes, so each row is copied to its own stride
    // offset.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(data + size_t(y) * size_t(stride), window_->pixels.data() + size_t(y) * size_t(width),
                    sizeof(uint32_t) * size_t(width));
    // Tells cairo its buffer was written directly, which it requires before the surface is used.
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}

// ---- rendering ----------------------------------------------------------------------------

int32_t renderAll(Instance& instance, const RenderPlan& plan, const std::vector<std::vector<float>>& input,
                  std::vector<std::vector<float>>& output) {
    const int32_t channels = instance.channels();
    // Needs a positive block and at least one input buffer per instance channel.
    if (plan.block <= 0 || int32_t(input.size()) < channels) return kRTASErrBadArgument;
    // Every channel used must hold at least this many frames, since each block copies from it.
    const size_t frames = input.empty() ? 0 : input[0].size();
    output.assign(size_t(channels), std::vector<float>(frames, 0.0f));
    std::vector<std::vector<float>> work(size_t(channels), std::vector<float>(size_t(plan.block)));
    std::vector<RTASMidiEvent> events;
    size_t next = 0;
    for (size_t pos = 0; pos < frames; pos += size_t(plan.block)) {
        // The last block may be short: 1000 frames in blocks of 512 give 512, then 488.
        const int32_t n = int32_t(std::min(size_t(plan.block), frames - pos));
        events.clear();
        // Takes each message whose frame falls before this block's end, stamped relative to its
        // start: with block 512, frame 700 goes with the block at 512 as offset 188.
        while (next < plan.midi.size() && plan.midi[next].frame < int64_t(pos + size_t(n))) {
            const TimedMidi& m = plan.midi[next++];
            // A message before this block's start, from an out-of-order list or a negative frame,
            // is consumed and dropped.
            if (m.frame >= int64_t(pos))
                events.push_back({int32_t(m.frame - int64_t(pos)), m.status, m.data1, m.data2});
        }
        if (!events.empty()) instance.postMidi(events);
        float* ins[kRTASMaxChannels] = {};
        float* outs[kRTASMaxChannels] = {};
        for (int32_t c = 0; c < channels; ++c) {
            float* w = work[size_t(c)].data();
            // Input is always copied to scratch, so the caller's buffers are never handed to the
            // plug-in for writing.
            std::memcpy(w, input[size_t(c)].data() + pos, sizeof(float) * size_t(n));
            ins[c] = w;
            // In place, the plug-in writes over the scratch it reads; the result is copied out
            // after render.
            outs[c] = plan.inPlace ? w : output[size_t(c)].data() + pos;
        }
        const int32_t r = instance.render(ins, outs, n);
        // A failing block stops the run; output keeps earlier blocks and zeros after.
        if (r != 0) return r;
        if (plan.inPlace)
            for (int32_t c = 0; c < channels; ++c)
                std::memcpy(output[size_t(c)].data() + pos, work[size_t(c)].data(), sizeof(float) * size_t(n));
    }
    return 0;
}

// ---- documents -----------------------------------------------------------------------------

namespace {
constexpr char kDocumentMagic[4] = {'R', 'T', 'D', 'C'};
// Largest chunk readDocument accepts: 1 << 24 = 16,777,216 bytes.
constexpr uint32_t kMaxDocumentChunk = 1u << 24;
}  // namespace

// Count, IDs and sizes are written as raw 32-bit values in the machine's own byte order, which
// readDocument reads back the same way.
bool writeDocument(const std::string& path, const std::vector<Chunk>& document, std::string* error) {
    std::ofstream f(path, std::ios::binary);
    if (!f) {
        *error = "cannot write " + path;
        return false;
    }
    const uint32_t count = uint32_t(document.size());
    f.write(kDocumentMagic, 4);
    f.write(reinterpret_cast<const char*>(&count), 4);
    for (const Chunk& c : document) {
        const uint32_t size = uint32_t(c.bytes.size());
        f.write(reinterpret_cast<const char*>(&c.id), 4);
        f.write(reinterpret_cast<const char*>(&size), 4);
        f.write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(size));
    }
    // Stream state is checked once at the end; any failed write leaves it false.
    if (!f) *error = "cannot write " + path;
    return bool(f);
}

bool readDocument(const std::string& path, std::vector<Chunk>* document, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    char magic[4] = {};
    uint32_t count = 0;
    // Caps the count at 4096, and each chunk below at kMaxDocumentChunk, so a damaged header
    // cannot ask for unbounded memory.
    if (!f || !f.read(magic, 4) || std::memcmp(magic, kDocumentMagic, 4) != 0 ||
        !f.read(reinterpret_cast<char*>(&count), 4) || count > 4096) {
        *error = path + " is not a document";
        return false;
    }
    document->clear();
    for (uint32_t i = 0; i < count; ++i) {
        Chunk c;
        uint32_t size = 0;
        if (!f.read(reinterpret_cast<char*>(&c.id), 4) || !f.read(reinterpret_cast<char*>(&size), 4) ||
            size > kMaxDocumentChunk) {
            *error = path + " is damaged";
            return false;
        }
        c.bytes.resize(size);
        // A document cut short keeps the bytes that are there: the plug-in
        // judges the chunk.
        f.read(reinterpret_cast<char*>(c.bytes.data()), std::streamsize(size));
        // Trims the chunk to the bytes actually read: a 100-byte chunk with 40 bytes left keeps
        // 40.
        c.bytes.resize(size_t(f.gcount()));
        document->push_back(std::move(c));
        // After a short read the loop stops and later chunks are not read, yet the function still
        // returns true.
        if (!f) break;
    }
    return true;
}

}  // namespace rtashost
