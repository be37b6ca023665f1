/*
 * Checks how a lookup record, a map of lowercase keys to strings, becomes ADIF field values. A
 * parameterised table runs adifLatitude and adifLongitude on decimal-degree text. Each must give a
 * hemisphere letter, three-digit degrees and minutes to three decimals, or an empty string when
 * the text is out of range or not a plain number. The adifValues tests then check the order of the
 * fields. They also check that the place fields drop out when the second argument is false, and
 * that empty or unusable entries are left out.
 */
#include "adi/enrich_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vok::adi {
namespace {

// One table row: the input text and the latitude and longitude expected from it, where an empty
// expectation means the function refuses the input.
struct AngleCase {
  std::string degrees;
  std::string latitude;
  std::string longitude;
};

class AngleTest : public ::testing::TestWithParam<AngleCase> {};

TEST_P(AngleTest, WritesAdifDegreesAndMinutes) {
  EXPECT_EQ(adifLatitude(GetParam().degrees), GetParam().latitude);
  EXPECT_EQ(adifLongitude(GetParam().degrees), GetParam().longitude);
}

// Worked rows: 0.1 degree times 60 is 6 minutes, so 39.1 gives N039 06.000, and 0.58 times 60 is
// 34.8, so -94.58 gives W094 34.800. A latitude beyond 90 yields an empty string while the
// longitude still takes values up to 180.
INSTANTIATE_TEST_SUITE_P(
    Table, AngleTest,
    ::testing::Values(AngleCase{"39.1", "N039 06.000", "E039 06.000"},
                      AngleCase{"-94.58", "", "W094 34.800"},
                      AngleCase{" -33.870 ", "S033 52.200", "W033 52.200"},
                      AngleCase{"0", "N000 00.000", "E000 00.000"},
                      AngleCase{"+90", "N090 00.000", "E090 00.000"},
                      AngleCase{"-180", "", "W180 00.000"},
                      // Minutes that round up to 60 carry into the degrees.
                      AngleCase{"12.9999999", "N013 00.000", "E013 00.000"},
                      AngleCase{"180.5", "", ""}, AngleCase{"", "", ""},
                      AngleCase{"north", "", ""}, AngleCase{"1e400", "", ""},
                      AngleCase{"nan", "", ""}, AngleCase{"12,5", "", ""}));

using Record = std::map<std::string, std::string>;
using Values = std::vector<std::pair<std::string, std::string>>;

// Holds every key the mapping reads, plus zip, which appears in no expected output, so a key
// outside the table is dropped.
const Record kFull = {{"fname", "Pat"},       {"name", "Example"},   {"addr2", "Springfield"},
                      {"grid", "EM29"},       {"country", "United States"}, {"state", "MO"},
                      {"county", "Jackson"},  {"lat", "39.1"},      {"lon", "-94.58"},
                      {"dxcc", "291"},        {"cqzone", "4"},       {"ituzone", "7"},
                      {"email", "pat@example.org"}, {"zip", "64101"}};

TEST(AdifValuesTest, MapsTheRecordInTableOrder) {
  // NAME joins fname and name with a space, and CNTY puts the state and a comma before the county.
  EXPECT_EQ(adifValues(kFull, true),
            (Values{{"NAME", "Pat Example"}, {"QTH", "Springfield"}, {"GRIDSQUARE", "EM29"},
                    {"COUNTRY", "United States"}, {"STATE", "MO"}, {"CNTY", "MO,Jackson"},
                    {"LAT", "N039 06.000"}, {"LON", "W094 34.800"}, {"DXCC", "291"},
                    {"CQZ", "4"}, {"ITUZ", "7"}, {"EMAIL", "pat@example.org"}}));
}

// A portable or prefixed call was not at the home station's place.
TEST(AdifValuesTest, LeavesOutThePlaceForAnotherCall) {
  // With the second argument false, only NAME and EMAIL are written from the same record.
  EXPECT_EQ(adifValues(kFull, false),
            (Values{{"NAME", "Pat Example"}, {"EMAIL", "pat@example.org"}}));
}

TEST(AdifValuesTest, LeavesOutWhatTheRecordLacksOrCannotBe) {
  // The name is trimmed, and a county without a state stays bare. The dxcc 29x is not a number,
  // cqzone is empty and lat 95 is beyond 90, so all three are dropped.
  EXPECT_EQ(adifValues({{"name", " Example "}, {"county", "Jackson"}, {"dxcc", "29x"},
                        {"cqzone", ""}, {"lat", "95"}},
                       true),
            (Values{{"NAME", "Example"}, {"CNTY", "Jackson"}}));
  // A first name alone still gives NAME, with no trailing space.
  EXPECT_EQ(adifValues({{"fname", "Pat"}}, true), (Values{{"NAME", "Pat"}}));
  EXPECT_TRUE(adifValues({}, true).empty());
}

}  // namespace
}  // namespace vok::adi
