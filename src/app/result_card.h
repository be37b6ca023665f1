#pragma once
// The card of a lookup response as the app shows it, and what a failed lookup tells the
// user to do about it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "card/card.h"
#include "core/lookup_response.h"
#include "host/prefix_answer.h"

namespace vok::app {

struct CardContext {
  std::optional<std::pair<double, double>> own;
  std::string distanceUnit;  // "km" or "mi"
  std::int64_t now = 0;      // Unix seconds
  // Of the response: where its heading points, and the entity a designator puts it in.
  std::optional<std::pair<double, double>> station;
  std::string operatingFrom;
};

// prefix: the country file's answer for the response's call, when it has one.
std::vector<card::Row> resultCard(const LookupResponse& response,
                                  const std::optional<PrefixAnswer>& prefix,
                                  const CardContext& context);

// The rows the alert's texts lack or shorten: a record's card without its Grid row (the
// texts have it), a not-found call's country-file card, nothing for other failures.
std::vector<card::Row> alertRows(const LookupResponse& response, std::vector<card::Row> rows);

// What the alert's button for a failure does.
enum class FailureAction { none, openSettings, retry };
FailureAction failureAction(const LookupResponse& response);

// A failure in plain words, with what to do about it; empty for a result.
std::string failureSentence(const LookupResponse& response);

}  // namespace vok::app
