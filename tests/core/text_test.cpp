/*
 * Tests the UTF-8 helpers: validity checking and repair, trimming of Unicode whitespace, and full
 * case mapping that can change a text's length.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

TEST(Utf8, Validity) {
  for (std::string_view valid : {"", "N0CALL", "Zo\u00EB", "\u20AC", "\U0001D11E", "\u00DF\u0301"}) {
    EXPECT_TRUE(isValidUtf8(valid)) << valid;
    EXPECT_EQ(toValidUtf8(valid), valid);
  }
  // Rejected forms: a stray or truncated sequence, an overlong encoding, a surrogate and a code
  // point above U+10FFFF. Repair must always give valid text.
  for (std::string_view invalid : {"\xFF", "ab\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                   "\x80", "\xE2\x82"}) {
    EXPECT_FALSE(isValidUtf8(invalid)) << invalid;
    EXPECT_TRUE(isValidUtf8(toValidUtf8(invalid))) << invalid;
  }
  // The truncated sequence E2 82 becomes a single U+FFFD, not one per byte.
  EXPECT_EQ(toValidUtf8("a\xFF" "b\xE2\x82"), "a\uFFFD" "b\uFFFD");
}

// Trimming stops at the first character that is not whitespace, so an unreadable byte or a zero
// width space at an end stays.
TEST(TrimWhitespace, StripsUnicodeSpaceAndLineBreaksAtBothEnds) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  n0call  ", "n0call"},
      {"\r\nquit\r\n", "quit"},
      {" a b ", "a b"},
      {"\u00A0x\u00A0", "x"},            // no-break space
      {"\u0085x\u2028\u2029", "x"},      // NEL, line and paragraph separators
      {"\u3000\u2003x\u202F", "x"},      // ideographic, em and narrow spaces
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is a format character
      {"\u00E9 ", "\u00E9"},
      {"x\xFF ", "x\xFF"},               // stops at what it cannot read
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(trimWhitespace(text), expected) << text;
}

TEST(CaseMapping, FullMappings) {
  EXPECT_EQ(toUpperFull("n0call/p"), "N0CALL/P");
  EXPECT_EQ(toUpperFull("stra\u00DFe"), "STRASSE");
  EXPECT_EQ(toUpperFull("\uFB01x"), "FIX");  // fi ligature
  EXPECT_EQ(toUpperFull("z\u00F6e"), "Z\u00D6E");
  EXPECT_EQ(toLowerFull("QUIT"), "quit");
  EXPECT_EQ(toLowerFull("\u00C4\u00D6\u00DC Exit"), "\u00E4\u00F6\u00FC exit");
  EXPECT_EQ(toUpperFull("\u00DFa\xFF"), "\u00DFa\xFF");  // invalid: unchanged
  EXPECT_EQ(toLowerFull("A\xC3"), "A\xC3");
}

}  // namespace
}  // namespace vok
