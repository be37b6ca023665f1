#pragma once
// What the result alert says about a lookup response. Outside text never breaks a line
// or carries a control: those show as escapes.

#include <optional>
#include <string>
#include <vector>

#include "card/card.h"

#include "core/lookup_response.h"
#include "host/prefix_answer.h"

namespace vok::app {

struct AlertText {
  std::string message;
  std::string informative;
};

// prefix: what the country file knows of a failed lookup's call, shown under its message.
AlertText resultAlertText(const LookupResponse& response,
                          const std::optional<PrefixAnswer>& prefix = std::nullopt);

// The menu's line for the last lookup: its summary, and a failure's country from the prefix.
std::string lastLookupText(const LookupResponse& response,
                           const std::optional<PrefixAnswer>& prefix = std::nullopt);

// The card's rows as lines "Label: value", for a notification's body.
std::string cardText(const std::vector<card::Row>& rows);

// A heading as the shortest text that reads back the same, with at least one decimal: 45.0.
std::string headingText(double degrees);

}  // namespace vok::app
