/*
 * Checks that addPrefixValues appends country, DXCC, CQ zone, ITU zone and continent from a prefix
 * Place only for the keys the list lacks. Entries already present keep their values and their
 * positions.
 */
#include "adi/prefix_fields.h"

#include <gtest/gtest.h>

namespace vok::adi {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

const prefix::Place kGermany{"Fed. Rep. of Germany", 230, "EU", 14, 28, 51, 10};

TEST(PrefixFieldsTest, FillsOnlyWhatTheLookupLeftOut) {
  Values values{{"NAME", "Anna"}, {"COUNTRY", "Germany"}, {"DXCC", "230"}};
  addPrefixValues(values, kGermany);
  // The COUNTRY of Germany is kept although the Place names it differently, and only the three
  // missing keys are appended.
  EXPECT_EQ(values, (Values{{"NAME", "Anna"}, {"COUNTRY", "Germany"}, {"DXCC", "230"},
                            {"CQZ", "14"}, {"ITUZ", "28"}, {"CONT", "EU"}}));

  Values none;
  addPrefixValues(none, kGermany);
  EXPECT_EQ(none, (Values{{"COUNTRY", "Fed. Rep. of Germany"}, {"DXCC", "230"}, {"CQZ", "14"},
                          {"ITUZ", "28"}, {"CONT", "EU"}}));
}

}  // namespace
}  // namespace vok::adi
