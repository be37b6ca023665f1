/*
 * Tests converting Maidenhead locators of 4, 6, 8 or 10 characters to the centre of their square,
 * and choosing a station's position from an operating place and a record's fields.
 */
#include "core/maidenhead.h"

#include <gtest/gtest.h>

#include "core/station_position.h"

namespace vok {
namespace {

// Worked example for JO31: J gives longitude 0 and O latitude 50; the digits 3 and 1 add 6° and
// 1°. The centre of that 2° by 1° square is 51.5, 7.0.
TEST(GridCentre, EachLengthGivesItsSquaresCentre) {
  const struct {
    const char* locator;
    std::optional<LatLon> centre;
  } cases[] = {
      {"JO31", LatLon{51.5, 7.0}},
      {"jo31", LatLon{51.5, 7.0}},
      {"AA00", LatLon{-89.5, -179.0}},
      {"RR99", LatLon{89.5, 179.0}},
      {"JO21EB", LatLon{51.0625, 4.375}},  // 2.5' by 5' squares
      {"JO21EB55", LatLon{51.064583333333333, 4.3791666666666667}},  // 0.25' by 0.5'

      {"JO21EB00", LatLon{51.04375, 4.3375}},
      {"JO21EB00AA", LatLon{51.041753472222222, 4.3335069444444444}},  // 24ths of those
      {"JO21EB00XX", LatLon{51.045746527777778, 4.3414930555555556}},
      {"JO", std::nullopt},
      {"JO3", std::nullopt},
      {"JO31E", std::nullopt},
      {"SO31", std::nullopt},  // fields end at R
      {"JOA1", std::nullopt},
      {"JO31YA", std::nullopt},  // subsquares end at X
      {"JO31EBA0", std::nullopt},
      {"JO21EB00AAAA", std::nullopt},
      {" JO31", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locator);
    const auto centre = gridCentre(c.locator);
    ASSERT_EQ(centre.has_value(), c.centre.has_value());
    if (!centre) continue;
    // A tolerance of 1e-9 degrees, because centres built from twenty-fourths are not exact in
    // binary.
    EXPECT_NEAR(centre->lat, c.centre->lat, 1e-9);
    EXPECT_NEAR(centre->lon, c.centre->lon, 1e-9);
  }
}

// A place elsewhere gives its own position even when the record has coordinates. At home, a
// record's lat and lon win over its grid. A moving station gives no position.
TEST(StationPosition, DesignatorThenRecordThenGrid) {
  const Fields both{{{"lat", "40.7"}, {"lon", "-74.0"}, {"grid", "JO31"}}};
  // An empty lat falls through to the grid, read case-insensitively; in nothing, lat without lon
  // and a three-character grid give no position.
  const Fields gridOnly{{{"lat", ""}, {"grid", "jo31"}}};
  const Fields nothing{{{"lat", "40.7"}, {"grid", "JO3"}}};
  const OperatingPlace home;
  const OperatingPlace germany{OperatingPlace::Kind::elsewhere, "Germany", {51.0, 10.0}};
  const OperatingPlace atSea{OperatingPlace::Kind::moving, {}, {}};

  EXPECT_EQ(stationPosition(home, both), (StationPosition{PositionSource::record, {40.7, -74.0}}));
  EXPECT_EQ(stationPosition(home, gridOnly), (StationPosition{PositionSource::grid, {51.5, 7.0}}));
  EXPECT_EQ(stationPosition(home, nothing), std::nullopt);
  EXPECT_EQ(stationPosition(germany, both), (StationPosition{PositionSource::prefix, {51.0, 10.0}}));
  EXPECT_EQ(stationPosition(germany, nothing), (StationPosition{PositionSource::prefix, {51.0, 10.0}}));
  EXPECT_EQ(stationPosition(atSea, both), std::nullopt);
}

}  // namespace
}  // namespace vok
