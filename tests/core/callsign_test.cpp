#include "core/callsign.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

struct Case {
  std::string_view text;
  std::optional<std::string_view> expected;
};

TEST(NormalizeCallsign, Cases) {
  const std::vector<Case> cases{
      {"n0call", "N0CALL"},
      {"n0call/p", "N0CALL"},
      {"N0CALL/QRP", "N0CALL"},
      {"N0CALL/MM", "N0CALL"},
      {"N0CALL/AM", "N0CALL"},
      {"QQ/N0CALL", "N0CALL"},
      {"N0CALL/QQ", "N0CALL"},
      {"QQ2X/N0CALL", "N0CALL"},
      {"QQ1AB/QQ2CD", "QQ1AB"},
      {"QQ/ABCD", "ABCD"},
      {"N0CALL/M/P", "N0CALL"},
      {"QQ/N0CALL/X", "N0CALL/X"},
      {"/P", ""},
      {"/", ""},
      {"/QRP", ""},
      {"", ""},
      {"N0CALL/", "N0CALL"},
      {"/N0CALL", "N0CALL"},
      {" n0call ", " N0CALL "},
      // CR LF is one character: the part before the slash has 4, not 5.
      {"QQ\r\nQ/QQQQQ", "QQQQQ"},
      {"QQ\r\nQ/QQQQÄ", "QQQQÄ"},
      // Full upper-casing may lengthen the text.
      {"dl1ß", "DL1SS"},
      {"ß/dl1", "DL1"},
      // A suffix letter carrying a combining mark is another character.
      {"N0CALL/P\u0301", "N0CALL"},
      {"QQ/\u0301N0CALL", "QQ/\u0301N0CALL"},  // a slash with a mark is no slash
      {"QQ/AB\u00B2", "AB\u00B2"},
      {"Q\u0301Q\u0301Q/QQQQ", "QQQQ"},
      {"Q\u0301Q\u0301Q\u0301Q/QQQQ", "Q\u0301Q\u0301Q\u0301Q"},
      // Ill-formed bytes are read as U+FFFD.
      {"n0call\xFF", "N0CALL\uFFFD"},
      {"\xC3/n0call/p", "N0CALL"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalizeCallsign(text), *expected) << text;
}

TEST(LooksLikeCallsign, Cases) {
  const std::vector<std::pair<std::string_view, bool>> cases{
      {"QQ1", true},
      {"Q1", false},
      {"QQQQQQQQ1X", true},
      {"QQQQQQQQQ1X", false},
      {"QQQQQQQQQ1X/P", false},
      {"P/QQQQQQQQQ1X", false},
      {"N0CALL/P", true},
      {"//N0CALL//", true},
      {"QQ1/ABCD", false},  // the core is ABCD: no number
      {"QQQQ", false},
      {"1234", false},
      {"///", false},
      {"", false},
      {"N0-CALL", false},
      {"n0call", true},
      // Characters, not code points: ten letters with combining marks and a digit.
      {"Q\u0301Q\u0301Q\u0301Q\u0301Q\u0301Q\u0301Q\u0301Q\u0301Q\u03011", true},
      {"Q\u03011", false},
      {"QQ\u00B2", true},     // superscript two is a number
      {"QQ\u00BD", true},     // so is a vulgar fraction
      {"QQ\u0661", true},     // and an Arabic-Indic digit
      {"\u00C4\u00D61", true},
      {"\u2167\u2167\u2167", true},  // Roman numerals are letters and numbers at once
      {"QQ1\u2764", false},   // a symbol is neither
      {"QQ1\xFF", false},
  };
  for (const auto& [token, expected] : cases) EXPECT_EQ(looksLikeCallsign(token), expected) << token;
}

TEST(ExtractCallsign, Cases) {
  const std::vector<Case> cases{
      {"QSO with n0call/p on 20m", "N0CALL"},
      {"worked on 20m today", "20M"},
      {"QSO with N0CALL/QQ/P today", "N0CALL"},
      {"hello, QQ/N0CALL/X!", "N0CALL/X"},
      {"no callsign in here", std::nullopt},
      {"", std::nullopt},
      {"1234 5678 ----", std::nullopt},
      {"QQQQQQQQQ1X then dl1abc", "DL1ABC"},
      {"line one\r\nde n0call\r\n", "N0CALL"},
      // A combining mark does not end a token.
      {"de n0ca\u0301ll k", "N0CA\u0301LL"},
      {"see qq\u00B2x here", "QQ\u00B2X"},
      // Upper-cased first: five sharp s become ten letters, too many with the digit.
      {"\u00DF\u00DF\u00DF\u00DF\u00DF1 and \u00DF\u00DF\u00DF\u00DF1", "SSSSSSSS1"},
      // Ill-formed bytes separate tokens.
      {"qso\xC3n0call\xFF/p", "N0CALL"},
      {"\xF0\x9F\x98", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto want = expected ? std::optional<std::string>(*expected) : std::nullopt;
    EXPECT_EQ(extractCallsign(text), want) << text;
  }
}

// The lookup's door: the text itself when it is a callsign, else its first callsign, with
// the token as written beside the call it normalises to.
TEST(RecogniseCallsign, Cases) {
  const struct {
    const char* text;
    const char* token;  // null: no callsign
    const char* call;
  } cases[] = {
      {"dl/w1aw/p", "dl/w1aw/p", "W1AW"},
      {"K7A", "K7A", "K7A"},
      {"QABCDEFG/n0call", "QABCDEFG/n0call", "N0CALL"},  // the call, not the text, is shaped
      {"4U1UN", "4U1UN", "4U1UN"},
      {" n0call ", "N0CALL", "N0CALL"},
      {"QSO with dl/n0call/p on 20m", "DL/N0CALL/P", "N0CALL"},
      {"tnx 73", nullptr, nullptr},
      {"   ", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto recognised = recogniseCallsign(c.text);
    ASSERT_EQ(recognised.has_value(), c.token != nullptr);
    if (!recognised) continue;
    EXPECT_EQ(recognised->token, c.token);
    EXPECT_EQ(recognised->call, c.call);
  }
}

TEST(ExtractCallsign, ResultNormalisesToItself) {
  for (std::string_view text : {"QSO with n0call/p on 20m", "qso\xC3n0call\xFF/p", "de n0ca\u0301ll k",
                                "\u00DF\u00DF\u00DF\u00DF1", "x QQ1AB/QQ2CD y"}) {
    const auto found = extractCallsign(text);
    ASSERT_TRUE(found) << text;
    EXPECT_EQ(normalizeCallsign(*found), *found) << text;
  }
}

}  // namespace
}  // namespace vok
