#include "rtas/rondo/rondo_rtas.h"

#include <cstring>

#include "effects/parameter.h"

using rondofx::rondo;

CEffectGroup* NewRondoGroup() { return new CRondoGroup; }

CEffectProcess* NewRondoProcessRTAS() { return CRondoProcessRTAS::create(); }

CEffectProcess* RondoAdapter::newProcess() { return NewRondoProcessRTAS(); }

rtas::ICustomUI* NewRondoCustomUI(rtas::IProcess* process) {
    return rtas::newCustomUI<RondoAdapter, CRondoVSTEditor>(process);
}

rtas::ICustomUI* RondoAdapter::newCustomUI(rtas::IProcess* process) { return NewRondoCustomUI(process); }

bool RondoAdapter::readChunk(rondo& e, int k, unsigned char* data) {
    if (k == kBankChunk) {
        void* bank = nullptr;
        if (e.getChunk(&bank, false) != kBankSize || !bank) return false;
        std::memcpy(data, bank, size_t(kBankSize));
        return true;
    }
    e.copyLayerPath(k, reinterpret_cast<char*>(data));  // all 1024 bytes, past the terminator too
    return true;
}

// The template has already checked the size. A path without its terminator is
// refused and the layer keeps its path.
bool RondoAdapter::writeChunk(rondo& e, int k, const unsigned char* data, int32_t size) {
    if (k == kBankChunk) return e.setChunk(const_cast<unsigned char*>(data), size, false) == kBankSize;
    if (size != kPathSize || !std::memchr(data, 0, size_t(kPathSize))) return false;
    e.storeLayerPath(k, reinterpret_cast<const char*>(data));
    return true;
}

float RondoAdapter::layerValue(const rondo& e, int k, int32_t index) {
    switch (index - 2) {
    case rondo::kShift: return clamp01(e.shift[k]);
    case rondo::kStart: return clamp01(e.start[k]);
    case rondo::kEnd: return clamp01(e.end[k]);
    case rondo::kGain: return clamp01(e.gain[k]);
    case rondo::kFilePos: return clamp01(e.filepos[k]);
    case rondo::kUseFile: return clamp01(e.usefile[k]);
    default: return 0.0f;
    }
}

// ---- the process ---------------------------------------------------------------------------

namespace {
// Whether a control's long shows a parameter value: it is the value's long,
// or the value is the long's own reading.
bool shows(int32_t value, float parameter) {
    return ParamToLong(parameter) == value || LongToParam(value) == parameter;
}
}  // namespace

void CRondoProcessRTAS::showNamedLayer() {
    int32_t named = 0;
    GetControlValue(RondoAdapter::kLayerControl, &named);
    const int k = rondo::layerFor(LongToParam(named));
    for (int32_t i = RondoAdapter::kFirstLayerControl; i <= RondoAdapter::kLastLayerControl; ++i) {
        const float v = RondoAdapter::layerValue(*effect(), k, i);
        int32_t current = 0;
        GetControlValue(i, &current);
        if (!shows(current, v)) StoreControlValue(i, ParamToLong(v));
    }
    shownLayer_ = k;
}

// A layer control reaches the effect's current layer, read once: the value is
// compared with that layer's and written to it by its index, whatever the
// editor does to the selection meanwhile.
void CRondoProcessRTAS::ApplyControlValue(int32_t index) {
    leftAsIs_ = 0;
    if (RondoAdapter::isLayerControl(index)) {
        int32_t value = 0;
        if (GetControlValue(index, &value) != 0) return;
        rondo& e = *effect();
        const int k = e.currentLayer();
        if (ParamToLong(RondoAdapter::layerValue(e, k, index)) == value) {
            leftAsIs_ = index;
            return;
        }
        e.setLayerParameter(index, k, RondoAdapter::toParam(index, value));
        return;
    }
    Base::ApplyControlValue(index);
    if (index == RondoAdapter::kLayerControl) {
        int32_t named = 0;
        GetControlValue(index, &named);
        if (rondo::layerFor(LongToParam(named)) != shownLayer_) showNamedLayer();
    }
}

// A layer control that left the layer as it was is not handed to the editor
// either, which would set the layer to the long's reading.
int32_t CRondoProcessRTAS::ControlValueChanged(int32_t index, int32_t value) {
    if (index == leftAsIs_) return 0;
    return Base::ControlValueChanged(index, value);
}

int32_t CRondoProcessRTAS::GetChunk(OSType id, SFicPlugInChunk* chunk) {
    if (id == kControlsChunkID) showNamedLayer();
    return Base::GetChunk(id, chunk);
}

int32_t CRondoProcessRTAS::SetChunk(OSType id, SFicPlugInChunk* chunk) {
    const int32_t result = Base::SetChunk(id, chunk);
    if (result != 0 || id != RondoAdapter::kChunks[RondoAdapter::kBankChunk].id) return result;
    for (int32_t i = kFirstForwarded; i <= RondoAdapter::kLastForwarded; ++i)
        if (!RondoAdapter::isLayerControl(i)) ApplyControlValue(i);
    showNamedLayer();
    return 0;
}
