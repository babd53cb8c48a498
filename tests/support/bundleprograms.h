// A built bundle by name, and how many programs it has, for suites that walk
// every program of a bundle through the binary interface. The test target
// defines FX_BUNDLE_DIR and links fx_host.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "host/plugin.h"

namespace bundleprograms {

inline std::string bundlePath(const std::string& name) { return std::string(FX_BUNDLE_DIR) + "/" + name + ".so"; }

// The number of programs the bundle at path has (0, and a failure, when it does not load).
inline int programCount(const std::string& path) {
    std::string error;
    auto probe = fxhost::Plugin::load(path, &error);
    EXPECT_TRUE(probe) << error;
    return probe ? probe->numPrograms() : 0;
}

}  // namespace bundleprograms
