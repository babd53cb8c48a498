// The binary interface between an RTAS host and a bundle built on our plug-in
// library. Plain C types only: the host (host/rtashost) includes this header
// and nothing else of the library, so it drives a bundle exactly as an outside
// host would, through the two exported entry points and the dispatch table.
//
// Every "long" of this interface is int32_t. Control values span the whole
// int32_t range: INT32_MIN is position 0, INT32_MAX position 1.
//
// Threads: render and postMidi come from the host's audio thread (render
// never allocates or locks); everything else from its other threads.
#pragma once

#include <cstdint>

extern "C" {

typedef struct RTASGroup RTASGroup;        // one per NewMachOPlugIn call
typedef struct RTASInstance RTASInstance;  // one per instantiated effect type

// Result codes.
enum {
    kRTASNoErr = 0,
    kRTASErrNoGroup = -7003,        // the bundle's group factory gave nothing
    kRTASErrUnknown = -7401,        // an exception other than a library error
    kRTASErrBadIndex = -7402,       // no control, type or chunk at that index
    kRTASErrBadChunk = -7403,       // a chunk that is short, garbled or of another size
    kRTASErrBadArgument = -7404,    // null pointer, bad stem format, bad size
    kRTASErrMidiFull = -7405,       // more events than the MIDI buffer holds
    kRTASErrNoMidi = -7406,         // no MIDI connection or node
    kRTASErrNotTouched = -7407,     // release without a touch
    kRTASErrNoView = -7408,         // the plug-in gives no view for its window
    kRTASErrNoHostTempo = -9145     // the host gives no tempo
};

enum { kRTASNameSize = 256, kRTASChunkNameSize = 32, kRTASMaxGestalts = 16, kRTASMaxChannels = 48 };

// What the host offers one instance.
typedef struct RTASHostContext {
    void* host;
    int32_t sampleRate;
    int32_t midiAvailable;  // 0: the instance's MIDI connection fails to open
    // Host tempo in beats per minute: kRTASNoErr, or kRTASErrNoHostTempo.
    // Null: no tempo at all.
    int32_t (*getTempo)(void* host, double* bpm);
    // The instance's delay changed to `delay` samples (as delaySamples now
    // answers). Called only from the host's calls on its other threads, never
    // from render or postMidi. Null: the host does not listen.
    void (*delayChanged)(void* host, int32_t delay);
} RTASHostContext;

typedef struct RTASGroupInfo {
    uint32_t manufacturerID;
    int32_t version;
    int32_t numTypes;
    int32_t numGestalts;
    int32_t gestalts[kRTASMaxGestalts];
    char manufacturerNames[kRTASNameSize];
    char productNames[kRTASNameSize];
    char viewClasses[kRTASNameSize];  // registered view class names, "\n"-separated
} RTASGroupInfo;

typedef struct RTASTypeInfo {
    uint32_t typeID;
    uint32_t plugInID;
    int32_t category;
    int32_t typeValue;
    int32_t inputStem, outputStem, extraStem;  // stem format 0: one channel, 1: two
    int32_t numChannels;
    int32_t numGestalts;
    int32_t gestalts[kRTASMaxGestalts];
    char names[kRTASNameSize];
    char pageTables[kRTASNameSize];
} RTASTypeInfo;

enum { kRTASOnOff = 0, kRTASLinear = 1, kRTASLog = 2, kRTASLinearGain = 3, kRTASLogFrequency = 4 };

typedef struct RTASControlInfo {
    uint32_t id;
    int32_t kind;        // kRTASOnOff .. kRTASLogFrequency
    int32_t automatable;
    int32_t numSteps;    // steps of the range: the host's increment; 0: none
    int32_t stepped;     // 1: holds only the longs of its steps (on/off, discrete); 0: any long
    double minimum, maximum;   // as declared (a minimum may lie above the maximum)
    double defaultNumber;      // the declared default, clamped into the range
    int32_t defaultValue;      // the long of the default position
    char names[kRTASNameSize]; // "\n"-separated, longest first
    char unit[16];
} RTASControlInfo;

// One MIDI message the host posts for the next rendered block.
typedef struct RTASMidiEvent {
    int32_t time;  // sample offset within the block
    uint8_t status, data1, data2;
} RTASMidiEvent;

typedef struct RTASChunkInfo {
    uint32_t id;
    int32_t size;  // bytes including the 56-byte header
    char name[kRTASChunkNameSize];
} RTASChunkInfo;

// A rectangle of the plug-in window, edges in pixels.
typedef struct RTASRect {
    int16_t top, left, bottom, right;
} RTASRect;

// The host's plug-in window as the plug-in sees it: a picture it draws into
// and the pointer it polls while it tracks a click. The host owns both and
// keeps them valid from openWindow to closeWindow.
typedef struct RTASWindowPort {
    void* host;
    int32_t width, height;
    // width * height pixels, row after row: premultiplied ARGB, one native
    // 32-bit word each (alpha in the top byte). The plug-in writes them.
    uint32_t* pixels;
    // The pointer now: buttons and modifiers as a bit set (1 left button,
    // 8 Shift, 16 Control, 32 Alt, 64 Apple; 0: released) and the position
    // in window pixels. The plug-in polls both until the left button is up.
    int32_t (*mouseButtons)(void* host);
    void (*mouseLocation)(void* host, int32_t* h, int32_t* v);
} RTASWindowPort;

typedef struct RTASDispatch {
    int32_t abiVersion;  // kRTASAbiVersion
    int32_t (*groupInfo)(RTASGroup*, RTASGroupInfo* out);
    int32_t (*typeInfo)(RTASGroup*, int32_t typeIndex, RTASTypeInfo* out);
    // Creates and initialises an instance of a type; null with *result set on failure.
    RTASInstance* (*instantiate)(RTASGroup*, int32_t typeIndex, const RTASHostContext* context,
                                 int32_t* result);
    void (*destroy)(RTASInstance*);

    int32_t (*numChannels)(RTASInstance*);
    int32_t (*setSampleRate)(RTASInstance*, int32_t rate);

    // Controls, indexed from 1 in the order the plug-in added them.
    int32_t (*numControls)(RTASInstance*);
    int32_t (*masterBypassIndex)(RTASInstance*);  // 0: none
    int32_t (*controlInfo)(RTASInstance*, int32_t index, RTASControlInfo* out);
    int32_t (*getControl)(RTASInstance*, int32_t index, int32_t* value);
    int32_t (*setControl)(RTASInstance*, int32_t index, int32_t value);
    int32_t (*getControlDefault)(RTASInstance*, int32_t index, int32_t* value);
    // The number and text a value displays (the text within size bytes).
    int32_t (*controlNumber)(RTASInstance*, int32_t index, int32_t value, double* number);
    int32_t (*controlText)(RTASInstance*, int32_t index, int32_t value, char* text, int32_t size);
    int32_t (*touchControl)(RTASInstance*, int32_t index);
    int32_t (*releaseControl)(RTASInstance*, int32_t index);
    int32_t (*touchDepth)(RTASInstance*, int32_t index);
    // Control-surface notices so far: first touches and last releases.
    int32_t (*surfaceNotices)(RTASInstance*);

    // Audio and MIDI (audio thread).
    int32_t (*postMidi)(RTASInstance*, const RTASMidiEvent* events, int32_t count);
    int32_t (*render)(RTASInstance*, float* const* inputs, float* const* outputs, int32_t frames);

    int32_t (*getMeters)(RTASInstance*, int32_t* meters, char* clips, int32_t capacity);
    int32_t (*clipIndicator)(RTASInstance*);
    int32_t (*delaySamples)(RTASInstance*, int32_t* delay);

    // Chunks: every chunk the instance offers, the controls chunk first.
    int32_t (*numChunks)(RTASInstance*);
    int32_t (*chunkInfo)(RTASInstance*, int32_t index, RTASChunkInfo* out);
    int32_t (*getChunk)(RTASInstance*, uint32_t id, void* buffer, int32_t size);
    int32_t (*setChunk)(RTASInstance*, uint32_t id, const void* data, int32_t size);

    // The plug-in window (ui thread). getEditRect gives the window's size
    // (top and left 0). openWindow builds the plug-in's view on first use and
    // attaches the port (kRTASErrNoView: the plug-in has no window); the view
    // draws into the port until closeWindow detaches it. idle lets the
    // plug-in refresh; drawWindow redraws an area; click hands a press at a
    // point to the view, which polls the port's pointer until release.
    int32_t (*getEditRect)(RTASInstance*, RTASRect* out);
    int32_t (*openWindow)(RTASInstance*, RTASWindowPort* port);
    int32_t (*closeWindow)(RTASInstance*);
    int32_t (*idle)(RTASInstance*);
    int32_t (*drawWindow)(RTASInstance*, const RTASRect* area);
    int32_t (*click)(RTASInstance*, int16_t h, int16_t v);
    int32_t (*setHighlight)(RTASInstance*, int32_t index, int16_t on, int16_t colour);
    int32_t (*chooseControl)(RTASInstance*, int16_t h, int16_t v, int32_t* index);
} RTASDispatch;

enum { kRTASAbiVersion = 2 };

// The two entry points every RTAS bundle exports.
typedef int32_t (*NewMachOPlugInProc)(const RTASDispatch** dispatch, RTASGroup** group);
typedef void (*CloseMachOPlugInProc)(RTASGroup* group);

}  // extern "C"
