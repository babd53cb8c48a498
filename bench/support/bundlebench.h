// Helpers of the benchmarks that drive bundles through the binary interface:
// the calling thread's CPU time and settings read from the environment.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace benchsupport {

// The calling thread's CPU time in nanoseconds: what a block costs its thread,
// whatever else the machine runs.
inline int64_t threadNanoseconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline double threadSeconds() { return double(threadNanoseconds()) * 1e-9; }

// A positive whole number from the environment variable `name`, else fallback.
inline int environmentValue(const char* name, int fallback) {
    const char* v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

// The path of bundle file `file` in the folder the environment variable
// `dirVariable` names, else in `fallbackDir`.
inline std::string bundlePath(const char* dirVariable, const char* fallbackDir, const std::string& file) {
    const char* dir = std::getenv(dirVariable);
    return std::string(dir && *dir ? dir : fallbackDir) + "/" + file;
}

}  // namespace benchsupport
