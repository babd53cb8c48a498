// Keeping a shared library loaded for the rest of the process.
#pragma once

#include <dlfcn.h>

namespace platform {

// Pins the shared library that holds `symbol`, and the libraries it needs,
// for the rest of the process: a bundle that is unloaded no longer takes it
// along. For libraries with process-wide state that they free only at exit (or
// never): unloaded with each bundle, that state would be lost and re-made on
// every load and unload of a scanning host. Nothing to do when the symbol
// lives in the calling module itself.
inline void pinLibraryOf(void* symbol) {
    Dl_info lib{}, self{};
    if (!dladdr(symbol, &lib) || !lib.dli_fname) return;
    if (dladdr(reinterpret_cast<void*>(&pinLibraryOf), &self) && self.dli_fbase == lib.dli_fbase) return;
    // The handle is deliberately never closed.
    dlopen(lib.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace platform
