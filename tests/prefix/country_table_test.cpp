#include "prefix/country_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "prefix/country_file.h"
#include "prefix/operating_place.h"

namespace vok::prefix {
namespace {

const CountryTable& systemTable() {
  static const CountryTable table = [] {
    std::ifstream file(kSystemCountryFile);
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::size_t> malformed;
    CountryTable parsed = CountryTable::parse(
        text.str(), [&malformed](std::size_t line, std::string_view) { malformed.push_back(line); });
    EXPECT_TRUE(malformed.empty()) << "first malformed line " << malformed.front();
    return parsed;
  }();
  return table;
}

struct CallCase {
  std::string call;
  std::string country;  // empty: no answer
  int dxcc = 0;
  std::string continent;
  int cq = 0;
  int itu = 0;
};

CallCase Unknown(std::string call) { return {std::move(call), "", 0, "", 0, 0}; }

class SystemFileTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(SystemFileTest, ResolvesTheCall) {
  const CallCase& want = GetParam();
  const auto place = systemTable().resolve(want.call);
  if (want.country.empty()) {
    EXPECT_FALSE(place) << place->country;
    return;
  }
  ASSERT_TRUE(place);
  EXPECT_EQ(place->country, want.country);
  EXPECT_EQ(place->dxcc, want.dxcc);
  EXPECT_EQ(place->continent, want.continent);
  EXPECT_EQ(place->cqZone, want.cq);
  EXPECT_EQ(place->ituZone, want.itu);
}

const std::string kUs = "United States", kGermany = "Fed. Rep. of Germany";
const std::string kAsiaticRussia = "Asiatic Russia";

INSTANTIATE_TEST_SUITE_P(
    Table, SystemFileTest,
    ::testing::Values(
        CallCase{"W1AW", kUs, 291, "NA", 5, 8},
        CallCase{"k6xyz", kUs, 291, "NA", 3, 6},  // a zone override of the area's prefix
        CallCase{"DL1ABC", kGermany, 230, "EU", 14, 28},
        CallCase{" dj2xx ", kGermany, 230, "EU", 14, 28},
        CallCase{"KH6ABC", "Hawaii", 110, "OC", 31, 61},
        CallCase{"AA2TT", "Hawaii", 110, "OC", 31, 61},  // an exact call beats the prefix AA
        CallCase{"AA2TT/P", "Hawaii", 110, "OC", 31, 61},
        CallCase{"KL7XX", "Alaska", 6, "NA", 1, 1},
        CallCase{"RA9ABC", kAsiaticRussia, 15, "AS", 17, 30},
        CallCase{"RA0ZZ", kAsiaticRussia, 15, "AS", 19, 35},  // the longest prefix, RA0Z
        CallCase{"UA1ABC/0", kAsiaticRussia, 15, "AS", 18, 32},  // moved to area 0: UA0A
        CallCase{"W1AW/6", kUs, 291, "NA", 3, 6},
        CallCase{"UA1ABC", "European Russia", 54, "EU", 16, 29},
        // The file's exact calls may carry a suffix and an override of their own.
        CallCase{"N2NL/MM", kUs, 291, "NA", 7, 8},
        CallCase{"DL/W1AW", kGermany, 230, "EU", 14, 28},
        CallCase{"W1AW/KH6", "Hawaii", 110, "OC", 31, 61},
        CallCase{"W1AW/VE3", "Canada", 1, "NA", 4, 4},
        CallCase{"KH6/DL1ABC", "Hawaii", 110, "OC", 31, 61},
        CallCase{"W1AW/P", kUs, 291, "NA", 5, 8},
        CallCase{"W1AW/QRP", kUs, 291, "NA", 5, 8},
        CallCase{"DL/W1AW/P", kGermany, 230, "EU", 14, 28},
        Unknown("W1AW/MM"), Unknown("DL1ABC/AM"),
        Unknown("Q1ABC"), Unknown(""), Unknown("/"), Unknown("DL1\u00c4BC"),
        Unknown("W1AW, DL1ABC")));

// A designator of another entity moves the station there; suffixes, the home entity's call
// areas and designators leave it at home; at sea or in the air it has no place.
TEST(SystemFileTest, SaysWhereACallWorksFrom) {
  using Kind = Operating::Kind;
  const struct {
    const char* call;
    Kind kind;
    std::string entity;
  } cases[] = {
      {"DL/W1AW", Kind::elsewhere, kGermany},
      {"dl/w1aw/p", Kind::elsewhere, kGermany},
      {"W1AW/KH6", Kind::elsewhere, "Hawaii"},
      {"VP2E/K1ABC", Kind::elsewhere, "Anguilla"},
      {"UA1ABC/0", Kind::elsewhere, kAsiaticRussia},
      {"W1AW", Kind::home, ""},
      {"W1AW/P", Kind::home, ""},
      {"W1AW/M", Kind::home, ""},
      {"W1AW/QRP", Kind::home, ""},
      {"W1AW/4", Kind::home, ""},
      {"K/W1AW", Kind::home, ""},
      {"AA2TT/P", Kind::home, ""},
      {"Q9/W1AW", Kind::home, ""},  // a designator the file does not know says nothing
      {"W1AW/MM", Kind::moving, ""},
      {"DL1ABC/AM", Kind::moving, ""},
      {"N2NL/MM", Kind::moving, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const Operating operating = operatingFrom(systemTable(), c.call);
    EXPECT_EQ(operating.kind, c.kind);
    EXPECT_EQ(operating.place ? operating.place->country : "", c.entity);
  }
  const Operating germany = operatingFrom(systemTable(), "DL/W1AW");
  ASSERT_TRUE(germany.place);
  EXPECT_EQ(*germany.place, *systemTable().resolve("DL1ABC"));
}

TEST(SystemFileTest, GivesPositionsNorthAndEast) {
  const auto usa = systemTable().resolve("W1AW");
  ASSERT_TRUE(usa);
  EXPECT_DOUBLE_EQ(usa->lat, 37.60);
  EXPECT_DOUBLE_EQ(usa->lon, -91.87);  // written 91.87 west positive
  const auto germany = systemTable().resolve("DL1ABC");
  ASSERT_TRUE(germany);
  EXPECT_DOUBLE_EQ(germany->lon, 10.0);
  // On the meridian: 0, which JSON would otherwise write as -0.0.
  const auto antarctica = systemTable().resolve("KC4AAA");
  ASSERT_TRUE(antarctica);
  EXPECT_FALSE(std::signbit(antarctica->lon));
}

// Every override, and lines the reader must skip.
constexpr std::string_view kHandMade =
    "ZZ,Testland,901,EU,14,28,50.00,-10.00,-1.0,ZZ ZY(5)[9] ZX<40.5/75.25> ZW{AS} ZV~-3.0~ "
    "=ZZ1CALL(3)[7]{NA}<-12/-170> zv9low;\n"
    "*ZZ9,Testland WAE only,901,EU,15,28,50,-10,-1.0,ZZ9;\r\n"
    "\n"
    "ZQ,Too few fields,902,EU,14,28,50,10,1.0\n"
    "ZQ,Bad number,9x,EU,14,28,50,10,1.0,ZQ;\n"
    "ZQ,Bad continent,902,XX,14,28,50,10,1.0,ZQ;\n"
    "ZQ,Zone out of range,902,EU,41,28,50,10,1.0,ZQ;\n"
    "ZQ,North of the pole,902,EU,14,28,91,10,1.0,ZQ;\n"
    "ZQ,No end,902,EU,14,28,50,10,1.0,ZQ\n"
    "ZQ,Bad override,902,EU,14,28,50,10,1.0,ZQ(99);\n"
    "ZQ,Unclosed override,902,EU,14,28,50,10,1.0,ZQ[28;\n"
    "ZQ,No prefixes,902,EU,14,28,50,10,1.0,;\n"
    "ZQ,Bad character,902,EU,14,28,50,10,1.0,Z-Q;\n"
    "YY,Second land,903,AF,33,37,10,-20,-2.0,YY ZZ;\n";

TEST(CountryTableTest, AppliesEachOverride) {
  const CountryTable table = CountryTable::parse(kHandMade);
  const auto plain = table.resolve("ZZ2AB");
  ASSERT_TRUE(plain);
  // The file's offsets count west positive: -1.0 is an hour ahead of UTC.
  EXPECT_EQ(*plain, (Place{"Testland", 901, "EU", 14, 28, 50, 10, 1}));
  EXPECT_EQ(*table.resolve("ZY2AB"), (Place{"Testland", 901, "EU", 5, 9, 50, 10, 1}));
  EXPECT_EQ(*table.resolve("ZX2AB"), (Place{"Testland", 901, "EU", 14, 28, 40.5, -75.25, 1}));
  EXPECT_EQ(*table.resolve("ZW2AB"), (Place{"Testland", 901, "AS", 14, 28, 50, 10, 1}));
  EXPECT_EQ(*table.resolve("ZV2AB"), (Place{"Testland", 901, "EU", 14, 28, 50, 10, 3}));
  EXPECT_EQ(*table.resolve("zz1call"), (Place{"Testland", 901, "NA", 3, 7, -12, 170, 1}));
  EXPECT_EQ(table.resolve("ZV9LOW")->country, "Testland");  // the list is read in any case
  // The first entity to name a prefix keeps it; WAE-only lines are not read.
  EXPECT_EQ(table.resolve("ZZ9AA")->country, "Testland");
  EXPECT_EQ(table.resolve("YY1A")->country, "Second land");
  EXPECT_EQ(table.entityCount(), 2u);
}

TEST(CountryTableTest, ReportsEachMalformedLineByNumber) {
  std::vector<std::size_t> lines;
  CountryTable::parse(kHandMade, [&lines](std::size_t line, std::string_view why) {
    EXPECT_FALSE(why.empty());
    lines.push_back(line);
  });
  EXPECT_EQ(lines, (std::vector<std::size_t>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

}  // namespace
}  // namespace vok::prefix
