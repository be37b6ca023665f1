/*
 * Tests readDegrees, which reads one latitude or longitude as people type it and returns either a
 * value or a reason for rejecting the text.
 */
#include "core/position_text.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

// Accepted: a dot or comma as decimal mark, a sign or a hemisphere letter on either side, a degree
// sign, surrounding whitespace and exponent notation. S and W negate, so 33.9 S reads as -33.9.
TEST(ReadDegrees, TheWaysPeopleWriteAPosition) {
  const struct {
    const char* text;
    Axis axis;
    // Nothing means rejection. 90 and -180 are accepted as the ends of their ranges; 90.01 and 181
    // W are not.
    std::optional<double> value;
  } cases[] = {
      {"51.05", Axis::latitude, 51.05},
      {"51,05", Axis::latitude, 51.05},
      {" 51,05 N ", Axis::latitude, 51.05},
      {"N 51.05", Axis::latitude, 51.05},
      {"n51.05", Axis::latitude, 51.05},
      {"33.9 S", Axis::latitude, -33.9},
      {"51.05\u00b0 N", Axis::latitude, 51.05},
      {"-33.9", Axis::latitude, -33.9},
      {"+7", Axis::latitude, 7.0},
      {".5", Axis::latitude, 0.5},
      {"90", Axis::latitude, 90.0},
      {"0.12 W", Axis::longitude, -0.12},
      {"E 4,40", Axis::longitude, 4.4},
      {"-180", Axis::longitude, -180.0},
      {"\t4.4\n", Axis::longitude, 4.4},
      // Not a position: nothing is guessed.
      {"", Axis::latitude, std::nullopt},
      {"garbage", Axis::latitude, std::nullopt},
      {"west", Axis::longitude, std::nullopt},
      {"51.05 E", Axis::latitude, std::nullopt},  // a longitude's letter
      {"4.4 N", Axis::longitude, std::nullopt},
      {"-51 S", Axis::latitude, std::nullopt},  // sign and letter
      {"N S 51", Axis::latitude, std::nullopt},
      {"51.0.5", Axis::latitude, std::nullopt},
      {"51,05,1", Axis::latitude, std::nullopt},
      {"1e-07", Axis::latitude, 1e-7},  // as a stored position is shown
      {"-1e1", Axis::latitude, -10.0},
      {"1e1 N", Axis::latitude, std::nullopt},
      {"51 03", Axis::latitude, std::nullopt},
      {".", Axis::latitude, std::nullopt},
      {"N", Axis::latitude, std::nullopt},
      {"90.01", Axis::latitude, std::nullopt},
      {"181 W", Axis::longitude, std::nullopt},
      {"inf", Axis::longitude, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DegreesReading reading = readDegrees(c.text, c.axis);
    EXPECT_EQ(reading.value, c.value);
    // The reason is empty exactly when a value was read, so every rejection must explain itself.
    EXPECT_EQ(reading.why.empty(), c.value.has_value()) << reading.why;
  }
}

TEST(ReadDegrees, ReasonsSayWhatIsWrong) {
  // The reason is a fixed text for each fault: a letter that belongs to the other axis, a value
  // out of range, and anything unreadable.
  EXPECT_EQ(readDegrees("51.05 E", Axis::latitude).why, "a latitude is north (N) or south (S)");
  EXPECT_EQ(readDegrees("200", Axis::longitude).why, "a longitude lies between 180 W and 180 E");
  EXPECT_EQ(readDegrees("abc", Axis::latitude).why,
            "not a number of degrees: write it as 51.05, 51,05, 51.05 N or -33.9");
}

}  // namespace
}  // namespace vok
