#include "rtas/rondo/rondo_rtas.h"

#include <cstring>

CEffectGroup* NewRondoGroup() { return new CRondoGroup; }

CEffectProcess* NewRondoProcessRTAS() { return CRondoProcessRTAS::create(); }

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
    std::memcpy(data, e.currentFilePath[k], size_t(kPathSize));  // all 1024 bytes, past the terminator too
    return true;
}

// The template has already checked the size. A path without its terminator is
// refused and the layer keeps its path.
bool RondoAdapter::writeChunk(rondo& e, int k, const unsigned char* data, int32_t size) {
    if (k == kBankChunk) return e.setChunk(const_cast<unsigned char*>(data), size, false) == kBankSize;
    if (size != kPathSize || !std::memchr(data, 0, size_t(kPathSize))) return false;
    std::memcpy(e.currentFilePath[k], data, size_t(kPathSize));
    return true;
}
