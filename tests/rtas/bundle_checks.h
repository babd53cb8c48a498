// What the tests of every -rtas bundle share: loading the bundle into the
// simulated host, making instances, and the identity the host sees (the
// manufacturer, version, gestalts and stems all adapters share, and one
// adapter's names, IDs, category, page tables and view class).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/rtashost.h"
#include "platform/rtas/rtas.h"

namespace rtastest {

struct LoadedBundle {
    std::unique_ptr<rtashost::Bundle> bundle;
    explicit LoadedBundle(const char* path) {
        std::string error;
        bundle = rtashost::Bundle::load(path, &error);
        EXPECT_TRUE(bundle) << error;
    }
    std::unique_ptr<rtashost::Instance> make(const char* type = "stereo", int32_t rate = 44100) {
        rtashost::HostOptions options;
        options.sampleRate = rate;
        int32_t result = 0;
        auto in = bundle->instantiate(bundle->findType(type), options, &result);
        EXPECT_EQ(result, 0);
        return in;
    }
};

struct Identity {
    const char* names;  // group and both types
    OSType mono, stereo, plugIn;
    int32_t category;
    const char* pageTables;
    const char* viewClasses;
};

inline void expectIdentity(const rtashost::Bundle& bundle, const Identity& id) {
    const RTASGroupInfo& g = bundle.group();
    EXPECT_STREQ(g.manufacturerNames, "Murrelet\n");
    EXPECT_EQ(g.manufacturerID, FourCC("MRLT"));
    EXPECT_STREQ(g.productNames, id.names);
    EXPECT_EQ(g.version, 1);
    ASSERT_EQ(g.numGestalts, 1);
    EXPECT_EQ(g.gestalts[0], 14);
    EXPECT_STREQ(g.viewClasses, id.viewClasses);
    ASSERT_EQ(bundle.numTypes(), 2);
    const struct {
        OSType id;
        int32_t stem, channels;
    } rows[] = {{id.mono, 0, 1}, {id.stereo, 1, 2}};  // mono first
    for (int32_t i = 0; i < 2; ++i) {
        const RTASTypeInfo t = bundle.type(i);
        EXPECT_EQ(t.typeID, rows[i].id);
        EXPECT_EQ(t.plugInID, id.plugIn);
        EXPECT_EQ(t.category, id.category);
        EXPECT_EQ(t.typeValue, 6);
        EXPECT_EQ(t.inputStem, rows[i].stem);
        EXPECT_EQ(t.outputStem, rows[i].stem);
        EXPECT_EQ(t.extraStem, 0);
        EXPECT_EQ(t.numChannels, rows[i].channels);
        EXPECT_EQ(std::vector<int32_t>(t.gestalts, t.gestalts + t.numGestalts), (std::vector<int32_t>{8, 48, 30}));
        EXPECT_STREQ(t.names, id.names);
        EXPECT_STREQ(t.pageTables, id.pageTables);
    }
}

}  // namespace rtastest
