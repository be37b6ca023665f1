#include "core/graphemes.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

// ASCII text takes a path of its own; ICU must agree with it.
TEST(GraphemeBoundaries, AsciiPathAgreesWithIcu) {
  for (std::string_view ascii : {"", "N0CALL", "a\r\nb", "\r\r\n\n", "\n\r", "x\r", "\r\n\r\n",
                                 "\x01\x7F\t /", "a\x08\x1B[b"}) {
    const auto fast = graphemeBoundaries(ascii);
    // A trailing non-ASCII letter sends the same text through ICU.
    const auto icu = graphemeBoundaries(std::string(ascii) + "\u00E9");
    const std::vector<std::size_t> icuPrefix(icu.begin(), icu.end() - 1);
    EXPECT_EQ(fast, icuPrefix) << ascii;
  }
}

TEST(GraphemeBoundaries, CombiningMarksJoinTheirBase) {
  const std::vector<std::size_t> expected{0, 3, 4, 11};
  // Q + acute, A, e + acute + diaeresis + grave
  EXPECT_EQ(graphemeBoundaries("Q\u0301Ae\u0301\u0308\u0300"), expected);
}

TEST(CharacterClasses, ByFirstScalar) {
  EXPECT_TRUE(isLetterCharacter("Q\u0301"));
  EXPECT_TRUE(isLetterCharacter("\u00DF"));
  EXPECT_FALSE(isLetterCharacter("\u0301"));
  EXPECT_FALSE(isLetterCharacter("1"));
  EXPECT_TRUE(isNumberCharacter("\u00B2"));
  EXPECT_TRUE(isNumberCharacter("\u2167"));  // Roman numeral eight: a letter and a number
  EXPECT_TRUE(isLetterCharacter("\u2167"));
  EXPECT_FALSE(isNumberCharacter("Q"));
  EXPECT_FALSE(isNumberCharacter(""));
  EXPECT_FALSE(isLetterCharacter("/"));
}

}  // namespace
}  // namespace vok
