// rondo: construction, parameters, programs and the chunk.
#include "effects/rondo/rondo.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "effects/rondo/rondo_math.h"
#include "effects/rondo/rondoeditor.h"
#include "engine/processor.h"

namespace rondofx {

using rondomath::clamp01;

namespace {

enum class Display { None, StretchRatio, Bands, Seconds, Bpm, Layer, OnOff, Transport, Semitones, Percent, Gain };

struct ParamInfo {
    const char* name;  // per-layer names get " <layer number>"; null: no parameter
    const char* label;
    Display display;
    bool perLayer;
};

const ParamInfo kParams[] = {
    {"stretch", "", Display::StretchRatio, false},
    {"bands", "", Display::Bands, false},
    {"attack", "s", Display::Seconds, false},
    {"release", "s", Display::Seconds, false},
    {"bpm", "", Display::Bpm, false},
    {"layer", "", Display::Layer, false},
    {"bpmlock", "", Display::OnOff, false},
    {"transport 1", "", Display::Transport, false},
    {"transport 2", "", Display::Transport, false},
    {"transport 3", "", Display::Transport, false},
    {"transport 4", "", Display::Transport, false},
    {"shift", "st", Display::Semitones, true},
    {"start", "%", Display::Percent, true},
    {"end", "%", Display::Percent, true},
    {"gain", "", Display::Gain, true},
    {"filepos", "%", Display::Percent, true},
    {"usefile", "", Display::OnOff, true},
    {nullptr, "", Display::None, false},
};
static_assert(std::size(kParams) == rondo::kNumParams, "one description per parameter index");

struct FactoryProgram {
    const char* name;
    float stretch;
    float transport;
    const char* paths[4];
};

#define RONDO_LOOPS "/Library/Audio/Apple Loops/Apple/Apple Loops for GarageBand/"
const FactoryProgram kFactory[rondo::kNumPrograms] = {
    {"Garageband Loops Demo 1", 0.25f, 0.0f,
     {RONDO_LOOPS "Acoustic Noodling 01.aif", RONDO_LOOPS "Asian Gamelan 01.aif", RONDO_LOOPS "Exotic Beat 01.aif",
      RONDO_LOOPS "Indian Tabla 01.aif"}},
    {"Garageband Loops Demo 2", 0.15f, 0.25f,
     {RONDO_LOOPS "Hip Hop Beat 01.aif", RONDO_LOOPS "Island Reggae Organ 01.aif",
      RONDO_LOOPS "Mediaval Flute 01.aif", RONDO_LOOPS "Orchestra Strings 01.aif"}},
};
#undef RONDO_LOOPS
const float kFactoryShift[4] = {0.55f, 0.5f, 0.4f, 0.7f};
const float kFactoryStart[4] = {0.0f, 0.0f, 0.0f, 0.4f};
const float kFactoryEnd[4] = {0.6f, 0.4f, 0.3f, 0.1f};

// Copies at most size - 1 characters of src (which holds at least size bytes
// or a terminator) and zero-fills the rest of the field, so no stale or
// uninitialised bytes are stored.
void copyField(char* dst, const char* src, size_t size) {
    const size_t n = strnlen(src, size - 1);
    std::memmove(dst, src, n);
    std::memset(dst + n, 0, size - n);
}

void setFlagsFromTransport(float v, Relaxed<float>& playing, Relaxed<float>& recording) {
    const float t = clamp01(v);
    playing = (t >= 0.25f && t < 0.5f) || t >= 0.75f ? 1.0f : 0.0f;
    recording = t >= 0.5f ? 1.0f : 0.0f;
}

}  // namespace

rondoprogram::rondoprogram()
    : stretch(0.0f), bands(0.75f), attack(0.0f), release(0.0f), bpm(0.5f), layer(0.0f), bpmlock(0.0f),
      transport{}, shift{0.5f, 0.5f, 0.5f, 0.5f}, start{}, end{0.1f, 0.1f, 0.1f, 0.1f},
      gain{0.75f, 0.75f, 0.75f, 0.75f}, filepos{}, usefile{}, filePath{}, name{} {
    std::strcpy(name, "Init");
}

namespace {
// lastPhase, sumPhase, outputBuffer, inputHistory, then the frame computed ahead.
constexpr size_t kInfoFloats = 4 * size_t(pvocinfo::kPhaseSize) + 2 * size_t(pvocinfo::kFrameSize) +
                               size_t(pvocinfo::kHistorySize) + size_t(pvocinfo::kMaxHop) +
                               size_t(pvocinfo::kFrameSize) + 2 + size_t(pvocinfo::kFrameSize / 2);
}  // namespace

pvocinfo::pvocinfo() : storage(new float[kInfoFloats]()) {
    lastPhase = storage.get();
    sumPhase = lastPhase + kPhaseSize;
    outputBuffer = sumPhase + kPhaseSize;
    inputHistory = inputFrame = outputBuffer + kFrameSize;
    ahead.lastPhase = inputHistory + kHistorySize;
    ahead.sumPhase = ahead.lastPhase + kPhaseSize;
    ahead.time = ahead.sumPhase + kPhaseSize;
    ahead.samples = ahead.time + kFrameSize;
    ahead.polar = ahead.samples + kMaxHop;
    ahead.frequency = ahead.polar + kFrameSize + 2;
}

// The frame computed ahead is dropped; its arrays are written before they are read again.
void pvocinfo::clearMemory() {
    std::memset(lastPhase, 0, sizeof(float) * kPhaseSize);
    std::memset(sumPhase, 0, sizeof(float) * kPhaseSize);
    std::memset(outputBuffer, 0, sizeof(float) * (kFrameSize + kHistorySize));  // and inputHistory
    inputFrame = inputHistory;
    ahead.analysed = ahead.remapped = false;
}

float* pvocinfo::advanceFrame(int hop, int n) {
    float* const end = inputHistory + kHistorySize;
    if (inputFrame > end - n) inputFrame = end - n;  // a frame grown without clearMemory stays inside
    float* next = inputFrame + hop;
    if (next > end - n) {
        std::memmove(inputHistory, next, sizeof(float) * size_t(n - hop));
        next = inputHistory;
    }
    inputFrame = next;
    return next + n - hop;
}

// ---- construction ------------------------------------------------------------------

rondo::rondo(audioMasterCallback audioMaster, Build b)
    : spect(audioMaster, kNumPrograms, numParamsFor(b), 2, true), buildKind(b) {
    // A step that fails (memory, a thread) leaves nothing behind: the members
    // free themselves, the layers' samples are freed here, and the entry
    // point hands the host no effect.
    try {
        construct();
    } catch (...) {
        releaseSamples();
        throw;
    }
    handingOver = true;
    ++constructionStage;
}

void rondo::construct() {
    totalSamples = 0;
    for (auto& reader : soundFile) reader = std::make_unique<MRSoundFile>();
    polarStorage.reset(new float[2 * kPolarSize]());
    polarIn = polarStorage.get();
    polarOut = polarIn + kPolarSize;
    remap.reset(new remapscratch());
    useAvx2 = processor::features().avx2;
    scratchStorage.reset(new float[4 * kScratchFrames]());
    scratch[0] = scratchStorage.get();
    scratch[1] = scratch[0] + kScratchFrames;
    dryScratch[0] = scratch[1] + kScratchFrames;
    dryScratch[1] = dryScratch[0] + kScratchFrames;

    pvocStorage.reset(new pvocinfo[2 * kLayers]);
    for (int k = 0; k < kLayers; ++k) {
        looplayer& l = layers[k];
        l.samples = new layersamples();
        l.bufferL = l.samples->left;
        l.bufferR = l.samples->right;
        l.pvoc[0] = &pvocStorage[size_t(2 * k)];
        l.pvoc[1] = &pvocStorage[size_t(2 * k + 1)];
    }

    programs.reset(new rondoprogram[kNumPrograms]);
    for (int p = 0; p < kNumPrograms; ++p) {
        rondoprogram& r = programs[p];
        const FactoryProgram& f = kFactory[p];
        copyField(r.name, f.name, sizeof(r.name));
        r.stretch = f.stretch;
        r.bands = 0.75f;
        r.attack = r.release = 0.1f;
        r.bpm = 0.5f;
        r.layer = 0.0f;
        r.bpmlock = 1.0f;
        for (int i = 0; i < 4; ++i) {
            r.transport[i] = f.transport;
            r.shift[i] = kFactoryShift[i];
            r.start[i] = kFactoryStart[i];
            r.end[i] = kFactoryEnd[i];
            r.gain[i] = 1.0f;
            r.filepos[i] = 0.0f;
            r.usefile[i] = 1.0f;
            copyField(r.filePath[i], f.paths[i], sizeof(r.filePath[i]));
        }
    }

    programsAreChunks(true);
    endFraction = 0.0f;
    setBypass(false);

    restartProcessing();

    setUniqueID(buildKind == Build::Rtas ? fourCC('+', 'r', 'n', 'd') : fourCC('+', 'r', 'n', 'x'));
    // Loads in place: no audio thread and no loader run yet.
    setProgram(0);
    restart();  // program 0's size in place before the first block
    if (buildKind == Build::Vst) new rondoeditor(this);  // registers itself as the editor
    startLoader();  // last: nothing after it can fail
}

// The state of a new instance's processing, with the settings and the layers'
// samples as they are.
void rondo::restartProcessing() {
    const float sr = rate();
    totalSamples = 0;
    endFraction = 0.0f;
    lastStretch.forget();
    lastBands.forget();
    lastAttack.forget();
    lastRelease.forget();
    lastBpm = bpm;  // no tempo correction: the settings are those a new instance is given
    attackTime = 0.001f;
    attackStep = 1.0f / (attackTime * sr);
    releaseTime = 0.005f;
    releaseStep = -1.0f / (releaseTime * sr);
    stretchFactor = 1.0f;
    hopRatio = 1.0f;
    bendFactor = 1.0f;
    beatsPerSecond = 2.0f;
    beatsPerBar = 4.0f;
    beatPosition = blockStartBeat = barPosition = 0.0f;
    lastBeat = lastBar = 0;
    for (int k = 0; k < kLayers; ++k) {
        lastShift[k].forget();
        lastStart[k].forget();
        lastEnd[k].forget();
        lastGain[k].forget();
        // A playing layer starts again with its attack; an armed recording waits for a bar line.
        lastPlaying[k] = 0.0f;
        lastRecording[k] = 0.0f;
        looplayer& l = layers[k];
        l.capturing = 0;
        l.readPosition = 0;
        l.envelope = 0.0f;
        l.attackEnd = l.releaseStart = 0;
        l.releaseEnd = rondomath::toInt64(0.005f * sr);  // silent from the start
        l.sourceLength = l.outputLength = 0.0f;
        l.lastRestartBeat = l.nextRestartBeat = 0.0f;
    }
    for (pvocinfo* pv = pvocStorage.get(); pv != pvocStorage.get() + 2 * kLayers; ++pv) {
        pv->clearMemory();
        pv->hopReadIndex = pv->analysisIndex = pv->synthesisIndex = 0;
    }
    std::memset(polarIn, 0, sizeof(float) * 2 * kPolarSize);
    windowSize = 0;  // the windows are built again at the next block
    dry.clear();
    bypassFade.reset();
    // The clock starts again: what the frames computed ahead were last seen with goes too.
    sizeSettling = Settling{};
    for (int k = 0; k < kLayers; ++k) {
        pitchSettling[k] = Settling{};
        aheadPitch[k] = 0.0f;
    }
    for (int32_t& size : aheadSizes) size = 0;
    processedSinceRestart = false;
}

void rondo::restartEffect() {
    if (processedSinceRestart) restartProcessing();
}

void rondo::frameSizeChanged() {
    std::memset(polarIn, 0, sizeof(float) * 2 * kPolarSize);  // and polarOut
    for (pvocinfo* pv = pvocStorage.get(); pv != pvocStorage.get() + 2 * kLayers; ++pv) pv->clearMemory();
}

int rondo::fftSizeFor(float bandsValue) {
    return 2 * int(std::pow(2.0, double(rondomath::toInt(10.0f * clamp01(bandsValue) + 3.0f))));
}

rondo::~rondo() {
    constructionStage = 0;
    stopLoader();
    releaseSamples();
}

void rondo::releaseSamples() {
    for (int k = 0; k < kLayers; ++k) {
        delete layers[k].samples;
        layers[k].samples = nullptr;
        delete reinterpret_cast<layersamples*>(handover[k].exchange(0, std::memory_order_acq_rel) & ~kReady);
    }
}

// The host's sample rate, or 44100 while it has given none that is usable.
float rondo::rate() const {
    const float sr = getSampleRate();
    return (sr >= 1.0f && sr <= 1e7f) ? sr : 44100.0f;
}

int rondo::currentLayer() const { return layerFor(layer); }

int rondo::layerFor(float layerValue) {
    const int k = rondomath::toInt(4.0f * layerValue);
    return k < 0 ? 0 : (k > 3 ? 3 : k);
}

int32_t rondo::semitonesFor(float v) {
    // The range MIDI notes 0..127 reach; NaN plays unshifted.
    const float lo = -24.0f / 72.0f, hi = 103.0f / 72.0f;
    if (!(v == v)) v = 0.5f;
    v = v < lo ? lo : (v > hi ? hi : v);
    const double x = (double(v) - 0.5) * 72.0;
    const double nearest = std::nearbyint(x);
    if (std::fabs(x - nearest) < 1e-3) return int32_t(nearest);
    return int32_t(x);
}

// ---- parameters --------------------------------------------------------------------------

void rondo::setParameter(VstInt32 index, float v) { setLayerParameter(index, currentLayer(), v); }

void rondo::setLayerParameter(VstInt32 index, int k, float v) {
    k = k < 0 ? 0 : (k > 3 ? 3 : k);
    if (storeAndShow(index, k, v)) requestMove(k);
}

// The plug-in build's editor hears of every change, also of indices that
// store nothing.
bool rondo::storeAndShow(VstInt32 index, int k, float v) {
    const bool moved = storeParameter(index - indexBase(), k, v);
    if (buildKind == Build::Vst && editor) static_cast<rondoeditor*>(editor)->setParameter(index, v);
    return moved;
}

bool rondo::storeParameter(int p, int k, float v) {
    if (p < 0 || p >= kTag) return false;
    rondoprogram& rec = programs[curProgram];
    switch (p) {
    case kStretch: stretch = rec.stretch = v; break;
    case kBands: bands = rec.bands = v; break;
    case kAttack: attack = rec.attack = v; break;
    case kRelease: release = rec.release = v; break;
    case kBpm: bpm = rec.bpm = v; break;
    case kLayer: layer = v; break;
    case kBpmLock: bpmlock = rec.bpmlock = v; break;
    case kShift:
        shift[k] = rec.shift[k] = v;
        layers[k].note = semitonesFor(v) + 60;
        break;
    case kStart: start[k] = rec.start[k] = v; break;
    case kEnd: end[k] = rec.end[k] = v; break;
    case kGain: gain[k] = rec.gain[k] = v; break;
    case kFilePos:
        if (v == filepos[k]) return false;
        filepos[k] = rec.filepos[k] = v;
        return true;
    case kUseFile:
        usefile[k] = rec.usefile[k] = v;
        if (v > 0.5f) {
            recording[k] = 0.0f;
            layers[k].capturing = 0;
            transport[k] = playing[k] != 0.0f ? 0.25f : 0.0f;
        }
        break;
    default: {  // transports
        const int j = p - kTransport1;
        transport[j] = rec.transport[j] = v;
        setFlagsFromTransport(v, playing[j], recording[j]);
        if (recording[j] != 0.0f) {
            usefile[j] = 0.0f;
        } else {
            layers[j].capturing = 0;
            overviewChanged = 1;
        }
        break;
    }
    }
    return false;
}

float rondo::getParameter(VstInt32 index) {
    const int p = index - indexBase();
    if (p < 0 || p >= kTag) return 0.0f;
    const int k = currentLayer();
    const float values[kTag] = {stretch,      bands,        attack,       release,  bpm,      layer,
                                bpmlock,      transport[0], transport[1], transport[2], transport[3],
                                shift[k],     start[k],     end[k],       gain[k],  filepos[k], usefile[k]};
    return clamp01(values[p]);
}

void rondo::getParameterName(VstInt32 index, char* text) {
    const int p = index - indexBase();
    if (p < 0 || p >= kTag) return;
    if (kParams[p].perLayer)
        std::snprintf(text, kTextScratch, "%s %d", kParams[p].name, currentLayer() + 1);
    else
        std::strcpy(text, kParams[p].name);
}

void rondo::getParameterLabel(VstInt32 index, char* label) {
    const int p = index - indexBase();
    std::strcpy(label, p >= 0 && p < kNumParams ? kParams[p].label : "");
}

void rondo::getParameterDisplay(VstInt32 index, char* text) {
    const int p = index - indexBase();
    if (p < 0 || p >= kTag) return;
    const int k = currentLayer();
    const float raw = p == kShift ? float(shift[k]) : getParameter(index);
    const float v = clamp01(raw);
    switch (kParams[p].display) {
    case Display::None: break;
    case Display::StretchRatio: {
        // The ratio of the quantised hops the current bands value gives.
        const int h = (2 * (1 << rondomath::toInt(10.0f * clamp01(bands) + 3.0f))) >> 3;
        int a = rondomath::toInt(double(h) / std::pow(10.0, 2.0 * double(v)));
        if (a == 0) a = 1;
        std::snprintf(text, kTextScratch, "%3.2f", double(float(h) / float(a)));
        break;
    }
    case Display::Bands: std::snprintf(text, kTextScratch, "%d", 1 << rondomath::toInt(10.0f * v + 3.0f)); break;
    case Display::Seconds: std::snprintf(text, kTextScratch, "%3.2f", double((0.999f * v + 0.001f) * 5.0f)); break;
    case Display::Bpm: std::snprintf(text, kTextScratch, "%3.1f", std::pow(2.0, double(4.0f * v) + rondomath::kLog2Of30)); break;
    case Display::Layer: std::snprintf(text, kTextScratch, "%3.1f", double(4.0f * v)); break;
    case Display::OnOff: std::strcpy(text, v < 0.5f ? "off" : "on"); break;
    case Display::Transport:
        std::strcpy(text, v < 0.25f ? "stop" : v < 0.5f ? "play" : v < 0.75f ? "record" : "play/rec");
        break;
    case Display::Semitones: std::snprintf(text, kTextScratch, "%d", semitonesFor(raw)); break;
    case Display::Percent: std::snprintf(text, kTextScratch, "%3.1f", double(100.0f * v)); break;
    case Display::Gain: std::snprintf(text, kTextScratch, "%3.1f", double(60.0f * v - 60.0f)); break;
    }
}

bool rondo::getEffectName(char* name) {
    std::strcpy(name, "+rondo");
    return true;
}

bool rondo::getVendorString(char* text) {
    std::strcpy(text, "Murrelet");
    return true;
}

bool rondo::getProductString(char* text) {
    std::strcpy(text, "Murrelet +rondo");
    return true;
}

// ---- programs ---------------------------------------------------------------------------

void rondo::setProgram(VstInt32 program) {
    if (program < 0 || program >= kNumPrograms) return;
    std::lock_guard<std::mutex> lock(programLock);
    applyProgram(program);
}

// Each layer's values are written by the layer's own index: whatever the
// audio thread or the host does to the layer selection meanwhile moves none
// of them. The layer selection ends at the program's.
void rondo::applyProgram(int program) {
    programSerial.fetch_add(1);  // odd: a program change runs
    curProgram = program;
    const rondoprogram& rec = programs[program];
    const int base = indexBase();
    auto set = [&](int p, float v) { setParameter(p + base, v); };
    auto setOn = [&](int p, int k, float v) { return storeAndShow(p + base, k, v); };
    for (int i = 0; i < kLayers; ++i) {
        setOn(kShift, i, rec.shift[i]);
        setOn(kUseFile, i, rec.usefile[i]);
        std::lock_guard<std::mutex> lock(readerLock[i]);
        char path[1024];
        copyField(path, rec.filePath[i], sizeof(path));
        loadProgramLayer(i, rec.usefile[i] > 0.5f ? path : nullptr);
        setOn(kStart, i, rec.start[i]);
        setOn(kEnd, i, rec.end[i]);
        setOn(kGain, i, rec.gain[i]);
        // At the program's position, read here rather than by the loader.
        if (setOn(kFilePos, i, rec.filepos[i])) moveLayer(i);
    }
    for (int j = 0; j < 4; ++j) set(kTransport1 + j, rec.transport[j]);
    set(kBands, rec.bands);
    set(kAttack, rec.attack);
    set(kRelease, rec.release);
    const float tempo = rec.bpm;
    set(kBpm, tempo);
    programBpm = tempo;
    set(kLayer, rec.layer);
    set(kBpmLock, rec.bpmlock);
    set(kStretch, rec.stretch);
    if (buildKind == Build::Vst && editor) editor->idle();
    programSerial.fetch_add(1);  // even: done
}

// Names are part of the records that chunks write and read: with the lock.
void rondo::setProgramName(char* name) {
    std::lock_guard<std::mutex> lock(programLock);
    copyField(programs[curProgram].name, name, sizeof(programs[curProgram].name));
}

void rondo::getProgramName(char* name) { getProgramNameIndexed(-1, curProgram, name); }

bool rondo::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
    if (index < 0 || index >= kNumPrograms) return false;
    std::lock_guard<std::mutex> lock(programLock);
    programDisplayName(programs[index].name, index, text);
    return true;
}

// ---- chunk --------------------------------------------------------------------------------

// The host gets a copy of the records, taken value by value: the audio thread
// may be writing a value (tempo lock, MIDI) while the host reads. The bytes
// are the records' own.
VstInt32 rondo::getChunk(void** data, bool isPreset) {
    if (!data) return 0;
    std::lock_guard<std::mutex> lock(programLock);
    if (isPreset) {
        chunkCopy[0] = programs[curProgram];
        *data = &chunkCopy[0];
        return VstInt32(sizeof(rondoprogram));
    }
    for (int p = 0; p < kNumPrograms; ++p) chunkCopy[p] = programs[p];
    *data = chunkCopy;
    return VstInt32(sizeof(rondoprogram) * kNumPrograms);
}

namespace {
// One record from a slice of `size` bytes (at least one record): the values,
// the four paths and the name from the slice's last 24 bytes. The values are
// stored one by one, each whole, as the audio thread may read them meanwhile.
void readRecord(rondoprogram& r, const char* slice, size_t size) {
    rondoprogram incoming;
    std::memcpy(static_cast<void*>(&incoming), slice, offsetof(rondoprogram, filePath));
    for (int i = 0; i < 4; ++i)
        copyField(incoming.filePath[i], slice + offsetof(rondoprogram, filePath) + 1024 * size_t(i),
                  sizeof(incoming.filePath[i]));
    copyField(incoming.name, slice + size - sizeof(incoming.name), sizeof(incoming.name));
    r = incoming;
}
}  // namespace

VstInt32 rondo::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
    constexpr VstInt32 record = VstInt32(sizeof(rondoprogram));
    if (!data) return 0;
    const char* bytes = static_cast<const char*>(data);
    if (isPreset) {
        // Shorter than one record: refused, nothing changed.
        if (byteSize < record) return 0;
        std::lock_guard<std::mutex> lock(programLock);
        readRecord(programs[curProgram], bytes, size_t(byteSize));
        applyProgram(curProgram);
        return record;
    }
    if (byteSize < record * kNumPrograms) return 0;
    const size_t per = size_t(byteSize / kNumPrograms);
    std::lock_guard<std::mutex> lock(programLock);
    for (int i = 0; i < kNumPrograms; ++i) readRecord(programs[i], bytes + per * size_t(i), per);
    applyProgram(0);
    return record * kNumPrograms;
}

}  // namespace rondofx
