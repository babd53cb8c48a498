// forward and inverse must not allocate or lock, whichever plan FFTW picked for a size. The real-time
// checker replaces glibc's malloc family in this executable, so allocations inside FFTW's C code are
// seen too, not only C++ new. The sanitizer build has its own allocator there, so the test is skipped.

#include "platform/fft/fft.h"
#include "tests/support/rtcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

class NoAllocation : public ::testing::TestWithParam<fft::Backend> {};

TEST_P(NoAllocation, ForwardAndInverseAtEverySize) {
    if (!rtcheck::available()) GTEST_SKIP() << "the sanitizer runtime owns malloc in this build";
    fft::RealFft fft(GetParam());
    // Aligned and unaligned buffers, so that both the direct and the copying path run.
    std::vector<float> storage(fft::kMaxSize + 1, 0.25f);
    float* aligned = fft::allocateFloats(fft::kMaxSize);
    // The naive backend is O(N^2); its code is the same at every size, so stop it at 1024 points.
    const int top = GetParam() == fft::Backend::Fftw ? fft::kMaxLog2 : 10;

    rtcheck::Counts during;
    {
        rtcheck::RealtimeScope scope;
        for (int log2n = fft::kMinLog2; log2n <= top; ++log2n) {
            std::fill(storage.begin(), storage.end(), 0.25f);  // keep the round trips' 2N gain finite
            std::fill(aligned, aligned + fft::kMaxSize, 0.25f);
            fft.forward(log2n, aligned, aligned);
            fft.inverse(log2n, aligned, aligned);
            fft.forward(log2n, storage.data() + 1, storage.data() + 1);
            fft.inverse(log2n, storage.data() + 1, storage.data() + 1);
        }
        during = scope.counts();
    }
    fft::freeFloats(aligned);
    EXPECT_EQ(during.allocations, 0);
    EXPECT_EQ(during.locks, 0);

    // The counter itself works: constructing an object allocates.
    rtcheck::RealtimeScope scope;
    { fft::RealFft another(GetParam()); }
    EXPECT_GT(scope.counts().allocations, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, NoAllocation, ::testing::Values(fft::Backend::Fftw, fft::Backend::NaiveDft),
                         [](const auto& info) { return info.param == fft::Backend::Fftw ? "Fftw" : "Naive"; });

}  // namespace
