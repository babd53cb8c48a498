// A bundle that uses the facade is loaded and unloaded several times, as a scanning host does. Each
// cycle makes and destroys the plans; the shared FFTW library must stay loaded after the first unload,
// so that its process-wide planner state is reused rather than lost (and reported as a leak by the
// sanitizer build at exit). This binary does not link FFTW itself, so only the module loads it.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

bool fftwLoaded() {
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "libfftw3f")) *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}

TEST(FftUnload, LoadUnloadCyclesKeepFftwLoadedAndWork) {
    ASSERT_FALSE(fftwLoaded()) << "FFTW loaded before the module: the test would prove nothing";
    for (int cycle = 0; cycle < 3; ++cycle) {
        void* module = dlopen(FX_FFT_UNLOAD_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto probe = reinterpret_cast<float (*)()>(dlsym(module, "fxFftProbe"));
        ASSERT_NE(probe, nullptr);
        // 16 ones -> 2N at DC. A few float roundings at most in a 16-point transform: 4 ulp.
        EXPECT_FLOAT_EQ(probe(), 32.0f) << "cycle " << cycle;
        ASSERT_EQ(dlclose(module), 0);
        EXPECT_EQ(dlopen(FX_FFT_UNLOAD_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "module not unloaded";
        EXPECT_TRUE(fftwLoaded()) << "FFTW unloaded with the module, cycle " << cycle;
    }
}

}  // namespace
