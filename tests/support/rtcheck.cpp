#include "tests/support/rtcheck.h"

#if !defined(FX_SANITIZE) && !defined(FX_TSAN)
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#endif

namespace rtcheck {
namespace {
thread_local int depth = 0;
thread_local Counts counted;
inline void note(long Counts::*field) {
    if (depth > 0) ++(counted.*field);
}
}  // namespace

RealtimeScope::RealtimeScope() : start_(counted) { ++depth; }
RealtimeScope::~RealtimeScope() { --depth; }
Counts RealtimeScope::counts() const {
    Counts c;
    c.allocations = counted.allocations - start_.allocations;
    c.locks = counted.locks - start_.locks;
    c.fileOpens = counted.fileOpens - start_.fileOpens;
    return c;
}

#if defined(FX_SANITIZE) || defined(FX_TSAN)
bool available() { return false; }
}  // namespace rtcheck
#else
bool available() { return true; }
}  // namespace rtcheck

using rtcheck::note;
using rtcheck::Counts;

// Locks and file opens: forward to the next definition.
template <typename F>
static F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Exported explicitly: the project builds with hidden visibility, and a hidden
// definition would not replace the one shared libraries and bundles call.
#define FX_INTERPOSE extern "C" __attribute__((visibility("default")))

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

FX_INTERPOSE void* malloc(size_t n) {
    note(&Counts::allocations);
    return __libc_malloc(n);
}
FX_INTERPOSE void* calloc(size_t n, size_t size) {
    note(&Counts::allocations);
    return __libc_calloc(n, size);
}
FX_INTERPOSE void* realloc(void* p, size_t n) {
    note(&Counts::allocations);
    return __libc_realloc(p, n);
}
FX_INTERPOSE void free(void* p) { __libc_free(p); }
FX_INTERPOSE void* memalign(size_t alignment, size_t n) {
    note(&Counts::allocations);
    return __libc_memalign(alignment, n);
}
FX_INTERPOSE void* aligned_alloc(size_t alignment, size_t n) {
    note(&Counts::allocations);
    return __libc_memalign(alignment, n);
}
FX_INTERPOSE int posix_memalign(void** out, size_t alignment, size_t n) {
    note(&Counts::allocations);
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

FX_INTERPOSE int pthread_mutex_lock(pthread_mutex_t* m) {
    static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    note(&Counts::locks);
    return real(m);
}
FX_INTERPOSE int pthread_mutex_trylock(pthread_mutex_t* m) {
    static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    note(&Counts::locks);
    return real(m);
}
// The C library's random generator takes an internal lock that the mutex
// functions above never see.
FX_INTERPOSE int rand(void) {
    static auto real = next<int (*)(void)>("rand");
    note(&Counts::locks);
    return real();
}
FX_INTERPOSE long random(void) {
    static auto real = next<long (*)(void)>("random");
    note(&Counts::locks);
    return real();
}
FX_INTERPOSE FILE* fopen(const char* path, const char* mode) {
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    note(&Counts::fileOpens);
    return real(path, mode);
}
FX_INTERPOSE FILE* fopen64(const char* path, const char* mode) {
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    note(&Counts::fileOpens);
    return real(path, mode);
}
// Reads and seeks on an open stream are file access too.
FX_INTERPOSE size_t fread(void* ptr, size_t size, size_t n, FILE* stream) {
    static auto real = next<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
    note(&Counts::fileOpens);
    return real(ptr, size, n, stream);
}
FX_INTERPOSE int fseeko(FILE* stream, off_t offset, int whence) {
    static auto real = next<int (*)(FILE*, off_t, int)>("fseeko");
    note(&Counts::fileOpens);
    return real(stream, offset, whence);
}
FX_INTERPOSE int open(const char* path, int flags, ...) {
    static auto real = next<int (*)(const char*, int, ...)>("open");
    note(&Counts::fileOpens);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return real(path, flags, mode);
}
}  // extern "C"
#endif
