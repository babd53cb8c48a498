// When work computed ahead may be done: Settling, driven as the effects drive
// it, a block at a time (each block tells the changes at its start, then asks
// at its end), over a table of change times.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "effects/settling.h"

namespace {

struct Row {
    const char* what;
    int64_t hop;
    std::vector<int64_t> changes;  // ascending sample times
    int64_t at;                    // asked at this time, at or after the last change
    bool settled;
};

std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.what; }

// The answer at r.at when blocks end at every change time and at r.at: the
// block ending at a change asks there, the next one tells the change.
bool settledAt(const Row& r) {
    Settling s;
    for (int64_t t : r.changes) {
        (void)s.settled(t, r.hop);
        s.changed(t, r.hop);
    }
    return s.settled(r.at, r.hop);
}

class SettlingTable : public ::testing::TestWithParam<Row> {};

TEST_P(SettlingTable, ChangeTimesAgainstSettled) { EXPECT_EQ(settledAt(GetParam()), GetParam().settled); }

// Hop 256: two hops are 512 samples.
const Row kRows[] = {
    {"a first change at time 0 is lone", 256, {0}, 0, true},
    {"a first change later is lone", 256, {1000}, 1000, true},
    {"a change far from the last is lone", 256, {0, 5000}, 5000, true},
    {"a change within two hops of the last unsettles", 256, {0, 511}, 511, false},
    {"a change exactly two hops after the last is lone", 256, {0, 512}, 512, true},
    {"one hop after the last change still unsettled", 256, {0, 100}, 356, false},
    {"two hops after the first but not the last still unsettled", 256, {0, 100}, 512, false},
    {"a sample short of two hops after the last still unsettled", 256, {0, 100}, 611, false},
    {"settled again exactly two hops after the last", 256, {0, 100}, 612, true},
    {"settled again long after", 256, {0, 100}, 100000, true},
    {"a chain of close changes: unsettled until two hops after the last", 256, {0, 300, 600, 900}, 1411, false},
    {"a chain of close changes: settled two hops after the last", 256, {0, 300, 600, 900}, 1412, true},
    {"a lone change once settled again keeps it settled", 256, {0, 100, 612}, 612, true},
    {"a change within two hops of the last after a lone one", 256, {0, 5000, 5400}, 5400, false},
    {"the hop given: within two hops of 1024", 1024, {0, 2047}, 2047, false},
    {"the hop given: two hops of 1024 apart is lone", 1024, {0, 2048}, 2048, true},
    {"the hop given: one hop of 1024 after the last", 1024, {0, 10}, 1034, false},
    {"the hop given: two hops of 1024 after the last", 1024, {0, 10}, 2058, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, SettlingTable, ::testing::ValuesIn(kRows));

}  // namespace
