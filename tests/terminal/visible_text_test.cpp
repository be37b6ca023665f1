#include "terminal/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vok {
namespace {

struct VisibleCase {
  std::string text;
  std::string shown;
};

class VisibleTextTest : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleTextTest, ShowsControlsAndBrokenBytesAsEscapes) {
  EXPECT_EQ(visibleText(GetParam().text), GetParam().shown);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, VisibleTextTest,
    ::testing::Values(
        // Printable text, any script, passes unchanged.
        VisibleCase{"Pat O'Brien \u2014 \u00C5sa \u65E5\u672C \U0001F4E1",
                    "Pat O'Brien \u2014 \u00C5sa \u65E5\u672C \U0001F4E1"},
        VisibleCase{"", ""},
        // A forged second line stays on the first.
        VisibleCase{"Pat\r\nN0CALL \u2014 Eve", "Pat\\r\\nN0CALL \u2014 Eve"},
        VisibleCase{"a\tb", "a\\tb"},
        VisibleCase{"\x1b[2J\x07", "\\x1b[2J\\x07"},
        VisibleCase{"nul\0end"s, "nul\\x00end"},
        VisibleCase{"\x1f\x7f", "\\x1f\\x7f"},
        // C1 controls, as UTF-8: the one-character CSI and NEL.
        VisibleCase{"\u009b31m\u0085\u0080", "\\u009b31m\\u0085\\u0080"},
        VisibleCase{"\u00A0\u00FF", "\u00A0\u00FF"},  // just above C1
        VisibleCase{"one\u2028two\u2029", "one\\u2028two\\u2029"},
        // A backslash is doubled, so no text can pass for an escape.
        VisibleCase{"C:\\n", "C:\\\\n"},
        // Bytes that are not UTF-8 are shown one by one; the text around them survives.
        VisibleCase{"\xff" "A\xc3", "\\xffA\\xc3"},
        VisibleCase{"\xc2\x9b", "\\u009b"},
        VisibleCase{"\x9b", "\\x9b"},                           // a lone continuation byte
        VisibleCase{"\xc0\xaf", "\\xc0\\xaf"},                  // overlong "/"
        VisibleCase{"\xed\xa0\x80", "\\xed\\xa0\\x80"},         // a surrogate
        VisibleCase{"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
        VisibleCase{"\xe2\x82" "A", "\\xe2\\x82A"}));           // cut short

}  // namespace
}  // namespace vok
