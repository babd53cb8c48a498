// The processor module: the rule by which timing picks the sine bank's inner
// loop, and that the pick is made once per process.
#include <gtest/gtest.h>

#include "engine/processor.h"

namespace {

using processor::BankLoop;
using processor::BankTimes;

struct PickCase {
    const char* what;
    BankTimes times;  // nanoseconds per form, 0 for a form not timed
    BankLoop standing;
    BankLoop picked;
};

// The standing form stays unless another is faster by more than a tenth of
// its time; then the fastest wins. Inverting either comparison picks another form.
const PickCase kPickCases[] = {
    {"the 16-lane gathers fastest", {83000, 46000, 23000, 43000, 22000, 35000}, BankLoop::Avx512Gather,
     BankLoop::Avx512Gather},
    {"a form 4% faster does not displace the standing one", {83000, 46000, 23000, 43000, 22000, 35000},
     BankLoop::Avx2Gather, BankLoop::Avx2Gather},
    {"exactly a tenth faster is not enough", {83000, 46000, 19800, 43000, 22000, 35000}, BankLoop::Avx512Gather,
     BankLoop::Avx512Gather},
    {"more than a tenth faster wins", {83000, 46000, 19000, 43000, 22000, 35000}, BankLoop::Avx512Gather,
     BankLoop::Avx2Gather},
    {"of several faster forms the fastest", {83000, 46000, 15000, 14000, 22000, 12000}, BankLoop::Avx512Gather,
     BankLoop::Avx512Loads},
    {"slow gathers give way to loads", {83000, 46000, 40000, 21000, 52000, 18000}, BankLoop::Avx512Gather,
     BankLoop::Avx512Loads},
    {"forms not timed are never picked", {83000, 46000, 0, 0, 0, 0}, BankLoop::Vec4, BankLoop::Vec4},
    {"scalar wins where it is clearly faster", {70000, 90000, 0, 0, 0, 0}, BankLoop::Vec4, BankLoop::Scalar},
};

TEST(Processor, TimingPicksTheStandingFormUnlessAnotherIsClearlyFaster) {
    for (const PickCase& c : kPickCases)
        EXPECT_EQ(processor::pickBankLoop(c.times, c.standing), c.picked) << c.what;
}

TEST(Processor, TheStandingFormIsTheWidestGatherThatRunsHere) {
    const BankLoop standing = processor::widestGather();
    EXPECT_TRUE(processor::runsHere(standing));
    EXPECT_TRUE(standing == BankLoop::Vec4 || standing == BankLoop::Avx2Gather || standing == BankLoop::Avx512Gather);
    for (BankLoop wider : {BankLoop::Avx2Gather, BankLoop::Avx512Gather})
        EXPECT_TRUE(int(wider) <= int(standing) || !processor::runsHere(wider)) << int(wider);
    const processor::Features cpu = processor::features();
    EXPECT_EQ(processor::runsHere(BankLoop::Avx2Loads), cpu.avx2);
    EXPECT_EQ(processor::runsHere(BankLoop::Avx512Loads), cpu.avx512f);
}

// Four lanes twice as fast as every other form: picked whatever the standing form.
int firstTimings = 0;
BankTimes fourLanesFastest() {
    ++firstTimings;
    return {90000, 30000, 60000, 60000, 60000, 60000};
}
int laterTimings = 0;
BankTimes scalarFastest() {
    ++laterTimings;
    return {10000, 90000, 90000, 90000, 90000, 90000};
}

TEST(Processor, TheSineBankIsTimedOncePerProcess) {
    EXPECT_EQ(processor::sineBankLoop(fourLanesFastest), BankLoop::Vec4);
    EXPECT_EQ(processor::sineBankLoop(scalarFastest), BankLoop::Vec4);
    EXPECT_EQ(firstTimings, 1);
    EXPECT_EQ(laterTimings, 0);
}

}  // namespace
