// Which rows a result's card has, with which values, for the records a ham meets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/card.h"
#include "card/value_forms.h"

namespace vok::card {

// Defined in Row's namespace so gtest finds it by argument-dependent lookup; a failing comparison
// of row vectors then prints each row as "label: value" rather than raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.label << ": " << row.value; }

namespace {

// 2026-12-18 14:32:00 UTC.
constexpr std::int64_t kNow = 1797604320;

const prefix::Place kUnitedStates{"United States", 291, "NA", 5, 8, 37.53, -91.67, -5};
// The minimal and not-found cases show this entry's name, DXCC number, continent and zones
// reaching the country row, and its last value, 1, turning 14:32 UTC into 15:32 (UTC+1).
const prefix::Place kGermany{"Fed. Rep. of Germany", 230, "EU", 14, 28, 51, 10, 1};
// The long path is the short one turned by 180 degrees: 299.6 - 180 = 119.6. The card prints these
// numbers as given and computes no heading of its own.
const Heading kToMissouri{299.6, 119.6, "WNW"};

// A found, cached record with an own position, so every row appears; the cases below start from it
// or from an empty CardInput and change only what they test.
CardInput full() {
  CardInput input;
  input.ok = true;
  input.fields = {{"fname", "John"},     {"name", "Smith"},    {"addr1", "1 Main St"},
                  {"addr2", "Springfield"}, {"state", "MO"},   {"country", "United States"},
                  {"dxcc", "291"},        {"cqzone", "4"},      {"ituzone", "7"},
                  {"grid", "EM37"},       {"lat", "37.2"},      {"lon", "-93.3"},
                  {"GMTOffset", "-6"},    {"qslmgr", "W1XYZ"},  {"lotw", "1"},
                  {"eqsl", "1"},          {"mqsl", "1"},        {"email", "john@example.org"}};
  input.heading = kToMissouri;
  input.cached = true;
  // Three days and five seconds old; the age is shown in whole days rounded down, so it reads
  // "cached 3 days ago".
  input.fetchedAt = kNow - 3 * 86400 - 5;
  // Distances are measured from here; without an own position the card has neither heading nor
  // distance rows.
  input.ownPosition = std::pair{52.5, 13.4};
  input.place = kUnitedStates;
  input.now = kNow;
  return input;
}

// Labels are the k-constants, taken as string_view and copied into each Row's own string.
std::vector<Row> rows(std::initializer_list<std::pair<std::string_view, std::string>> items) {
  std::vector<Row> result;
  for (const auto& [label, value] : items) result.push_back({std::string(label), value});
  return result;
}

struct Case {
  const char* what;
  CardInput input;
  std::vector<Row> expected;
};

// Takes the input by value, so each case edits its own copy of full() or of an empty CardInput.
CardInput with(CardInput input, auto change) {
  change(input);
  return input;
}

TEST(CardTest, RowsOfEachKindOfResult) {
  const Case cases[] = {
      {"full record", full(),
       rows({{kQth, "Springfield, MO"},
             {kCountry, "United States (DXCC 291), NA, CQ 4, ITU 7"},
             {kGrid, "EM37"},
             {kHeading, "299.6\u00b0 (WNW), long path 119.6\u00b0"},
             {kDistance, "7795 km"},
             {kLocalTime, "08:32 (UTC-6)"},
             {kQsl, "via W1XYZ; LoTW, eQSL, direct"},
             {kEmail, "john@example.org"},
             {kRecord, "cached 3 days ago"}})},
      {"miles", with(full(), [](CardInput& i) { i.unit = DistanceUnit::mi; }),
       rows({{kQth, "Springfield, MO"},
             {kCountry, "United States (DXCC 291), NA, CQ 4, ITU 7"},
             {kGrid, "EM37"},
             {kHeading, "299.6\u00b0 (WNW), long path 119.6\u00b0"},
             {kDistance, "4844 mi"},
             {kLocalTime, "08:32 (UTC-6)"},
             {kQsl, "via W1XYZ; LoTW, eQSL, direct"},
             {kEmail, "john@example.org"},
             {kRecord, "cached 3 days ago"}})},
      // The country file fills the country, the zones and the offset; no own position
      // means no heading and no distance.
      {"minimal record, no own position",
       with(CardInput{}, [](CardInput& i) {
         // A name alone makes no row, and lotw "0" with an empty eqsl makes no QSL row, so only
         // the country file's rows and the record's age remain.
         i.ok = true;
         i.fields = {{"name", "Smith"}, {"lotw", "0"}, {"eqsl", ""}};
         i.place = kGermany;
         i.now = kNow;
       }),
       rows({{kCountry, "Fed. Rep. of Germany (DXCC 230), EU, CQ 14, ITU 28"},
             {kLocalTime, "15:32 (UTC+1)"},
             {kRecord, "live"}})},
      {"grid only", with(CardInput{}, [](CardInput& i) {
         i.ok = true;
         // A state without a non-empty addr2 makes no QTH row; offset 5.5 prints as UTC+5:30, so
         // 14:32 UTC reads 20:02.
         i.fields = {{"grid", "JO62"}, {"addr2", ""}, {"state", "BE"}, {"GMTOffset", "5.5"}};
         i.cached = false;
         i.now = kNow;
       }),
       rows({{kGrid, "JO62"}, {kLocalTime, "20:02 (UTC+5:30)"}, {kRecord, "live"}})},
      // A designator puts the station in another entity: the heading and distance go there,
      // and the home record's QTH says so.
      {"operating elsewhere", with(full(), [](CardInput& i) {
         // Only the distance follows the station: from 52.5, 13.4 to 51, 10 gives 287 km, while
         // the heading row still prints the input's heading.
         i.station = std::pair{51.0, 10.0};
         i.operatingFrom = "Fed. Rep. of Germany";
         i.recordSource = "xml.vok.radio";  // the data service's records read as ever
       }),
       rows({{kQth, "Springfield, MO; operating from Fed. Rep. of Germany"},
             {kCountry, "United States (DXCC 291), NA, CQ 4, ITU 7"},
             {kGrid, "EM37"},
             {kHeading, "299.6\u00b0 (WNW), long path 119.6\u00b0"},
             {kDistance, "287 km"},
             {kLocalTime, "08:32 (UTC-6)"},
             {kQsl, "via W1XYZ; LoTW, eQSL, direct"},
             {kEmail, "john@example.org"},
             {kRecord, "cached 3 days ago"}})},
      // A record that names another entity than the file keeps its own country, unfilled.
      {"record and country file disagree", with(CardInput{}, [](CardInput& i) {
         i.ok = true;
         // The country row takes only the record's name and number; the place's continent, zones
         // and offset are not used, so there is no local time row either.
         i.fields = {{"country", "Canada"}, {"dxcc", "1"}, {"qslmgr", "VE3XYZ"}};
         i.place = kUnitedStates;
         i.now = kNow;
       }),
       rows({{kCountry, "Canada (DXCC 1)"}, {kQsl, "via VE3XYZ"}, {kRecord, "live"}})},
      // Texts stay as the record has them: a view escapes them for its medium.
      {"UTF-8 and markup characters", with(CardInput{}, [](CardInput& i) {
         i.ok = true;
         i.fields = {{"addr2", "Zürich <Altstadt>"}, {"email", "a&b@example.org"}, {"eqsl", "1"}};
         i.cached = true;
         // Exactly two hours, shown as "2 hours ago"; the source hamqth.com is named "from
         // HamQTH", while xml.vok.radio above adds no source.
         i.fetchedAt = kNow - 7200;
         i.now = kNow;
         i.recordSource = "hamqth.com";
       }),
       rows({{kQth, "Zürich <Altstadt>"},
             {kQsl, "eQSL"},
             {kEmail, "a&b@example.org"},
             {kRecord, "from HamQTH, cached 2 hours ago"}})},
      // A failure shows what the country file knows, the heading to the entity's centre.
      {"not found", with(CardInput{}, [](CardInput& i) {
         // ok stays false, so record fields such as addr2 are not shown, there is no Record row,
         // and the heading comes from placeHeading.
         i.fields = {{"addr2", "ignored"}};
         i.place = kGermany;
         i.placeHeading = Heading{52.4, 232.4, "NE"};
         i.now = kNow;
       }),
       rows({{kCountry, "Fed. Rep. of Germany (DXCC 230), EU, CQ 14, ITU 28"},
             {kHeading, "52.4\u00b0 (NE), long path 232.4\u00b0"},
             {kLocalTime, "15:32 (UTC+1)"}})},
      {"failure the country file cannot place", with(CardInput{}, [](CardInput& i) { i.now = kNow; }),
       {}},
  };
  // Each failure carries c.what, so one bad case does not hide the others.
  for (const Case& c : cases) {
    EXPECT_EQ(cardRows(c.input), c.expected) << c.what;
  }
}

TEST(CardTest, ValueForms) {
  EXPECT_EQ(utcOffsetText(0), "UTC");
  EXPECT_EQ(utcOffsetText(-3.5), "UTC-3:30");
  EXPECT_EQ(utcOffsetText(5.75), "UTC+5:45");
  // 300 s after the epoch is 00:05 UTC; six hours back gives 18:05 of the day before, so the hour
  // wraps instead of going negative.
  EXPECT_EQ(localTimeValue(-6, 300), "18:05 (UTC-6)");  // the day before the epoch
  // An offset of 14.5 hours yields no local time at all.
  EXPECT_EQ(localTimeValue(14.5, kNow), std::nullopt);
  // Negative zero prints as plain "UTC", the same as 0.
  EXPECT_EQ(localTimeValue(-0.0, kNow), "14:32 (UTC)");

  EXPECT_EQ(recordValue(std::nullopt, std::nullopt, kNow), "live");
  EXPECT_EQ(recordValue(true, std::nullopt, kNow), "cached");
  // A fetch time ahead of now counts as less than a minute, not as a negative age.
  EXPECT_EQ(recordValue(true, kNow + 600, kNow), "cached less than a minute ago");
  EXPECT_EQ(recordValue(true, kNow - 60, kNow), "cached 1 minute ago");
  // 3599 s is 59.98 minutes, rounded down to 59.
  EXPECT_EQ(recordValue(true, kNow - 3599, kNow), "cached 59 minutes ago");
  EXPECT_EQ(recordValue(true, kNow - 86400, kNow), "cached 1 day ago");
  EXPECT_EQ(recordValue(true, kNow - 2 * 86400, kNow, "HamQTH"), "from HamQTH, cached 2 days ago");

  // 0.4 km rounds to 0 and is still printed with its unit.
  EXPECT_EQ(distanceValue(0.4, DistanceUnit::km), "0 km");
  // Both pairs are antipodes, half a great circle apart, so the two distances must be equal.
  EXPECT_EQ(distanceKm(0, 0, 0, 180).value(), distanceKm(90, 0, -90, 0).value());
  // 1e308 * 10 overflows to infinity, and a non-finite coordinate gives no distance.
  EXPECT_EQ(distanceKm(0, 0, 0, 1e308 * 10), std::nullopt);
  EXPECT_EQ(distanceUnitFromText("mi"), DistanceUnit::mi);
  // Only the unit's short name is accepted.
  EXPECT_EQ(distanceUnitFromText("miles"), std::nullopt);
}

}  // namespace
}  // namespace vok::card
