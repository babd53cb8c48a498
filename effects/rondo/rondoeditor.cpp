/*
 * Implements the loop effect's editor on top of LayoutEditor, together with the rondoui helpers
 * that both of the effect's editors share. The constructor hands a fixed layout to LayoutEditor,
 * and open then draws the current layer's waveform. On each timer tick, refresh copies into their
 * widgets the values the effect moves by itself and relays beat, record and capture state.
 * showChange mirrors host edits, while valueChanged sends user edits back through
 * setParameterAutomated. The rondoui functions receive the effect and widgets as arguments and add
 * indexBase() to plug-in parameter numbers, so the same code addresses either build's parameter
 * layout.
 */
#include "effects/rondo/rondoeditor.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/vst/fileselect.h"

namespace rondofx {

namespace {

// Size of both path buffers handed to the dialog and of the return-path limit it is told; the
// terminator written after the dialog relies on it matching the length of chosen.
constexpr int kPathSize = 1024;

// The kinds of file the dialog offers: name, Mac type, DOS, Unix and MIME types.
const VstFileType kSoundFileTypes[] = {
    {"AIFF", "AIFF", "aif", "aif", "audio/x-aiff", ""},
    {"AIFF", "AIFF", "aiff", "aiff", "audio/x-aiff", ""},
    {"AIFF-C", "AIFC", "aifc", "aifc", "audio/x-aiff", ""},
    {"WAVE", "WAVE", "wav", "wav", "audio/x-wav", ""},
    {"Sun au", "ULAW", "au", "au", "audio/basic", ""},
    {"Sound Designer II", "Sd2f", "sd2", "sd2", "", ""},
};

// Transport tags are consecutive, one per layer: kTransport1 up to kTransport1 + kLayers - 1.
bool isTransport(long tag) { return tag >= rondo::kTransport1 && tag < rondo::kTransport1 + rondo::kLayers; }

}  // namespace

int32_t openLayerSoundFile(rondo& effect) {
    char initialPath[kPathSize] = "~/Music/";
    char chosen[kPathSize] = {};
    VstFileType types[std::size(kSoundFileTypes)];
    std::copy(std::begin(kSoundFileTypes), std::end(kSoundFileTypes), types);
    VstFileSelect request{};
    request.command = kVstFileLoad;
    request.type = kVstFileType;
    std::strcpy(request.title, "Open Soundfile");
    request.nbFileTypes = VstInt32(std::size(types));
    request.fileTypes = types;
    request.initialPath = initialPath;
    request.returnPath = chosen;
    request.sizeReturnPath = kPathSize;
    request.future[0] = 1;
    CFileSelector selector(nullptr);
    // A dialog that reports failure gives -1 and leaves the effect's layer untouched.
    if (!selector.run(&request)) return -1;
    // Whatever the dialog wrote, the path ends inside the buffer.
    chosen[kPathSize - 1] = '\0';
    return effect.loadFile(chosen);
}

namespace {

// The entries and their count both come from one array, so adding a widget to kEditorLayout needs
// no change here.
const EditorLayout kLayout = {
    rondoui::kEditorWidth,
    rondoui::kEditorHeight,
    rondoui::kBackgroundBitmap,
    {rondoui::kEditorPalette[0], rondoui::kEditorPalette[1], rondoui::kEditorPalette[2], rondoui::kEditorPalette[3]},
    rondoui::kEditorLayout,
    std::size(rondoui::kEditorLayout),
    0,
    rondo::kUseFile,
};

}  // namespace

rondoeditor::rondoeditor(rondo* fx) : LayoutEditor(fx, kLayout, EditorFace::Plugin, rondoui::kRefreshInterval) {}

// Maps layer k to its button through the consecutive transport tags; a k outside 0..kLayers-1
// gives null.
VGTTransportButton* rondoeditor::transport(int k) const {
    if (k < 0 || k >= rondo::kLayers) return nullptr;
    return static_cast<VGTTransportButton*>(widget(rondo::kTransport1 + k));
}

bool rondoeditor::open(void* window) {
    LayoutEditor::open(window);
    // The base class creates the widgets first, because showWave sets markers on getWave()
    // directly and needs it to exist.
    rondoui::showWave(*fx(), getWave(), waveShape);
    return true;
}

// ---- idle -------------------------------------------------------------------------------

void rondoeditor::refresh() {
    // What the effect changes by itself: tempo lock, MIDI notes, transports.
    for (long tag : {long(rondo::kBpm), long(rondo::kShift), long(rondo::kUseFile)})
        widget(tag)->setValue(effect->getParameter(VstInt32(tag)));
    // refreshBeat must run before the record lights. It clears beatFlag one tick after lighting
    // the lamp, and refreshRecordLight reads beatFlag to re-arm record lights, so each beat
    // reaches the buttons exactly once.
    rondoui::refreshBeat(*fx(), getBeatLamp());
    for (int k = 0; k < rondo::kLayers; ++k) rondoui::refreshRecordLight(*fx(), transport(k), k);
    // A finished capture or load replaces only the overview points here; the markers keep their
    // positions.
    if (fx()->isCaptureDone()) rondoui::showWaveShape(*fx(), getWave(), waveShape);
}

// ---- parameters ---------------------------------------------------------------------------

void rondoeditor::showChange(long tag) {
    // Rejects tags outside 0..kEditorTags-1 before widget() is asked for them.
    if (tag < 0 || tag >= rondoui::kEditorTags || tag == rondo::kLayer || tag == rondo::kShift) return;
    VGTControl* w = widget(tag);
    if (!w) return;
    w->setValue(effect->getParameter(VstInt32(tag)));
    // Start and end move a marker: the waveform redraws, or the old one stays.
    rondoui::showMarker(*fx(), getWave(), tag);
}

void rondoeditor::valueChanged(CDrawContext*, CControl* control) {
    const long tag = control->getTag();
    const float v = control->getValue();
    if (isTransport(tag) && v == effect->getParameter(VstInt32(tag))) {
        // A click that leaves the transport as it is selects its layer.
        effect->setParameterAutomated(rondo::kLayer, float(tag - rondo::kTransport1) * 0.25f + 0.1f);
        // The per-layer widgets are rewritten only while a frame is open; the lambda lets the
        // shared showLayer look widgets up by tag in this editor.
        if (frame) rondoui::showLayer(*fx(), [this](long p) { return widget(p); }, getWave(), waveShape);
        return;
    }
    // The value reaches the effect first, so showMarker then reads the new start or end back from
    // it.
    effect->setParameterAutomated(VstInt32(tag), v);
    control->setDirty(true);
    rondoui::showMarker(*fx(), getWave(), tag);
    if (tag == rondo::kUseFile) {
        if (v > 0.5f) {
            // A non-zero result means -1 from a cancelled dialog or a refusal from loadFile.
            if (openSoundFile() != 0) {
                // Cancelled or refused: the layer does not use a file.
                effect->setParameterAutomated(rondo::kUseFile, 0.0f);
                control->setValue(0.0f);
            }
        } else {
            // Switching the button off closes the layer's file.
            fx()->closeFile();
        }
    }
}

int32_t rondoeditor::openSoundFile() { return openLayerSoundFile(*fx()); }

// ---- shared by both editors ------------------------------------------------------------------

namespace rondoui {

// shape must hold looplayer::kOverviewSize floats. It is filled even without a wave widget, so
// getWaveShape stays current.
void showWaveShape(rondo& effect, VGTWave* wave, float* shape) {
    std::memcpy(shape, effect.getWaveShape(), sizeof(float) * looplayer::kOverviewSize);
    if (!wave) return;
    // Points are kWaveStep (1/39) apart, so point 39 lands at x = 1.0.
    for (int i = 0; i < looplayer::kOverviewSize; ++i) wave->setPoint(i, float(i) * kWaveStep, shape[i]);
    wave->setDirty(true);
}

void showLayer(rondo& effect, const WidgetOf& widgetOf, VGTWave* wave, float* shape) {
    // base is the build's parameter offset: widgets are found by plug-in number p, while names and
    // values are read at p + base.
    const long base = effect.indexBase();
    char name[kTextScratch] = {};
    for (long p : kLayerKnobs) {
        VGTControl* knob = widgetOf(p);
        effect.getParameterName(VstInt32(p + base), name);
        knob->setName(name);
        knob->setValue(effect.getParameter(VstInt32(p + base)));
        knob->setDirty(true);
    }
    VGTControl* usefile = widgetOf(rondo::kUseFile);
    effect.getParameterName(VstInt32(rondo::kUseFile + base), name);
    usefile->setName(name);
    // The file button shows only on or off: any stored value of 0.5 or more reads as 1.
    usefile->setValue(effect.getParameter(VstInt32(rondo::kUseFile + base)) >= 0.5f ? 1.0f : 0.0f);
    usefile->setDirty(true);
    showWave(effect, wave, shape);
}

void showMarker(rondo& effect, VGTWave* wave, long param) {
    // Any tag other than start or end returns at once, so callers may pass every changed tag.
    if (!wave || (param != rondo::kStart && param != rondo::kEnd)) return;
    const float marker = effect.getParameter(VstInt32(param + effect.indexBase()));
    if (param == rondo::kStart)
        wave->setStart(marker);
    else
        wave->setEnd(marker);
    wave->setDirty(true);
}

// Unlike showWaveShape, this needs a non-null wave, since the markers are set on it directly.
void showWave(rondo& effect, VGTWave* wave, float* shape) {
    showWaveShape(effect, wave, shape);
    wave->setStart(effect.getParameter(VstInt32(rondo::kStart + effect.indexBase())));
    wave->setEnd(effect.getParameter(VstInt32(rondo::kEnd + effect.indexBase())));
}

// A beat takes two ticks. The first sees beatFlag at 1 with the lamp dark and lights it. The next
// finds the lamp lit, darkens it and clears beatFlag, so the lamp stays dark until the effect sets
// the flag again.
void refreshBeat(rondo& effect, VGTSquare* lamp) {
    if (lamp->getValue() > 0.5f) {
        lamp->setValue(0.0f);
        lamp->setDirty(true);
        effect.beatFlag = 0;
    }
    if (effect.beatFlag == 1) {
        lamp->setValue(1.0f);
        lamp->setDirty(true);
    }
}

void refreshRecordLight(rondo& effect, VGTTransportButton* button, int k) {
    // An armed light whose layer has stopped capturing goes out, and beatFlag is cleared as well.
    if (button->recordArmed == 1 && effect.layers[k].capturing == 0) {
        button->recordArmed = 0;
        effect.beatFlag = 0;
        button->setDirty(true);
    }
    // While recording[k] is exactly 1, each beatFlag re-arms the light.
    if (effect.beatFlag == 1 && effect.recording[k] == 1.0f) {
        button->recordArmed = 1;
        button->setDirty(true);
    }
    // The transport value is reread on every tick, so changes the effect makes by itself show
    // without a host notice.
    button->setValue(effect.getParameter(VstInt32(rondo::kTransport1 + k + effect.indexBase())));
}

}  // namespace rondoui

}  // namespace rondofx
