// Groups, effect types, processes, chunks, MIDI and views of the library.
#include <algorithm>
#include <cstring>

#include "platform/rtas/rtas.h"

namespace {

// Copies at most size - 1 bytes and always writes a terminator, so size must be at least 1. For
// example, a 40-character name copied into a 32-byte field keeps its first 31 characters and a
// zero.
void copyText(char* dst, size_t size, const std::string& src) {
    const size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// Turns a null pointer into a bad-argument library error, so the setters never build a std::string
// from null.
const char* requireText(const char* text) {
    if (!text) throw CDAEError{kRTASErrBadArgument};
    return text;
}

}  // namespace

// ---- effect types and group -------------------------------------------------------------

CEffectType::CEffectType(OSType typeID, OSType plugInID, int32_t category)
    : typeID_(typeID), plugInID_(plugInID), category_(category) {}

void CEffectType::SetTypeNames(const char* names) { names_ = requireText(names); }

void CEffectType::AddTypeGestalt(int32_t selector) {
    // The list is capped at kRTASMaxGestalts because Describe copies all of it into the fixed
    // gestalts array of RTASTypeInfo.
    if (gestalts_.size() >= kRTASMaxGestalts) throw CDAEError{kRTASErrBadArgument};
    gestalts_.push_back(selector);
}

void CEffectType::SetStemFormats(int32_t input, int32_t output, int32_t extra) {
    // All three formats are checked before any is stored, so a rejected call leaves the type
    // unchanged.
    auto valid = [](int32_t s) { return s == 0 || s == 1; };
    if (!valid(input) || !valid(output) || !valid(extra)) throw CDAEError{kRTASErrBadArgument};
    inputStem_ = input;
    outputStem_ = output;
    extraStem_ = extra;
}

void CEffectType::SetProcessFactory(ProcessFactory factory, int32_t flags) {
    (void)flags;
    // A type must carry a factory, because AddEffectType refuses a type that has none.
    if (!factory) throw CDAEError{kRTASErrBadArgument};
    factory_ = factory;
}

void CEffectType::SetPageTableName(const char* name) { pageTables_ = requireText(name); }

void CEffectType::GetTypeName(int32_t maxChars, unsigned char* pascalName) const {
    // Names are separated by newlines, and only the text before the first newline is used: "Reverb
    // Long\nRev" yields "Reverb Long".
    const std::string first = names_.substr(0, names_.find('\n'));
    // The length is clamped to maxChars (a negative value counts as 0) and to 255, the most a
    // one-byte length prefix holds. No terminator is written. For example, maxChars 4 with
    // "Reverb" writes 4, then "Reve".
    const size_t n = std::min<size_t>({first.size(), size_t(std::max(maxChars, 0)), 255});
    pascalName[0] = static_cast<unsigned char>(n);
    std::memcpy(pascalName + 1, first.data(), n);
}

// The struct is reset first, so gestalt slots past numGestalts and text bytes past each terminator
// read as 0.
void CEffectType::Describe(RTASTypeInfo* out) const {
    *out = RTASTypeInfo{};
    out->typeID = typeID_;
    out->plugInID = plugInID_;
    out->category = category_;
    out->typeValue = typeValue_;
    out->inputStem = inputStem_;
    out->outputStem = outputStem_;
    out->extraStem = extraStem_;
    // The channel count follows the output stem alone: stem 1 gives 2 channels, stem 0 gives 1.
    out->numChannels = NumChannels();
    out->numGestalts = int32_t(gestalts_.size());
    std::copy(gestalts_.begin(), gestalts_.end(), out->gestalts);
    copyText(out->names, sizeof(out->names), names_);
    copyText(out->pageTables, sizeof(out->pageTables), pageTables_);
}

CEffectGroup::~CEffectGroup() = default;

void CEffectGroup::InitializeGroup() { CreateEffectTypes(); }

void CEffectGroup::SetManufacturerInfo(const char* names, OSType id) {
    manufacturer_ = requireText(names);
    manufacturerID_ = id;
}

void CEffectGroup::SetProductInfo(const char* names, int32_t version) {
    product_ = requireText(names);
    version_ = version;
}

void CEffectGroup::AddGroupGestalt(int32_t selector) {
    if (gestalts_.size() >= kRTASMaxGestalts) throw CDAEError{kRTASErrBadArgument};
    gestalts_.push_back(selector);
}

void CEffectGroup::AddEffectType(CEffectType* type) {
    // The type is wrapped before it is checked, so a rejected type is deleted rather than left to
    // the caller; ownership passes even when this throws.
    std::unique_ptr<CEffectType> owned(type);
    if (!type || !type->factory_) throw CDAEError{kRTASErrBadArgument};
    // This back link is how a process reaches its group through its type, for view classes and for
    // the manufacturer ID in chunk headers.
    type->group_ = this;
    types_.push_back(std::move(owned));
}

void CEffectGroup::RegisterViewClass(const char* name, ViewFactory factory) {
    if (!factory) throw CDAEError{kRTASErrBadArgument};
    // Duplicate names are not refused. FindViewClass returns the first class registered under a
    // name.
    viewClasses_.emplace_back(requireText(name), factory);
}

// A linear search that returns the first match, or null when no class has that name.
ViewFactory CEffectGroup::FindViewClass(const std::string& name) const {
    for (const auto& [n, f] : viewClasses_)
        if (n == name) return f;
    return nullptr;
}

void CEffectGroup::Describe(RTASGroupInfo* out) const {
    *out = RTASGroupInfo{};
    out->manufacturerID = manufacturerID_;
    out->version = version_;
    out->numTypes = NumTypes();
    out->numGestalts = int32_t(gestalts_.size());
    std::copy(gestalts_.begin(), gestalts_.end(), out->gestalts);
    copyText(out->manufacturerNames, sizeof(out->manufacturerNames), manufacturer_);
    copyText(out->productNames, sizeof(out->productNames), product_);
    std::string classes;
    // The class names are joined with newlines, with no trailing one: "Meter" and "Scope" give
    // "Meter\nScope". copyText cuts the list if viewClasses is too small.
    for (const auto& entry : viewClasses_) classes += (classes.empty() ? "" : "\n") + entry.first;
    copyText(out->viewClasses, sizeof(out->viewClasses), classes);
}

// ---- process ------------------------------------------------------------------------------

int16_t CProcess::UseResourceFile() {
    // Returning the previous file lets the caller undo this with RestoreResourceFile. Nested pairs
    // work, since each restore puts back the value its own call saw.
    const int16_t previous = resourceFile_;
    resourceFile_ = 1;
    return previous;
}

CEffectProcess::~CEffectProcess() = default;

int32_t CEffectProcess::Initialize() {
    CreateControls();
    // Controls are numbered from 1. Each one gets exactly one ApplyControlValue with the value it
    // was constructed with, before the host changes anything.
    for (int32_t i = 1; i <= NumControls(); ++i) ApplyControlValue(i);
    return 0;
}

int32_t CEffectProcess::AddControl(CPluginControl* control) {
    std::unique_ptr<CPluginControl> owned(control);
    if (!control) throw CDAEError{kRTASErrBadArgument};
    for (const auto& c : controls_)
        if (c->GetID() == control->GetID()) throw CDAEError{kRTASErrBadArgument};  // the controls chunk keys by ID
    // The new size is the 1-based index of the control just added, so the first control returns 1.
    controls_.push_back(std::move(owned));
    return NumControls();
}

CPluginControl* CEffectProcess::Control(int32_t index) const {
    // The index is 1-based. Index 0 and anything past the count give null, which is why a
    // master-bypass index of 0 means no bypass control.
    return index >= 1 && index <= NumControls() ? controls_[size_t(index - 1)].get() : nullptr;
}

int32_t CEffectProcess::SetControlValue(int32_t index, int32_t value) {
    CPluginControl* c = Control(index);
    if (!c) return kRTASErrBadIndex;
    // The value is stored before the callbacks, so ApplyControlValue reads the new one. Both
    // callbacks run even when the value did not change.
    c->value_ = c->Constrain(value);
    ApplyControlValue(index);
    ControlValueChanged(index, c->value_);
    return 0;
}

// Identical to SetControlValue except that neither callback runs.
int32_t CEffectProcess::StoreControlValue(int32_t index, int32_t value) {
    CPluginControl* c = Control(index);
    if (!c) return kRTASErrBadIndex;
    c->value_ = c->Constrain(value);
    return 0;
}

int32_t CEffectProcess::GetControlValue(int32_t index, int32_t* value) {
    const CPluginControl* c = Control(index);
    // A null out-pointer is reported as a bad index as well.
    if (!c || !value) return kRTASErrBadIndex;
    *value = c->value_;
    return 0;
}

int32_t CEffectProcess::GetControlDefaultValue(int32_t index, int32_t* value) {
    const CPluginControl* c = Control(index);
    if (!c || !value) return kRTASErrBadIndex;
    *value = c->default_;
    return 0;
}

int32_t CEffectProcess::TouchControl(int32_t index) {
    CPluginControl* c = Control(index);
    if (!c) return kRTASErrBadIndex;
    // The post-increment compares the old depth, so only the step from 0 to 1 counts a notice.
    // Touching twice and releasing twice gives 2 notices, not 4.
    if (c->touches_++ == 0) ++surfaceNotices_;
    return 0;
}

int32_t CEffectProcess::ReleaseControl(int32_t index) {
    CPluginControl* c = Control(index);
    if (!c) return kRTASErrBadIndex;
    // A release without a matching touch is refused, and the depth stays at 0.
    if (c->touches_ == 0) return kRTASErrNotTouched;
    if (--c->touches_ == 0) ++surfaceNotices_;
    return 0;
}

int32_t CEffectProcess::TouchDepth(int32_t index) const {
    const CPluginControl* c = Control(index);
    return c ? c->touches_ : 0;
}

// Bypassed when the control's long is 0 or above, which under the position mapping is the upper
// half of its range. It is false when no bypass index is set, since Control(0) is null.
bool CEffectProcess::IsMasterBypassed() const {
    const CPluginControl* c = Control(masterBypass_);
    return c && c->value_ >= 0;
}

// ---- chunks ---------------------------------------------------------------------------------
// The controls chunk: a count, then (control ID, value) pairs in control order.

namespace {
// One 8-byte entry, copied as raw memory, so the chunk holds IDs and values in the machine's own
// byte order.
struct ControlEntry {
    uint32_t id;
    int32_t value;
};
// The cap on a whole chunk, header included: 1 << 24 = 16777216 bytes.
constexpr int32_t kMaxChunkSize = 1 << 24;
}  // namespace

void CEffectProcess::AddChunk(OSType id, const char* name, int32_t dataSize) {
    // Rejects the library's own controls ID, an ID already added, and sizes whose header plus data
    // exceeds the cap. The largest data size accepted is 16777216 - 56 = 16777160.
    if (id == kControlsChunkID || FindChunk(id) || dataSize < 0 || dataSize > kMaxChunkSize - kChunkHeaderSize)
        throw CDAEError{kRTASErrBadArgument};
    chunks_.push_back({id, requireText(name), dataSize});
}

const CEffectProcess::ChunkEntry* CEffectProcess::FindChunk(OSType id) const {
    for (const auto& c : chunks_)
        if (c.id == id) return &c;
    return nullptr;
}

bool CEffectProcess::ChunkInfo(int32_t index, RTASChunkInfo* out) const {
    if (index < 0 || index >= NumChunks() || !out) return false;
    *out = RTASChunkInfo{};
    // Index 0 is always the library's controls chunk. Chunks added with AddChunk follow from index
    // 1, in the order they were added.
    if (index == 0) {
        out->id = kControlsChunkID;
        copyText(out->name, sizeof(out->name), "Control Settings");
    } else {
        const ChunkEntry& c = chunks_[size_t(index - 1)];
        out->id = c.id;
        copyText(out->name, sizeof(out->name), c.name);
    }
    int32_t size = 0;
    // GetChunkSize is virtual and non-const, so const is cast away to reach a plug-in's override.
    // Its result code is ignored, and a failed lookup leaves size at 0.
    const_cast<CEffectProcess*>(this)->GetChunkSize(out->id, &size);
    out->size = size;
    return true;
}

int32_t CEffectProcess::GetChunkSize(OSType id, int32_t* size) {
    // The controls chunk is the header, a 4-byte count, then 8 bytes per control. Three controls
    // give 56 + 4 + 24 = 84.
    if (id == kControlsChunkID) {
        *size = kChunkHeaderSize + 4 + NumControls() * int32_t(sizeof(ControlEntry));
        return 0;
    }
    // An added chunk reports the header plus the data size declared in AddChunk.
    if (const ChunkEntry* c = FindChunk(id)) {
        *size = kChunkHeaderSize + c->dataSize;
        return 0;
    }
    return kRTASErrBadIndex;
}

int32_t CEffectProcess::GetChunk(OSType id, SFicPlugInChunk* chunk) {
    // Only the controls chunk is served here. Every other ID, including one added with AddChunk,
    // fails unless a plug-in override handles it.
    if (id != kControlsChunkID) return kRTASErrBadIndex;
    int32_t size = 0;
    GetChunkSize(id, &size);
    chunk->header.fSize = size;
    const int32_t count = NumControls();
    // The count goes first, then entry i at byte offset 4 + 8 * i, in control order.
    std::memcpy(chunk->fData, &count, 4);
    for (int32_t i = 0; i < count; ++i) {
        const ControlEntry e{controls_[size_t(i)]->GetID(), controls_[size_t(i)]->value_};
        std::memcpy(chunk->fData + 4 + size_t(i) * sizeof(e), &e, sizeof(e));
    }
    return 0;
}

int32_t CEffectProcess::SetChunk(OSType id, SFicPlugInChunk* chunk) {
    if (id != kControlsChunkID) return kRTASErrBadIndex;
    // This trusts fSize as the whole chunk size; HostSetChunk has already matched it against the
    // bytes actually given.
    const int32_t dataSize = chunk->header.fSize - kChunkHeaderSize;
    int32_t count = 0;
    if (dataSize < 4) return kRTASErrBadChunk;
    std::memcpy(&count, chunk->fData, 4);
    // The count is limited to 4096, which keeps count * 8 well inside int32_t, and the data must
    // match it exactly: a count of 2 needs exactly 20 data bytes.
    if (count < 0 || count > 4096 || dataSize != 4 + count * int32_t(sizeof(ControlEntry))) return kRTASErrBadChunk;
    // Controls the document does not know keep their values; entries for
    // controls this version does not have are skipped.
    for (int32_t i = 0; i < count; ++i) {
        ControlEntry e;
        // Entries are copied into a local because their offset in the data need not be aligned for
        // the struct.
        std::memcpy(&e, chunk->fData + 4 + size_t(i) * sizeof(e), sizeof(e));
        // Entries are matched by ID, not by position, so reordered controls still get their own
        // values. Each match goes through SetControlValue, so the value is snapped and the plug-in
        // hears of it.
        for (int32_t k = 1; k <= NumControls(); ++k)
            if (Control(k)->GetID() == e.id) SetControlValue(k, e.value);
    }
    return 0;
}

// fSize is left alone here, and fields are skipped when there is no type or group; HostGetChunk's
// zeroed buffer leaves those at 0.
void CEffectProcess::FillHeader(OSType id, SFicPlugInChunkHeader* header) const {
    header->fVersion = 1;
    header->fChunkID = id;
    if (type_) {
        header->fProductID = type_->PlugInID();
        header->fTypeID = type_->TypeID();
        RTASGroupInfo info;
        if (type_->Group()) {
            type_->Group()->Describe(&info);
            header->fManufacturerID = info.manufacturerID;
        }
    }
    RTASChunkInfo ci{};
    // Scans every chunk index for the one with this ID and copies its name, which ChunkInfo has
    // already terminated.
    for (int32_t i = 0; i < NumChunks(); ++i)
        if (ChunkInfo(i, &ci) && ci.id == id) std::memcpy(header->fName, ci.name, sizeof(header->fName));
}

int32_t CEffectProcess::HostGetChunk(OSType id, void* buffer, int32_t size) {
    int32_t needed = 0;
    // The size comes from a possibly overridden GetChunkSize, so it must at least cover the
    // header.
    if (GetChunkSize(id, &needed) != 0 || needed < kChunkHeaderSize) return kRTASErrBadIndex;
    // The caller's buffer must be exactly the chunk's size; nothing is written for any other size.
    if (!buffer || size != needed) return kRTASErrBadArgument;
    // The scratch buffer starts zeroed, so fields nobody writes come out as 0, and the caller's
    // buffer is touched only on success.
    std::vector<unsigned char> work(size_t(needed), 0);
    auto* chunk = reinterpret_cast<SFicPlugInChunk*>(work.data());
    const int32_t result = GetChunk(id, chunk);
    if (result != 0) return result;
    FillHeader(id, &chunk->header);
    // fSize is written last, so the header reports GetChunkSize's figure whatever GetChunk wrote.
    chunk->header.fSize = needed;
    std::memcpy(buffer, work.data(), size_t(needed));
    return 0;
}

int32_t CEffectProcess::HostSetChunk(OSType id, const void* data, int32_t size) {
    int32_t expected = 0;
    // An unknown ID is refused before any data is read.
    if (GetChunkSize(id, &expected) != 0) return kRTASErrBadIndex;
    if (!data || size < kChunkHeaderSize || size > kMaxChunkSize) return kRTASErrBadChunk;
    SFicPlugInChunkHeader header;
    // The header is copied out because the caller's data may not be aligned for the struct.
    std::memcpy(&header, data, sizeof(header));
    // The header must describe exactly the bytes given, and the right chunk.
    if (header.fSize != size || header.fChunkID != id) return kRTASErrBadChunk;
    // A private copy with room for the terminator a plug-in may want to add.
    std::vector<unsigned char> work(size_t(size) + 1, 0);
    // SetChunk receives a mutable copy, so the caller's bytes are never changed.
    std::memcpy(work.data(), data, size_t(size));
    return SetChunk(id, reinterpret_cast<SFicPlugInChunk*>(work.data()));
}

// ---- views --------------------------------------------------------------------------------------

CView* CEffectProcess::AddViewFromDescription(CView* parent, const char* description, int16_t left, int16_t top,
                                              int16_t right, int16_t bottom, int32_t flags) {
    (void)flags;
    // The description must start with '!', and the process needs a type that belongs to a group,
    // because that is where view classes are registered.
    if (!parent || !description || description[0] != '!' || !type_ || !type_->Group()) return nullptr;
    std::string name(description + 1);
    // The name runs from after the '!' to the first '['. "!Meter[('NoID')]" gives "Meter"; without
    // a '[' the whole rest is the name.
    name = name.substr(0, name.find('['));
    const ViewFactory factory = type_->Group()->FindViewClass(name);
    if (!factory) return nullptr;
    std::unique_ptr<CView> view(factory());
    if (!view) return nullptr;
    // Rect is ordered top, left, bottom, right, while the arguments come as left, top, right,
    // bottom, so they are reordered here.
    view->bounds_ = {top, left, bottom, right};
    // The parent owns the new view. The returned pointer stays valid while the parent keeps it.
    parent->subViews_.push_back(std::move(view));
    return parent->subViews_.back().get();
}

// ---- MIDI -----------------------------------------------------------------------------------------

CEffectMIDIRTASBufferedNode::CEffectMIDIRTASBufferedNode(CMIDIConnection* connection, int32_t port, const char* name,
                                                         int32_t flags)
    : connection_(connection), name_(name ? name : ""), events_(new RTASBufferedMidiEvent[kCapacity]()) {
    (void)port;
    (void)flags;
}

CEffectMIDIRTASBufferedNode::~CEffectMIDIRTASBufferedNode() = default;

// A closed node drops what it buffered and refuses Post until OpenMIDINode opens it again.
int32_t CEffectMIDIRTASBufferedNode::Close() {
    open_ = false;
    count_ = 0;
    return 0;
}

int32_t CEffectMIDIRTASBufferedNode::Post(const RTASMidiEvent* events, int32_t count) {
    if (!open_) return kRTASErrNoMidi;
    // The events pointer may be null only when count is 0.
    if (count < 0 || (count > 0 && !events)) return kRTASErrBadArgument;
    // Capacity is checked before anything is copied, so a batch goes in whole or not at all.
    // Writing it as kCapacity - count_ avoids overflow. With 1000 events buffered, 24 more fit and
    // 25 fail.
    if (count > kCapacity - count_) return kRTASErrMidiFull;
    for (int32_t i = 0; i < count; ++i) {
        RTASBufferedMidiEvent& e = events_[size_t(count_++)];
        // Each slot is reset so that the reserved and padding bytes read as 0.
        e = RTASBufferedMidiEvent{};
        e.fTimeStamp = events[i].time;
        e.fStatus = events[i].status;
        e.fData1 = events[i].data1;
        e.fData2 = events[i].data2;
    }
    return 0;
}

int32_t CHostTempoSource::GetHostTempo(double* bpm) const {
    // Needs a connection, a host and its getTempo callback. Any nonzero result from the host
    // becomes kRTASErrNoHostTempo.
    const RTASHostContext* host = connection_ ? connection_->Host() : nullptr;
    if (!bpm || !host || !host->getTempo) return kRTASErrNoHostTempo;
    return host->getTempo(host->host, bpm) == 0 ? 0 : kRTASErrNoHostTempo;
}

CEffectProcessMIDI::~CEffectProcessMIDI() = default;

int32_t CEffectProcessMIDI::OpenMIDIConnection() {
    // A second open keeps the existing connection and succeeds.
    if (connection_) return 0;
    if (!host_.midiAvailable) return kRTASErrNoMidi;
    // The connection points at this process's host_, so it stays valid as long as the process
    // does.
    connection_ = std::make_unique<CMIDIConnection>(&host_);
    return 0;
}

void CEffectProcessMIDI::CloseMIDIConnection() {
    // Forgetting the node first makes PostMidi and ClearMidi report no MIDI. The plug-in still
    // owns the node, and it is not closed here.
    node_ = nullptr;
    connection_.reset();
}

int32_t CEffectProcessMIDI::OpenMIDINode(CEffectMIDIRTASBufferedNode* node, uint16_t channelMask, int32_t flags) {
    (void)channelMask;
    (void)flags;
    // The node must have been built on this process's current connection; a node built on an
    // earlier connection is refused.
    if (!node || !connection_ || node->connection_ != connection_.get()) return kRTASErrNoMidi;
    node->open_ = true;
    // Only one node receives events, so opening another node replaces this one.
    node_ = node;
    return 0;
}

int32_t CEffectProcessMIDI::PostMidi(const RTASMidiEvent* events, int32_t count) {
    return node_ ? node_->Post(events, count) : kRTASErrNoMidi;
}

void CEffectProcessMIDI::ClearMidi() {
    if (node_) node_->Clear();
}

int32_t CEffectProcessRTAS::GetMeters(int32_t* meters, char* clips) {
    // The count is capped at kRTASMaxChannels, so arrays of that length are enough. Every reported
    // channel reads as silent and unclipped.
    const int32_t n = std::min(GetNumChannels(), int32_t(kRTASMaxChannels));
    for (int32_t i = 0; i < n; ++i) {
        meters[i] = 0;
        clips[i] = 0;
    }
    return n;
}
