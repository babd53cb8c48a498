// rondo and tidewarp in one program: each effect's types live in a namespace
// of their own, so their same-named phase-vocoder records (pvocinfo) meet in
// neither a source that includes both headers nor the link.
#include <gtest/gtest.h>

#include <type_traits>

#include "effects/rondo/rondo.h"
#include "effects/tidewarp/pvocsmear.h"

static_assert(!std::is_same_v<rondofx::pvocinfo, tidewarp::pvocinfo>, "two records, one per effect");

namespace {

// Each record is built and cleared by its own effect's code: rondo's keeps
// its hop indices when cleared and holds 32768 phases per array, tidewarp's
// starts its indices over and holds 8193. Were one definition to stand for
// both, one of the two would come out with the other's layout or clearing.
TEST(RondoBesideTidewarp, EachPvocinfoIsItsOwnEffects) {
    rondofx::pvocinfo loop;
    tidewarp::pvocinfo smear;
    EXPECT_EQ(loop.sumPhase - loop.lastPhase, rondofx::pvocinfo::kPhaseSize);
    EXPECT_EQ(smear.sumPhase - smear.lastPhase, tidewarp::pvocinfo::kBins);
    EXPECT_NE(rondofx::pvocinfo::kPhaseSize, tidewarp::pvocinfo::kBins);

    loop.analysisIndex = smear.analysisIndex = 5;
    loop.lastPhase[3] = smear.lastPhase[3] = 1.0f;
    loop.clearMemory();
    smear.clearMemory();
    EXPECT_EQ(loop.analysisIndex, 5);
    EXPECT_EQ(smear.analysisIndex, 0);
    EXPECT_EQ(loop.lastPhase[3], 0.0f);
    EXPECT_EQ(smear.lastPhase[3], 0.0f);
}

}  // namespace
