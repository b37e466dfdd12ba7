/*
 * Pins how single results fold into one running verdict, for scans and for setups. The two helpers
 * start at kVerdictClean and fold a list from left to right, each with its own fold function, so a
 * table row can hold a whole list. The setup fold is checked on single pairs.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "walker/verdict.h"

namespace korm::walker {
namespace {

uint16_t FoldFiles(std::initializer_list<uint16_t> results) {
    uint16_t verdict = kVerdictClean;
    for (const uint16_t result : results) verdict = FoldScanResult(verdict, result);
    return verdict;
}

uint16_t FoldVerdicts(std::initializer_list<uint16_t> results) {
    uint16_t verdict = kVerdictClean;
    for (const uint16_t result : results) verdict = FoldScanVerdict(verdict, result);
    return verdict;
}

// From strongest to weakest the rows rank 6, 2, 3, 4, 5, 1, which is not the order of the numbers;
// 0, 9 and 0xFFFF leave the verdict as it was.
TEST(ScanVerdict, FileResultsFoldByRank) {
    const struct {
        std::initializer_list<uint16_t> results;
        uint16_t verdict;
    } cases[] = {
        {{5, 3, 4}, 3}, {{2, 6}, 6},  {{6, 2}, 6},       {{7}, 6},       {{8}, 6},
        {{0, 1, 9}, 1}, {{5, 4}, 4},  {{4, 3, 2}, 2},    {{2, 3, 4, 5}, 2}, {{}, 1},
        {{0xFFFF}, 1},  {{5, 9}, 5},  {{3, 8, 2}, 6},
    };
    for (const auto& c : cases) EXPECT_EQ(FoldFiles(c.results), c.verdict);
}

TEST(ScanVerdict, NestedVerdictsFoldLikeListEntries) {
    // A subdirectory or a list entry passes 7 and 8 through unranked: only
    // a file's result counts them as 6.
    const struct {
        uint16_t verdict;
        uint16_t nested;
        uint16_t folded;
    } cases[] = {
        {3, 2, 2}, {4, 2, 2}, {5, 2, 2}, {1, 2, 2}, {6, 2, 6}, {2, 1, 2}, {6, 1, 6},
        {5, 3, 3}, {2, 3, 2}, {3, 4, 3}, {1, 5, 5}, {1, 6, 6}, {1, 7, 1}, {3, 0, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldScanVerdict(c.verdict, c.nested), c.folded) << c.verdict << " " << c.nested;
    }
    // By the rows above, 1 goes to 5, then to 3, and 4 leaves it at 3.
    EXPECT_EQ(FoldVerdicts({5, 3, 4}), 3);
    EXPECT_EQ(FoldVerdicts({1, 1}), 1);
}

TEST(SetupVerdict, TwoOnceAnyResultIsTwo) {
    EXPECT_EQ(FoldSetupVerdict(1, 2), 2);
    EXPECT_EQ(FoldSetupVerdict(2, 1), 2);
    EXPECT_EQ(FoldSetupVerdict(1, 1), 1);
    EXPECT_EQ(FoldSetupVerdict(1, 3), 1);
    // The whole value counts: the low byte of 0x102 is 2, yet the verdict stays 1.
    EXPECT_EQ(FoldSetupVerdict(1, 0x102), 1);
}

}  // namespace
}  // namespace korm::walker
