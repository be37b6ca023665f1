/*
 * Tests the great-circle bearing helper, the sixteen-point compass labels and the strict
 * coordinate reader. computeBearing returns a heading, the opposite long-path heading and a label.
 * It gives nothing when any input is not finite or the arithmetic overflows, and the headings,
 * rounded to one decimal, stay within 0 to 360. compassLabel maps any double, even infinite or
 * NaN, to one of the sixteen names. readCoordinate accepts only a whole number in C-locale
 * notation, whatever the process locale.
 */
#include "core/bearing.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vok {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Clockwise from north; index i is centred on i × 22.5 degrees.
constexpr std::string_view kNames[16] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                         "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};

TEST(ComputeBearing, Positions) {
  struct Case {
    double ownLat, ownLon, lat, lon;
    Bearing expected;
  };
  // The long path is the heading turned by 180 degrees, for example 291.4 - 180 = 111.4. Equal
  // positions give heading 0 and label N.
  const std::vector<Case> cases{
      {51.05, 4.40, 40.7, -74.0, {291.4, 111.4, "WNW"}},
      {51.05, 4.40, -33.9, 151.2, {67.4, 247.4, "ENE"}},
      {0, 0, 0, 90, {90.0, 270.0, "E"}},
      {10, 0, 0, 0, {180.0, 0.0, "S"}},
      {51.05, 4.40, 51.05, 4.40, {0.0, 180.0, "N"}},
      // Rounded up to 360 while the label comes from the unrounded heading.
      {0, 0, 10, -0.005, {360.0, 180.0, "N"}},
      {0, 0, -10, 0.005, {180.0, 360.0, "S"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(computeBearing(c.ownLat, c.ownLon, c.lat, c.lon), c.expected)
        << c.ownLat << "," << c.ownLon << " -> " << c.lat << "," << c.lon;
  }
}

TEST(ComputeBearing, NonFiniteInputGivesNothing) {
  for (double bad : {kInf, -kInf, kNaN}) {
    EXPECT_EQ(computeBearing(bad, 0, 1, 1), std::nullopt);
    EXPECT_EQ(computeBearing(0, bad, 1, 1), std::nullopt);
    EXPECT_EQ(computeBearing(0, 0, bad, 1), std::nullopt);
    EXPECT_EQ(computeBearing(0, 0, 1, bad), std::nullopt);
  }
}

bool isCompassName(std::string_view label) {
  return std::find(std::begin(kNames), std::end(kNames), label) != std::end(kNames);
}

// Values far outside the usual latitude and longitude ranges are accepted. Only a longitude
// difference that overflows, as huge minus -huge does, gives no bearing.
TEST(ComputeBearing, ExtremeFiniteInputGivesABearingInRangeUnlessTheArithmeticOverflows) {
  constexpr double huge = std::numeric_limits<double>::max();
  constexpr double tiny = std::numeric_limits<double>::denorm_min();
  const struct {
    double ownLat, ownLon, lat, lon;
    bool bearing;
  } cases[] = {
      {0, 0, -huge, 1e-300, true},
      {tiny, tiny, -tiny, -tiny, true},
      {90, 0, -90, 0, true},
      {1e300, 1e-300, -1e300, 1e300, true},
      {huge, huge, huge, huge, true},
      // The longitude difference is infinite: no bearing rather than a made-up one.
      {huge, -huge, huge, huge, false},
      {-huge, huge, -huge, -huge, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ownLat << "," << c.ownLon << " -> " << c.lat << "," << c.lon);
    const auto b = computeBearing(c.ownLat, c.ownLon, c.lat, c.lon);
    ASSERT_EQ(b.has_value(), c.bearing);
    if (!c.bearing) continue;
    EXPECT_GE(b->heading, 0);
    EXPECT_LE(b->heading, 360);
    EXPECT_GE(b->longpath, 0);
    EXPECT_LE(b->longpath, 360);
    EXPECT_TRUE(isCompassName(b->label)) << b->label;
  }
}

// Sixteen sectors of 22.5 degrees centred on the names; a boundary belongs to the sector
// clockwise of it. Headings below 0 or past 360 name their direction.
TEST(CompassLabel, EverySectorBoundaryAnyTurnAround) {
  // Small enough to stay inside a sector, yet large enough to change the value even near 1000
  // turns.
  constexpr double kJustOff = 1e-9;
  for (int turns : {0, 1, -1, 2, -3, 1000, -1000}) {
    for (int i = 0; i < 16; ++i) {
      const double centre = i * 22.5 + turns * 360.0;
      const double upper = centre + 11.25;  // where the next sector begins
      SCOPED_TRACE(testing::Message() << "turns " << turns << ", sector " << kNames[i]);
      EXPECT_EQ(compassLabel(centre), kNames[i]);
      EXPECT_EQ(compassLabel(upper - kJustOff), kNames[i]) << upper;
      // A boundary belongs to the next sector clockwise, and % 16 wraps NNW's upper edge to N.
      EXPECT_EQ(compassLabel(upper), kNames[(i + 1) % 16]) << upper;
      EXPECT_EQ(compassLabel(upper + kJustOff), kNames[(i + 1) % 16]) << upper;
    }
  }
}

// Infinities and NaN still get a name, though only -0.0 and the smallest negative value are
// pinned, both to N.
TEST(CompassLabel, AnyHeadingGivesAName) {
  for (double heading : {-1e300, 1e300, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::denorm_min(), -0.0, kInf, -kInf, kNaN}) {
    EXPECT_TRUE(isCompassName(compassLabel(heading))) << heading;
  }
  EXPECT_EQ(compassLabel(-0.0), "N");
  EXPECT_EQ(compassLabel(-std::numeric_limits<double>::denorm_min()), "N");
}

// The whole text must be the number: no surrounding spaces, trailing letters, embedded NUL or
// comma. Signs, exponents and hexadecimal are accepted, while infinity, NaN and values that
// overflow to infinity are rejected.
TEST(ReadCoordinate, WholeTextInCLocaleNotation) {
  const std::vector<std::pair<std::string_view, std::optional<double>>> cases{
      {"51.05", 51.05},
      {"-4.4", -4.4},
      {"+7", 7.0},
      {"1e1", 10.0},
      {"0x10", 16.0},
      {"", std::nullopt},
      {" 51.05", std::nullopt},
      {"\t51.05", std::nullopt},
      {"51.05 ", std::nullopt},
      {"51.05\n", std::nullopt},
      {"51,05", std::nullopt},
      {"51.05N", std::nullopt},
      {std::string_view("51\0.05", 6), std::nullopt},
      {std::string_view("\0", 1), std::nullopt},
      {"inf", std::nullopt},
      {"-INFINITY", std::nullopt},
      {"nan", std::nullopt},
      {"1e999", std::nullopt},
      {"-1e999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(readCoordinate(text), expected) << text;
}

// Switches LC_NUMERIC to a decimal-comma locale for the test's lifetime: an installed
// one, else one compiled into a temporary directory with localedef.
class DecimalCommaLocale {
 public:
  // Saves the current LC_NUMERIC name for the destructor to restore, and tries installed locales
  // before building one.
  DecimalCommaLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE"}) {
      if (use(name)) return;
    }
    compile();
  }
  ~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }
  bool active() const { return active_; }

 private:
  bool use(const char* name) {
    // A locale counts only if it loads and really uses a comma as its decimal point.
    active_ = std::setlocale(LC_NUMERIC, name) != nullptr && std::string(localeconv()->decimal_point) == ",";
    return active_;
  }
  void compile() {
    char pattern[] = "/tmp/vok-locale-XXXXXX";
    // On failure no locale is set, active_ stays false, and the test skips.
    if (mkdtemp(pattern) == nullptr) return;
    directory_ = pattern;
    // Only LC_NUMERIC, in ASCII, which keeps localedef fast; it warns about the rest.
    std::ofstream(directory_ + "/comma.def") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\n"
                                                "thousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n";
    // The -c flag makes localedef write the locale despite warnings, and all of its output is
    // discarded.
    const std::string command = "localedef -c -i " + directory_ + "/comma.def -f ANSI_X3.4-1968 " +
                                directory_ + "/xx_XX >/dev/null 2>&1";
    // Only a failure to start the shell is checked here. If localedef itself failed, use finds no
    // locale and active_ stays false.
    if (std::system(command.c_str()) == -1) return;
    // LOCPATH points setlocale at the temporary directory only while xx_XX loads; the loaded
    // locale stays active after the variable is unset.
    setenv("LOCPATH", directory_.c_str(), 1);
    use("xx_XX");
    unsetenv("LOCPATH");
  }

  std::string previous_;
  std::string directory_;
  bool active_ = false;
};

TEST(ReadCoordinate, IgnoresTheProcessLocale) {
  DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no decimal-comma locale available";
  // Proves the switch took effect: in a comma locale strtod stops at the dot and reads 51.
  ASSERT_EQ(std::strtod("51.05", nullptr), 51.0);  // the process locale really reads commas
  EXPECT_EQ(readCoordinate("51.05"), 51.05);
  EXPECT_EQ(readCoordinate("51,05"), std::nullopt);
}

}  // namespace
}  // namespace vok
