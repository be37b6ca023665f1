#include "update/version_compare.h"

#include <gtest/gtest.h>

namespace vok::update {
namespace {

struct Case {
  const char* remote;
  const char* current;
  bool newer;
};

class IsNewer : public testing::TestWithParam<Case> {};

TEST_P(IsNewer, ComparesPieceByPiece) {
  const Case& c = GetParam();
  EXPECT_EQ(isNewer(c.remote, c.current), c.newer) << c.remote << " vs " << c.current;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IsNewer,
    testing::Values(
        // Numbers, not text.
        Case{"1.10", "1.9", true}, Case{"1.9", "1.10", false}, Case{"1.0.1", "1.0.0", true},
        // Missing pieces are 0.
        Case{"2.0", "2", false}, Case{"2", "2.0.0", false}, Case{"2.0.1", "2", true},
        // Pieces that are not numbers count as 0.
        Case{"1.2.3-beta", "1.2.0", false}, Case{"1.2.4-beta", "1.2.3", false},
        Case{"V2", "1", false}, Case{"1.x", "1.0", false}, Case{"1. 2", "1.0", false},
        // Empty pieces are dropped.
        Case{"1..3", "1.3", false}, Case{"1.3", "1..3", false}, Case{"1..4", "1.3", true},
        Case{".2.", "2", false}, Case{"...", "0", false}, Case{"", "0", false},
        // Signs and leading zeros.
        Case{"+2", "2", false}, Case{"2", "+2", false}, Case{"-1", "0", false}, Case{"0", "-1", true},
        Case{"007", "7", false}, Case{"1.010", "1.9", true}, Case{"+-1", "0", false},
        Case{"+", "0", false}, Case{"--1", "-2", true},
        // 64-bit limits: the extremes fit, one past them counts as 0.
        Case{"9223372036854775807", "9223372036854775806", true},
        Case{"9223372036854775808", "1", false}, Case{"-9223372036854775808", "-9223372036854775807", false},
        Case{"-9223372036854775807", "-9223372036854775808", true},
        Case{"0", "-9223372036854775809", false},
        // The running version unknown ("0"): any positive piece is newer.
        Case{"0.0.1", "0", true}, Case{"0", "0", false}));

}  // namespace
}  // namespace vok::update
