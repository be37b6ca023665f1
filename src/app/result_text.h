#pragma once
// What the result alert says about a lookup response. Outside text never breaks a line
// or carries a control: those show as escapes.

#include <string>

#include "core/lookup_response.h"

namespace vok::app {

struct AlertText {
  std::string message;
  std::string informative;
};

AlertText resultAlertText(const LookupResponse& response);

// A heading as the shortest text that reads back the same, with at least one decimal: 45.0.
std::string headingText(double degrees);

}  // namespace vok::app
