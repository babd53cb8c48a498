// forward and inverse must not allocate, whichever plan FFTW picked for a size. This binary replaces
// glibc's malloc family with counting forwarders (glibc supports replacing malloc in the executable),
// so allocations inside FFTW's C code are seen too, not only C++ new. The sanitizer build has its own
// allocator in that place, so there the test is skipped.

#include "platform/fft/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <vector>

#ifndef FX_SANITIZE
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void noteAllocation() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// Exported explicitly: the project builds with hidden visibility, and a hidden definition would not
// replace the one the shared libraries (libstdc++, FFTW) call.
#define FX_EXPORT __attribute__((visibility("default")))
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

FX_EXPORT void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
FX_EXPORT void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
FX_EXPORT void* realloc(void* p, size_t size) {
    noteAllocation();
    return __libc_realloc(p, size);
}
FX_EXPORT void* memalign(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
FX_EXPORT void* aligned_alloc(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
FX_EXPORT int posix_memalign(void** result, size_t alignment, size_t size) {
    noteAllocation();
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *result = p;
    return 0;
}
FX_EXPORT void free(void* p) { __libc_free(p); }
}
#endif

namespace {

class NoAllocation : public ::testing::TestWithParam<fft::Backend> {};

TEST_P(NoAllocation, ForwardAndInverseAtEverySize) {
#ifdef FX_SANITIZE
    GTEST_SKIP() << "the sanitizer runtime owns malloc in this build";
#else
    fft::RealFft fft(GetParam());
    // Aligned and unaligned buffers, so that both the direct and the copying path run.
    std::vector<float> storage(fft::kMaxSize + 1, 0.25f);
    float* aligned = fft::allocateFloats(fft::kMaxSize);
    // The naive backend is O(N^2); its code is the same at every size, so stop it at 1024 points.
    const int top = GetParam() == fft::Backend::Fftw ? fft::kMaxLog2 : 10;

    allocations = 0;
    counting = true;
    for (int log2n = fft::kMinLog2; log2n <= top; ++log2n) {
        std::fill(storage.begin(), storage.end(), 0.25f);  // keep the round trips' 2N gain finite
        std::fill(aligned, aligned + fft::kMaxSize, 0.25f);
        fft.forward(log2n, aligned, aligned);
        fft.inverse(log2n, aligned, aligned);
        fft.forward(log2n, storage.data() + 1, storage.data() + 1);
        fft.inverse(log2n, storage.data() + 1, storage.data() + 1);
    }
    counting = false;
    fft::freeFloats(aligned);
    EXPECT_EQ(allocations.load(), 0);

    // The counter itself works: constructing an object allocates.
    allocations = 0;
    counting = true;
    { fft::RealFft another(GetParam()); }
    counting = false;
    EXPECT_GT(allocations.load(), 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(Backends, NoAllocation, ::testing::Values(fft::Backend::Fftw, fft::Backend::NaiveDft),
                         [](const auto& info) { return info.param == fft::Backend::Fftw ? "Fftw" : "Naive"; });

}  // namespace
