// Checks that a vector form gives its plain form's bits run twice: in the
// thread's default floating-point mode and in the processing mode the bundles
// run every block in (platform/fpmode.h: flush-to-zero, denormals-are-zero),
// where the plain form's library calls and the vector lanes must still agree.
// A suite's fixture derives from EitherMode and is instantiated with
//   INSTANTIATE_TEST_SUITE_P(Modes, Fixture, ::testing::Bool(), eithermode::name);
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fpmode.h"

namespace eithermode {

class EitherMode : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) mode_.emplace();
    }
    void TearDown() override { mode_.reset(); }

private:
    std::optional<platform::ProcessingMode> mode_;
};

inline std::string name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "ProcessingMode" : "DefaultMode";
}

}  // namespace eithermode
