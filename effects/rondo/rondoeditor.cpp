#include "effects/rondo/rondoeditor.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/vst/fileselect.h"

namespace {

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
    if (!selector.run(&request)) return -1;
    // Whatever the dialog wrote, the path ends inside the buffer.
    chosen[kPathSize - 1] = '\0';
    return effect.loadFile(chosen);
}

rondoeditor::rondoeditor(rondo* fx) : AEffGUIEditor(fx) {
    background = new CBitmap(rondoui::kBackgroundBitmap);
    rect = {0, 0, rondoui::kEditorHeight, rondoui::kEditorWidth};
}

rondoeditor::~rondoeditor() {
    if (background) background->forget();
    background = nullptr;
}

VGTTransportButton* rondoeditor::transport(int k) const {
    if (k < 0 || k >= rondo::kLayers) return nullptr;
    return static_cast<VGTTransportButton*>(widgets[rondo::kTransport1 + k]);
}

bool rondoeditor::open(void* window) {
    if (frame) close();  // a second open without close starts afresh
    refresh.start();
    std::copy(std::begin(rondoui::kEditorPalette), std::end(rondoui::kEditorPalette), palette);
    AEffGUIEditor::open(window);
    frame = new CFrame(CRect(0, 0, rondoui::kEditorWidth, rondoui::kEditorHeight), window, this);
    frame->setBackground(background);
    const VGTBuildContext build{this, palette, effect, 0, DonutAngle::Standard};
    for (const VGTLayoutEntry& entry : rondoui::kEditorLayout) {
        VGTControl* w = buildWidget(entry, build);
        if (entry.tag != rondoui::kTagOnly) {
            widgets[entry.tag] = w;
        } else if (entry.kind == VGTKind::Logo) {
            logo = static_cast<VGTLogo*>(w);
        } else if (entry.kind == VGTKind::Square) {
            beatSquare = static_cast<VGTSquare*>(w);
        } else if (entry.kind == VGTKind::Wave) {
            waveView = static_cast<VGTWave*>(w);
            waveView->setStart(effect->getParameter(rondo::kStart));
            waveView->setEnd(effect->getParameter(rondo::kEnd));
        }
        frame->addView(w);
        if (w == waveView) showWaveShape();
    }
    opened = true;
    return true;
}

void rondoeditor::close() {
    if (!frame) return;
    opened = false;
    std::fill(std::begin(widgets), std::end(widgets), nullptr);
    logo = nullptr;
    beatSquare = nullptr;
    waveView = nullptr;
    AEffGUIEditor::close();
}

void rondoeditor::showWaveShape() {
    std::memcpy(waveShape, fx()->getWaveShape(), sizeof(waveShape));
    if (!waveView) return;
    for (int i = 0; i < looplayer::kOverviewSize; ++i) waveView->setPoint(i, float(i) * rondoui::kWaveStep, waveShape[i]);
    waveView->setDirty(true);
}

// ---- idle -------------------------------------------------------------------------------

void rondoeditor::idle() {
    if (!frame || !opened || fx()->constructionStage <= 1) return;
    AEffGUIEditor::idle();
    if (!refresh.due(rondoui::kRefreshInterval)) return;
    // What the effect changes by itself: tempo lock, MIDI notes, transports.
    for (long tag : {long(rondo::kBpm), long(rondo::kShift), long(rondo::kUseFile)})
        widgets[tag]->setValue(effect->getParameter(VstInt32(tag)));
    refreshBeat();
    for (int k = 0; k < rondo::kLayers; ++k) refreshRecordLight(k);
    if (fx()->isCaptureDone()) showWaveShape();
}

// The lamp lights for one refresh on every beat.
void rondoeditor::refreshBeat() {
    rondo& r = *fx();
    if (beatSquare->getValue() > 0.5f) {
        beatSquare->setValue(0.0f);
        beatSquare->setDirty(true);
        r.beatFlag = 0;
    }
    if (r.beatFlag == 1) {
        beatSquare->setValue(1.0f);
        beatSquare->setDirty(true);
    }
}

// The record light blinks on the beat while its layer waits for a bar line
// and stays lit while it records.
void rondoeditor::refreshRecordLight(int k) {
    rondo& r = *fx();
    VGTTransportButton* button = transport(k);
    if (button->recordArmed == 1 && r.layers[k].capturing == 0) {
        button->recordArmed = 0;
        r.beatFlag = 0;
        button->setDirty(true);
    }
    if (r.beatFlag == 1 && r.recording[k] == 1.0f) {
        button->recordArmed = 1;
        button->setDirty(true);
    }
    button->setValue(effect->getParameter(rondo::kTransport1 + k));
}

// ---- parameters ---------------------------------------------------------------------------

void rondoeditor::setParameter(VstInt32 index, float) {
    if (!frame || index < 0 || index >= rondoui::kEditorTags) return;
    // The layer has no widget; the shift knob follows at idle.
    if (index == rondo::kLayer || index == rondo::kShift) return;
    VGTControl* w = widgets[index];
    if (!w) return;
    const float v = effect->getParameter(index);
    w->setValue(v);
    if (waveView && index == rondo::kStart) waveView->setStart(v);
    if (waveView && index == rondo::kEnd) waveView->setEnd(v);
}

void rondoeditor::showLayer() {
    char name[kTextScratch] = {};
    for (long tag : rondoui::kLayerKnobs) {
        VGTControl* knob = widgets[tag];
        effect->getParameterName(VstInt32(tag), name);
        knob->setName(name);
        knob->setValue(effect->getParameter(VstInt32(tag)));
        knob->setDirty(true);
    }
    VGTControl* usefile = widgets[rondo::kUseFile];
    effect->getParameterName(rondo::kUseFile, name);
    usefile->setName(name);
    usefile->setValue(effect->getParameter(rondo::kUseFile) >= 0.5f ? 1.0f : 0.0f);
    usefile->setDirty(true);
    showWaveShape();
    waveView->setStart(effect->getParameter(rondo::kStart));
    waveView->setEnd(effect->getParameter(rondo::kEnd));
    waveView->setDirty(true);
}

void rondoeditor::valueChanged(CDrawContext*, CControl* control) {
    const long tag = control->getTag();
    const float v = control->getValue();
    if (isTransport(tag) && v == effect->getParameter(VstInt32(tag))) {
        // A click that leaves the transport as it is selects its layer.
        effect->setParameterAutomated(rondo::kLayer, float(tag - rondo::kTransport1) * 0.25f + 0.1f);
        if (frame) showLayer();
        return;
    }
    effect->setParameterAutomated(VstInt32(tag), v);
    control->setDirty(true);
    if ((tag == rondo::kStart || tag == rondo::kEnd) && waveView) {
        const float marker = effect->getParameter(VstInt32(tag));
        if (tag == rondo::kStart)
            waveView->setStart(marker);
        else
            waveView->setEnd(marker);
        waveView->setDirty(true);
    }
    if (tag == rondo::kUseFile) {
        if (v > 0.5f) {
            if (openSoundFile() != 0) {
                // Cancelled or refused: the layer does not use a file.
                effect->setParameterAutomated(rondo::kUseFile, 0.0f);
                control->setValue(0.0f);
            }
        } else {
            fx()->closeFile();
        }
    }
}

int32_t rondoeditor::openSoundFile() { return openLayerSoundFile(*fx()); }
