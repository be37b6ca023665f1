// What the menu line and the result alert say about each kind of response.

#include <gtest/gtest.h>

#include <string>

#include "app/result_text.h"
#include "core/lookup_summary.h"

namespace vok::app {
namespace {

// Fills Fields by calling set once for each pair, in the order given.
Fields record(std::initializer_list<std::pair<std::string, std::string>> items) {
  Fields fields;
  for (const auto& [key, value] : items) fields.set(key, value);
  return fields;
}

// cached defaults to false, which the alert shows as (live); passing nullopt checks that an absent
// flag reads the same way.
LookupResponse success(Fields fields, std::optional<bool> cached = false) {
  LookupResponse response;
  response.ok = true;
  response.call = "N0CALL";
  response.cached = cached;
  response.fields = std::move(fields);
  return response;
}

// Both the code and the message may be absent; ok stays at its default.
LookupResponse failure(std::optional<VOKErrorCode> error, std::optional<std::string> message) {
  LookupResponse response;
  response.call = "N0CALL";
  response.error = error;
  response.message = std::move(message);
  return response;
}

struct Case {
  const char* what;
  LookupResponse response;
  std::string menuLine;
  std::string message;
  std::string informative;
};

// Sets only the short-path heading and its compass label. The long path is left at 0 because no
// expected text here shows it.
LookupResponse withBearing(LookupResponse response, double heading, std::string label) {
  response.bearing = Bearing{heading, 0, std::move(label)};
  return response;
}

TEST(ResultTextTest, MenuLineAndAlertForEveryKindOfResponse) {
  // The menu line is the call, an em dash and the non-empty name words, so fname John and name
  // Smith give "N0CALL — John Smith"; with no name words it is the bare call. A failure reads
  // call: code, with error when there is no code. A country or grid that is present but empty
  // still gets its line.
  const Case cases[] = {
      {"full record, fetched",
       withBearing(success(record({{"fname", "John"}, {"name", "Smith"}, {"country", "Germany"},
                                   {"grid", "JO62"}})),
                   287.3, "WNW"),
       "N0CALL \u2014 John Smith", "N0CALL",
       "John Smith\nGermany\nGrid JO62\nHeading 287.3\u00b0 (WNW)\n(live)"},
      {"whole heading keeps one decimal", withBearing(success(record({{"name", "Smith"}}), true), 45, "NE"),
       "N0CALL \u2014 Smith", "N0CALL", "Smith\nHeading 45.0\u00b0 (NE)\n(cached)"},
      {"no name, empty country and grid still shown", success(record({{"country", ""}, {"grid", ""}})),
       "N0CALL", "N0CALL", "\nGrid \n(live)"},
      {"empty name words are dropped", success(record({{"fname", ""}, {"name", "Smith"}})),
       "N0CALL \u2014 Smith", "N0CALL", "Smith\n(live)"},
      {"cached absent reads as live", success(record({}), std::nullopt), "N0CALL", "N0CALL", "(live)"},
      {"failure with code and message",
       failure(VOKErrorCode::notFound, "N0CALL not found"), "N0CALL: not_found", "N0CALL: not_found",
       "N0CALL not found"},
      {"failure without code or message", failure(std::nullopt, std::nullopt), "N0CALL: error",
       "N0CALL: error", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lookupSummary(c.response), c.menuLine);
    const AlertText text = resultAlertText(c.response);
    EXPECT_EQ(text.message, c.message);
    EXPECT_EQ(text.informative, c.informative);
  }
}

TEST(ResultTextTest, RecordValuesCannotAddLinesOrControls) {
  // A newline and an ESC character inside values come out as literal backslash escapes, so each
  // value stays on one line and no terminal control gets through.
  const auto response = success(record({{"name", "Smith\nGrid FAKE"}, {"country", "Ger\x1b[2Jmany"}}));
  EXPECT_EQ(resultAlertText(response).informative, "Smith\\nGrid FAKE\nGer\\x1b[2Jmany\n(live)");
}

TEST(ResultTextTest, AFailureShowsWhatTheCountryFileKnows) {
  PrefixAnswer germany{{"Fed. Rep. of Germany", 230, "EU", 14, 28, 51, 10}, Bearing{51.6, 231.6, "NE"}};
  LookupResponse notFound = failure(VOKErrorCode::notFound, "No VOK record for DL1ABC");
  notFound.call = "DL1ABC";
  // Only a failure that has a prefix answer appends the country name in parentheses.
  EXPECT_EQ(lastLookupText(notFound, germany), "DL1ABC: not_found (Fed. Rep. of Germany)");
  // With both a message and a bearing, the informative text is the message, a blank line, then the
  // prefix line with the short-path heading rounded to whole degrees: 51.6 becomes 52.
  EXPECT_EQ(resultAlertText(notFound, germany).informative,
            "No VOK record for DL1ABC\n\nPrefix: Fed. Rep. of Germany (DXCC 230), EU, CQ 14, "
            "ITU 28, heading \u2248 52\u00b0 from the country's centre");
  germany.bearing.reset();
  notFound.message.reset();
  // With no bearing and no message, only the prefix line is left, with no heading clause and no
  // leading blank line.
  EXPECT_EQ(resultAlertText(notFound, germany).informative,
            "Prefix: Fed. Rep. of Germany (DXCC 230), EU, CQ 14, ITU 28");
  EXPECT_EQ(lastLookupText(notFound, std::nullopt), "DL1ABC: not_found");
  // A found record speaks for itself.
  EXPECT_EQ(lastLookupText(success(record({})), germany), "N0CALL");
}

TEST(ResultTextTest, HeadingIsTheShortestTextWithADecimal) {
  const std::pair<double, const char*> cases[] = {
      {0, "0.0"}, {45, "45.0"}, {287.3, "287.3"}, {359.9, "359.9"}, {100, "100.0"}, {0.1, "0.1"}};
  // Each pair is degrees and the expected text: whole values such as 100 gain .0, and 0.1 keeps
  // its single digit.
  for (const auto& [degrees, text] : cases) EXPECT_EQ(headingText(degrees), text) << degrees;
}

}  // namespace
}  // namespace vok::app
