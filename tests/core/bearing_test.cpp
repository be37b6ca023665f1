#include "core/bearing.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace vok {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ComputeBearing, Positions) {
  struct Case {
    double ownLat, ownLon, lat, lon;
    Bearing expected;
  };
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
  // Extreme but finite input: a bearing within range, or none.
  constexpr double huge = std::numeric_limits<double>::max();
  for (const auto& b : {computeBearing(huge, -huge, huge, huge), computeBearing(0, 0, -huge, 1e-300)}) {
    if (b) {
      EXPECT_GE(b->heading, 0);
      EXPECT_LE(b->heading, 360);
    }
  }
}

TEST(CompassLabel, BoundariesBelongToTheUpperSector) {
  const std::vector<std::pair<double, std::string_view>> cases{
      {0, "N"},
      {11.2499, "N"},
      {11.25, "NNE"},
      {33.75, "NE"},
      {90, "E"},
      {180, "S"},
      {348.7499, "NNW"},
      {348.75, "N"},
      {359.99, "N"},
      {360, "N"},
  };
  for (const auto& [heading, label] : cases) EXPECT_EQ(compassLabel(heading), label) << heading;
}

TEST(CompassLabel, AnyHeadingGivesAName) {
  for (double heading : {-1e300, 1e300, -720.0, 725.0, kInf, kNaN}) {
    EXPECT_FALSE(compassLabel(heading).empty()) << heading;
  }
}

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
    active_ = std::setlocale(LC_NUMERIC, name) != nullptr && std::string(localeconv()->decimal_point) == ",";
    return active_;
  }
  void compile() {
    char pattern[] = "/tmp/vok-locale-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    directory_ = pattern;
    // Only LC_NUMERIC, in ASCII, which keeps localedef fast; it warns about the rest.
    std::ofstream(directory_ + "/comma.def") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\n"
                                                "thousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n";
    const std::string command = "localedef -c -i " + directory_ + "/comma.def -f ANSI_X3.4-1968 " +
                                directory_ + "/xx_XX >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1) return;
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
  ASSERT_EQ(std::strtod("51.05", nullptr), 51.0);  // the process locale really reads commas
  EXPECT_EQ(readCoordinate("51.05"), 51.05);
  EXPECT_EQ(readCoordinate("51,05"), std::nullopt);
}

}  // namespace
}  // namespace vok
