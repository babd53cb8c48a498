// Our stand-in for the RTAS plug-in library: plug-in group and effect types,
// processes (with or without the MIDI layer, with the real-time layer),
// controls, chunks, the buffered MIDI node, the host tempo, and views
// registered by class name. Adapters derive from these classes; hosts see the
// bundle only through rtasabi.h.
//
// Every "long" of the library is int32_t.
//
// Threads: ProcessAudio and what the library calls around it run on the audio
// thread ("audio"): no allocation, no locks. Everything else runs on the
// host's other threads ("ui"), among them every control change: the library
// calls ApplyControlValue and ControlValueChanged there, synchronously.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/relaxed.h"
#include "platform/rtas/rtasabi.h"

using OSType = uint32_t;

constexpr OSType FourCC(const char (&s)[5]) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

// Library errors travel as this exception; the entry points turn it into its code.
struct CDAEError {
    int32_t code;
};

struct Rect {
    int16_t top, left, bottom, right;
};

class CEffectGroup;
class CEffectType;
class CEffectProcess;
class CCustomView;

// ---- controls ---------------------------------------------------------------------

// The unit-prefix table a control may use for its display: none, k, M, G, T, P.
enum PrefixEntry { kPrefixNone = 0, kPrefixKilo, kPrefixMega, kPrefixGiga, kPrefixTera, kPrefixPeta };
struct PrefixRange {
    PrefixEntry low, high;
};
constexpr PrefixRange kPrefixNoneToPeta{kPrefixNone, kPrefixPeta};

namespace rtaslib {
// How the library and single-precision plug-ins read a long: the position
// float((float(v) + 2^31) / (2^32 - 1)), 0.0 to 1.0.
float positionOfLong(int32_t value);
// The long nearest a position (clamped to 0..1, NaN as 1).
int32_t longOfPosition(double position);
}  // namespace rtaslib

// One host control. A linear or logarithmic control is continuous: it holds
// any long, its default is the long nearest the default's position, and its
// steps are only the host's increment. A stepped control (on/off, or one made
// discrete) only ever holds the long of a step: the lowest long whose
// single-precision position is not below the step's position, so a plug-in
// that truncates k steps never reads the step below.
class CPluginControl {
public:
    virtual ~CPluginControl() = default;
    CPluginControl(const CPluginControl&) = delete;
    CPluginControl& operator=(const CPluginControl&) = delete;

    OSType GetID() const { return id_; }
    const std::string& GetNames() const { return names_; }
    bool IsAutomatable() const { return automatable_; }
    int32_t GetKind() const { return kind_; }
    int32_t GetNumSteps() const { return steps_; }  // 0: none
    // Whether the control holds only the longs of its steps.
    bool IsStepped() const { return Positions() >= 2; }
    // Makes the steps the control's only values (a choice among them, such as
    // a size or a count): its default and value move to the nearest step.
    // Without steps it stays continuous.
    void SetDiscrete();
    double GetMinimum() const { return min_; }
    double GetMaximum() const { return max_; }
    const char* GetUnit() const { return unit_; }

    int32_t GetValue() const { return value_; }
    int32_t GetDefaultValue() const { return default_; }
    double GetDefaultNumber() const { return defaultNumber_; }

    // A host value made valid for this control: snapped to a step when stepped,
    // unchanged when continuous.
    int32_t Constrain(int32_t value) const;
    // The number and text the control displays for a value.
    double ToNumber(int32_t value) const;
    void GetValueString(int32_t value, char* text, int32_t size) const;
    // The long of step k (0 .. steps - 1).
    int32_t StepValue(int32_t k) const;

protected:
    CPluginControl(int32_t kind, OSType id, const char* names, double min, double max, int32_t steps,
                   double defaultNumber, bool automatable, PrefixRange prefixes, const char* unit);
    const char* onText_ = nullptr;
    const char* offText_ = nullptr;
    int decimals_ = 0;  // digits after the point in the display; -1: three significant digits

private:
    friend class CEffectProcess;
    double NumberAt(double position) const;
    double PositionOf(double number) const;
    // The steps the control's values are restricted to; 0 when continuous.
    int32_t Positions() const;

    int32_t kind_;
    OSType id_;
    std::string names_;
    double min_, max_;
    int32_t steps_;
    bool discrete_ = false;
    double defaultNumber_;
    bool automatable_;
    PrefixRange prefixes_;
    const char* unit_;
    int32_t default_ = INT32_MIN;
    Relaxed<int32_t> value_ = INT32_MIN;  // set on the host's threads, read by renders (the bypass)
    int32_t touches_ = 0;
};

class CPluginControl_OnOff : public CPluginControl {
public:
    // Without texts the control shows "Off" and "On".
    CPluginControl_OnOff(OSType id, const char* names, bool defaultOn, bool automatable,
                         const char* offText = nullptr, const char* onText = nullptr);
};

// A linear control; a step above 0 divides the range into whole intervals,
// the host's increment.
class CPluginControl_Linear : public CPluginControl {
public:
    CPluginControl_Linear(OSType id, const char* names, double min, double max, double step, double defaultValue,
                          bool automatable, PrefixRange prefixes = kPrefixNoneToPeta);

protected:
    CPluginControl_Linear(int32_t kind, const char* unit, OSType id, const char* names, double min, double max,
                          double step, double defaultValue, bool automatable, PrefixRange prefixes);
};

class CPluginControl_LinearGain : public CPluginControl_Linear {
public:
    CPluginControl_LinearGain(OSType id, const char* names, double min, double max, double step, double defaultValue,
                              bool automatable, PrefixRange prefixes = kPrefixNoneToPeta);
};

// A logarithmic control: number = min * (max / min)^position. numSteps above 1
// is the host's increment. The minimum may lie above the maximum.
class CPluginControl_Log : public CPluginControl {
public:
    CPluginControl_Log(OSType id, const char* names, double min, double max, int32_t numSteps, double defaultValue,
                       bool automatable, PrefixRange prefixes = kPrefixNoneToPeta);

protected:
    CPluginControl_Log(int32_t kind, const char* unit, OSType id, const char* names, double min, double max,
                       int32_t numSteps, double defaultValue, bool automatable, PrefixRange prefixes);
};

class CPluginControl_LogFrequency : public CPluginControl_Log {
public:
    CPluginControl_LogFrequency(OSType id, const char* names, double min, double max, int32_t numSteps,
                                double defaultValue, bool automatable, PrefixRange prefixes = kPrefixNoneToPeta);
};

// ---- chunks ------------------------------------------------------------------------

// The 56-byte header in front of every chunk's data. The library fills it;
// fSize is the whole chunk (header and data) and always equals the bytes that
// are really there when a chunk reaches a process.
struct SFicPlugInChunkHeader {
    int32_t fSize;
    int32_t fVersion;
    OSType fManufacturerID;
    OSType fProductID;
    OSType fTypeID;
    OSType fChunkID;
    char fName[32];
};
static_assert(sizeof(SFicPlugInChunkHeader) == 56, "chunk data starts at offset 56");

struct SFicPlugInChunk {
    SFicPlugInChunkHeader header;
    unsigned char fData[1];  // header.fSize - 56 bytes
};
constexpr int32_t kChunkHeaderSize = 56;
constexpr OSType kControlsChunkID = FourCC("elck");

// ---- MIDI and tempo ------------------------------------------------------------------

// One buffered event as the node hands it out: 16 bytes.
struct RTASBufferedMidiEvent {
    int32_t fTimeStamp;  // samples from the start of the block
    int32_t fReserved;
    uint8_t fStatus;
    uint8_t fData1;
    uint8_t fData2;
    uint8_t fPad[5];
};
static_assert(sizeof(RTASBufferedMidiEvent) == 16, "16-byte events");

class CMIDIConnection;

// The buffered MIDI input of a process: it collects the events the host posts
// for the next block and hands them out during that block; the library empties
// it after every block. Fixed capacity, no allocation after construction.
class CEffectMIDIRTASBufferedNode {
public:
    static constexpr int32_t kCapacity = 1024;
    CEffectMIDIRTASBufferedNode(CMIDIConnection* connection, int32_t port, const char* name, int32_t flags);
    virtual ~CEffectMIDIRTASBufferedNode();
    virtual int32_t Close();

    int32_t GetBufferedEventCount() const { return count_; }  // audio
    const RTASBufferedMidiEvent* GetBufferedEvents() const { return events_.get(); }  // audio

private:
    friend class CEffectProcessMIDI;
    friend class CEffectProcessRTAS;
    int32_t Post(const RTASMidiEvent* events, int32_t count);
    void Clear() { count_ = 0; }

    CMIDIConnection* connection_;
    std::string name_;
    std::unique_ptr<RTASBufferedMidiEvent[]> events_;
    int32_t count_ = 0;
    bool open_ = false;
};

// The host's tempo, bound to an open MIDI connection.
class CHostTempoSource {
public:
    explicit CHostTempoSource(CMIDIConnection* connection) : connection_(connection) {}
    // kRTASNoErr and the tempo in beats per minute, or kRTASErrNoHostTempo.
    int32_t GetHostTempo(double* bpm) const;  // audio

private:
    CMIDIConnection* connection_;
};

// ---- views ---------------------------------------------------------------------------

class CView {
public:
    virtual ~CView() = default;
    void SetViewActive(int32_t active) { active_ = active != 0; }
    bool IsViewActive() const { return active_; }
    const Rect& GetBounds() const { return bounds_; }
    size_t NumSubViews() const { return subViews_.size(); }
    CView* SubView(size_t i) const { return subViews_[i].get(); }

protected:
    friend class CEffectProcess;
    Rect bounds_{0, 0, 0, 0};
    bool active_ = false;
    std::vector<std::unique_ptr<CView>> subViews_;
};

class CNoResourceView : public CView {
public:
    void SetViewSize(int16_t width, int16_t height) { bounds_ = {0, 0, height, width}; }
};

struct ClickEvent {
    int16_t h, v;
};

// The base of a plug-in's own view class.
class CCustomView : public CView {
public:
    virtual void Draw(Rect area) { (void)area; }
    virtual void Click(const ClickEvent& event) { (void)event; }
};

using ViewFactory = CCustomView* (*)();

// ---- group and types -------------------------------------------------------------------

using ProcessFactory = CEffectProcess* (*)();

class CEffectType {
public:
    CEffectType(OSType typeID, OSType plugInID, int32_t category);
    virtual ~CEffectType() = default;
    void SetTypeNames(const char* names);
    void SetTypeValue(int32_t value) { typeValue_ = value; }
    void AddTypeGestalt(int32_t selector);
    void SetStemFormats(int32_t input, int32_t output, int32_t extra);  // 0: one channel, 1: two
    void SetProcessFactory(ProcessFactory factory, int32_t flags);
    void SetPageTableName(const char* name);
    // The longest name, at most maxChars characters, length-prefixed.
    void GetTypeName(int32_t maxChars, unsigned char* pascalName) const;

    int32_t NumChannels() const { return outputStem_ == 1 ? 2 : 1; }
    void Describe(RTASTypeInfo* out) const;
    ProcessFactory Factory() const { return factory_; }
    OSType TypeID() const { return typeID_; }
    OSType PlugInID() const { return plugInID_; }
    CEffectGroup* Group() const { return group_; }

private:
    friend class CEffectGroup;
    OSType typeID_, plugInID_;
    int32_t category_;
    int32_t typeValue_ = 0;
    int32_t inputStem_ = 0, outputStem_ = 0, extraStem_ = 0;
    std::vector<int32_t> gestalts_;
    std::string names_, pageTables_;
    ProcessFactory factory_ = nullptr;
    CEffectGroup* group_ = nullptr;
};

class CEffectTypeRTAS : public CEffectType {
public:
    using CEffectType::CEffectType;
};

class CEffectGroup {
public:
    CEffectGroup() = default;
    virtual ~CEffectGroup();
    CEffectGroup(const CEffectGroup&) = delete;
    CEffectGroup& operator=(const CEffectGroup&) = delete;

    // The library's initialisation: creates the effect types.
    virtual void InitializeGroup();
    virtual void CreateEffectTypes() = 0;

    void SetManufacturerInfo(const char* names, OSType id);
    void SetProductInfo(const char* names, int32_t version);
    void AddGroupGestalt(int32_t selector);
    void AddEffectType(CEffectType* type);  // the group owns it from here
    void RegisterViewClass(const char* name, ViewFactory factory);

    // ---- what the host asks ----
    void Describe(RTASGroupInfo* out) const;
    int32_t NumTypes() const { return int32_t(types_.size()); }
    CEffectType* Type(int32_t i) const { return types_[size_t(i)].get(); }
    ViewFactory FindViewClass(const std::string& name) const;

private:
    std::string manufacturer_, product_;
    OSType manufacturerID_ = 0;
    int32_t version_ = 0;
    std::vector<int32_t> gestalts_;
    std::vector<std::unique_ptr<CEffectType>> types_;
    std::vector<std::pair<std::string, ViewFactory>> viewClasses_;
};

// ---- processes ---------------------------------------------------------------------------

// What every process shares: the host connection, channel count and rate.
class CProcess {
public:
    virtual ~CProcess() = default;
    // The library's idle; also pumps nothing here but counts, so a plug-in
    // can keep the host alive during long interactions.
    virtual void DoIdle() { ++idleCount_; }
    void EventPump() { ++idleCount_; }
    int32_t IdleCount() const { return idleCount_; }

    int32_t GetSampleRate() const { return sampleRate_; }  // any
    int32_t GetNumChannels() const { return channels_; }   // any
    void SetClipped(bool clipped) { clipped_ = clipped; }
    bool IsClipped() const { return clipped_; }

    // Makes the bundle's resources current; returns the previous resource file.
    int16_t UseResourceFile();
    void RestoreResourceFile(int16_t previous) { resourceFile_ = previous; }
    int16_t CurrentResourceFile() const { return resourceFile_; }

protected:
    friend struct ::RTASInstance;
    RTASHostContext host_{};
    int32_t sampleRate_ = 44100;
    int32_t channels_ = 1;
    CEffectType* type_ = nullptr;

private:
    int32_t idleCount_ = 0;
    bool clipped_ = false;
    int16_t resourceFile_ = 0;  // 0: the host's; 1: the bundle's
};

// A process with controls, chunks and views.
class CEffectProcess : public virtual CProcess {
public:
    CEffectProcess() = default;
    ~CEffectProcess() override;

    // The library's initialisation of the process: CreateControls, then every
    // control's value through ApplyControlValue, so the plug-in starts as the
    // controls show.
    virtual int32_t Initialize();
    virtual void CreateControls() = 0;

    // ---- controls (ui) ----
    int32_t AddControl(CPluginControl* control);  // owns it; returns its index (from 1)
    void SetMasterBypassControl(int32_t index) { masterBypass_ = index; }
    int32_t GetMasterBypassControl() const { return masterBypass_; }
    int32_t NumControls() const { return int32_t(controls_.size()); }
    CPluginControl* Control(int32_t index) const;  // null outside 1..NumControls
    // Stores the value (snapped to a step), then ApplyControlValue and
    // ControlValueChanged, also for an unchanged value. A bad index is ignored.
    virtual int32_t SetControlValue(int32_t index, int32_t value);
    // Stores a value (snapped as SetControlValue snaps it) that the plug-in
    // already holds, for a control that shows plug-in state changed by other
    // means: no ApplyControlValue, no ControlValueChanged. A bad index is ignored.
    int32_t StoreControlValue(int32_t index, int32_t value);
    virtual int32_t GetControlValue(int32_t index, int32_t* value);
    virtual int32_t GetControlDefaultValue(int32_t index, int32_t* value);
    // Touches nest; the control surface hears of the first touch and the last release.
    virtual int32_t TouchControl(int32_t index);
    virtual int32_t ReleaseControl(int32_t index);
    int32_t TouchDepth(int32_t index) const;
    int32_t SurfaceNotices() const { return surfaceNotices_; }
    bool IsMasterBypassed() const;  // any (audio reads it every block)

    // Called by the library after a control's value was stored.
    virtual void ApplyControlValue(int32_t index) { (void)index; }
    virtual int32_t ControlValueChanged(int32_t index, int32_t value) {
        (void)index;
        (void)value;
        return 0;
    }
    virtual int32_t SetControlHighliteInfo(int32_t index, int16_t on, int16_t colour) {
        (void)index;
        (void)on;
        (void)colour;
        return 0;
    }

    // ---- chunks (ui) ----
    void AddChunk(OSType id, const char* name, int32_t dataSize);
    // The library serves its controls chunk; plug-ins override for their own
    // chunk IDs and hand every other ID here.
    virtual int32_t GetChunkSize(OSType id, int32_t* size);
    virtual int32_t GetChunk(OSType id, SFicPlugInChunk* chunk);
    virtual int32_t SetChunk(OSType id, SFicPlugInChunk* chunk);

    // ---- window (ui) ----
    // The plug-in's view tree for its window; the library owns what it returns.
    virtual CView* CreateView() { return nullptr; }
    // The window's drawing port, or null when the window goes.
    virtual void SetPlugInPort(void* port) { (void)port; }
    // The window's rectangle (top and left 0).
    virtual void GetEditRect(Rect* rect) { *rect = Rect{0, 0, 0, 0}; }
    // The control under a point packed as (h << 16) | v; 0: none.
    virtual int32_t ChooseControl(int32_t point, int32_t* index) {
        (void)point;
        *index = 0;
        return 0;
    }
    // Builds the registered view class a description such as "!Name[('NoID')]"
    // names, as a sub-view of parent covering the given edges; null when no
    // class of that name is registered.
    CView* AddViewFromDescription(CView* parent, const char* description, int16_t left, int16_t top,
                                  int16_t right, int16_t bottom, int32_t flags);

    // ---- host side (library) ----
    int32_t NumChunks() const { return int32_t(chunks_.size()) + 1; }
    bool ChunkInfo(int32_t index, RTASChunkInfo* out) const;
    int32_t HostGetChunk(OSType id, void* buffer, int32_t size);
    int32_t HostSetChunk(OSType id, const void* data, int32_t size);

    // The window as the host drives it (library, ui). The view tree is made
    // by the first open that gets one and lives until DestroyViews, which
    // the library runs before it deletes the process, so no view outlives
    // what it points to.
    int32_t HostOpenWindow(void* port);
    int32_t HostCloseWindow();
    int32_t HostDrawWindow(Rect area);
    int32_t HostClick(int16_t h, int16_t v);
    bool IsWindowOpen() const { return port_ != nullptr; }
    CView* WindowView() const { return window_.get(); }
    void DestroyViews();

private:
    struct ChunkEntry {
        OSType id;
        std::string name;
        int32_t dataSize;
    };
    const ChunkEntry* FindChunk(OSType id) const;
    void FillHeader(OSType id, SFicPlugInChunkHeader* header) const;

    std::vector<std::unique_ptr<CPluginControl>> controls_;
    std::vector<ChunkEntry> chunks_;
    std::unique_ptr<CView> window_;
    void* port_ = nullptr;
    int32_t masterBypass_ = 0;
    int32_t surfaceNotices_ = 0;
};

class CMIDIConnection {
public:
    explicit CMIDIConnection(const RTASHostContext* host) : host_(host) {}
    const RTASHostContext* Host() const { return host_; }

private:
    const RTASHostContext* host_;
};

// The MIDI layer: a MIDI connection, buffered nodes on it.
class CEffectProcessMIDI : public virtual CEffectProcess {
public:
    ~CEffectProcessMIDI() override;
    // 0 on success; fails when the host offers no MIDI.
    int32_t OpenMIDIConnection();
    void CloseMIDIConnection();
    bool IsMIDIConnectionOpen() const { return connection_ != nullptr; }
    CMIDIConnection* GetMIDIConnection() const { return connection_.get(); }
    // Attaches a node to the connection; the host's events reach it from then
    // on. Fails (and the node stays empty) without an open connection.
    int32_t OpenMIDINode(CEffectMIDIRTASBufferedNode* node, uint16_t channelMask, int32_t flags);

    // host side (library)
    int32_t PostMidi(const RTASMidiEvent* events, int32_t count);
    void ClearMidi();

private:
    std::unique_ptr<CMIDIConnection> connection_;
    CEffectMIDIRTASBufferedNode* node_ = nullptr;  // the plug-in owns it
};

// The real-time layer: render, meters, delay.
class CEffectProcessRTAS : public virtual CEffectProcess {
public:
    virtual void ProcessAudio(float** inputs, float** outputs, int32_t frames) = 0;  // audio
    // Fills one level per channel (INT32_MAX full scale) and clip flags;
    // returns the channel count. The library's default reports silence.
    virtual int32_t GetMeters(int32_t* meters, char* clips);
    virtual int32_t GetDelaySamples(int32_t* delay) {  // default: no delay
        *delay = 0;
        return 0;
    }
};

// ---- entry -----------------------------------------------------------------------------------

namespace rtaslib {
using GroupFactory = CEffectGroup* (*)();
// The work of a bundle's NewMachOPlugIn: builds the group, runs
// InitializeGroup; 0, kRTASErrNoGroup, a library error's code, or kRTASErrUnknown.
int32_t newMachOPlugIn(GroupFactory factory, const RTASDispatch** dispatch, RTASGroup** group);
void closeMachOPlugIn(RTASGroup* group);
}  // namespace rtaslib
