// The bundles the build made, for suites that run every bundle through the
// binary interface. The test target gets their paths from fx_use_bundles().
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace testbundles {

inline std::vector<std::string> paths() {
    std::vector<std::string> out;
    std::stringstream all(FX_BUNDLE_PATHS);
    std::string item;
    while (std::getline(all, item, '|'))
        if (!item.empty()) out.push_back(item);
    return out;
}

// A test-name-safe form of a bundle's file name ("grainmill-rtas.so" -> "grainmill_rtas").
inline std::string testName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Bundles whose programs may be silent from a plain input signal: the loop
// effect plays only what it recorded or loaded, and its factory programs name
// loop files that are not on this system.
inline bool silentUntilFed(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1).rfind("rondo-", 0) == 0;
}

}  // namespace testbundles
