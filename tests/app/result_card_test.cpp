// What the alert's accessory and the notification's body show of each kind of response.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/result_card.h"
#include "app/result_text.h"
#include "core/lookup_summary.h"

namespace vok::app {
namespace {

constexpr std::int64_t kNow = 1797604320;  // 2026-12-18 14:32 UTC

// Builds a successful response for N0CALL whose fields are just the given key/value pairs; cached,
// bearing and fetchedAt keep their defaults.
LookupResponse record(std::vector<std::pair<std::string, std::string>> items) {
  LookupResponse response;
  response.ok = true;
  response.call = "N0CALL";
  response.fields = Fields{std::move(items)};
  return response;
}

// Builds a response with ok left at its default, the given error code (possibly none) and a fixed
// message, so the cases differ only in the code.
LookupResponse failure(std::optional<VOKErrorCode> code) {
  LookupResponse response;
  response.call = "N0CALL";
  response.error = code;
  response.message = "why";
  return response;
}

// A country-file answer whose values reappear in the expected Country rows; its offset of -5 turns
// the context's 14:32 UTC into the 09:32 local time, and its bearing 287.3/107.3 is what the
// failure cases show, because those responses carry no bearing of their own.
const PrefixAnswer kUnitedStates{{"United States", 291, "NA", 5, 8, 37.5, -91.7, -5},
                                 Bearing{287.3, 107.3, "WNW"}};

TEST(ResultCardTest, AlertRowsAndNotificationBodyForEachKindOfResponse) {
  LookupResponse full = record({{"fname", "Pat"}, {"addr2", "Springfield"}, {"state", "MO"},
                                {"country", "United States"}, {"grid", "EM29"},
                                {"lat", "39.1"}, {"lon", "-94.58"}, {"email", "pat&co@<x>.org"}});
  // The response's own bearing outranks the prefix's, so the full record's heading rows read 299.6
  // and 119.6, not 287.3.
  full.bearing = Bearing{299.6, 119.6, "WNW"};
  full.cached = true;
  // 300 seconds before kNow, which the Record row shows as cached 5 minutes ago.
  full.fetchedAt = kNow - 300;
  // The alert's rows leave out the Grid row that the notification keeps. A newline inside a value
  // reaches the alert as it is, but the notification writes it as a backslash followed by n.
  const struct {
    const char* what;
    LookupResponse response;
    std::optional<PrefixAnswer> prefix;
    std::string alert;         // the accessory's rows, one "Label|value" a line
    std::string notification;  // the body
  } cases[] = {
      {"full record", full, kUnitedStates,
       "QTH|Springfield, MO\nCountry|United States (DXCC 291), NA, CQ 5, ITU 8\n"
       "Heading|299.6\u00b0 (WNW), long path 119.6\u00b0\nDistance|4344 mi\n"
       "Local time|09:32 (UTC-5)\nE-mail|pat&co@<x>.org\nRecord|cached 5 minutes ago\n",
       "QTH: Springfield, MO\nCountry: United States (DXCC 291), NA, CQ 5, ITU 8\nGrid: EM29\n"
       "Heading: 299.6\u00b0 (WNW), long path 119.6\u00b0\nDistance: 4344 mi\n"
       "Local time: 09:32 (UTC-5)\nE-mail: pat&co@<x>.org\nRecord: cached 5 minutes ago"},
      // Outside text cannot break a line of the body.
      {"control in a value", record({{"addr2", "Spring\nfield"}}), std::nullopt,
       "QTH|Spring\nfield\nRecord|live\n", "QTH: Spring\\nfield\nRecord: live"},
      {"not found", failure(VOKErrorCode::notFound), kUnitedStates,
       "Country|United States (DXCC 291), NA, CQ 5, ITU 8\n"
       "Heading|287.3\u00b0 (WNW), long path 107.3\u00b0\nLocal time|09:32 (UTC-5)\n",
       "Country: United States (DXCC 291), NA, CQ 5, ITU 8\n"
       "Heading: 287.3\u00b0 (WNW), long path 107.3\u00b0\nLocal time: 09:32 (UTC-5)"},
      // Other failures say what to do instead; the notification still says where the call is.
      {"network error", failure(VOKErrorCode::networkError), kUnitedStates, "",
       "Country: United States (DXCC 291), NA, CQ 5, ITU 8\n"
       "Heading: 287.3\u00b0 (WNW), long path 107.3\u00b0\nLocal time: 09:32 (UTC-5)"},
      {"no code", failure(std::nullopt), std::nullopt, "", ""},
  };
  // The observer at 51.5, -0.12 and the unit mi give the 4344 mi Distance row; a clock fixed at
  // kNow keeps the record's age and the local time the same on every run.
  const CardContext context{std::pair{51.5, -0.12}, "mi", kNow, std::nullopt, ""};
  for (const auto& c : cases) {
    const auto rows = resultCard(c.response, c.prefix, context);
    std::string alert;
    // Joining each row as Label|value plus a newline turns the alert rows into one string to
    // compare, and that string is empty when the alert shows no rows.
    for (const card::Row& row : alertRows(c.response, rows)) alert += row.label + "|" + row.value + "\n";
    EXPECT_EQ(alert, c.alert) << c.what;
    // cardText joins the same rows as Label: value lines, with no trailing newline.
    EXPECT_EQ(cardText(rows), c.notification) << c.what;
  }
}

TEST(ResultCardTest, EachFailureHasASentenceAndItsButton) {
  const struct {
    std::optional<VOKErrorCode> code;
    FailureAction action;
  } cases[] = {
      {VOKErrorCode::authFailed, FailureAction::openSettings},
      {VOKErrorCode::networkError, FailureAction::retry},
      {VOKErrorCode::rateLimited, FailureAction::retry},
      {VOKErrorCode::notFound, FailureAction::none},
      {VOKErrorCode::badRequest, FailureAction::none},
      {VOKErrorCode::internalErr, FailureAction::none},
      {std::nullopt, FailureAction::none},
  };
  for (const auto& c : cases) {
    const LookupResponse response = failure(c.code);
    // Of these codes, only authFailed leads to the settings and only network and rate-limit errors
    // offer a retry. A failure with no code still needs a sentence, and the streamed errorText
    // names the case that fails.
    EXPECT_EQ(failureAction(response), c.action) << errorText(response);
    EXPECT_FALSE(failureSentence(response).empty()) << errorText(response);
  }
  // A successful response offers no button and an empty sentence.
  EXPECT_EQ(failureAction(record({})), FailureAction::none);
  EXPECT_EQ(failureSentence(record({})), "");
}

}  // namespace
}  // namespace vok::app
