#pragma once
// The one-line summary of a lookup result, as the status menu of the desktop app shows it.

#include <string>

#include "core/lookup_response.h"

namespace vok {

// "N0CALL — John Smith", "N0CALL" (a record without name), "N0CALL: not_found".
std::string lookupSummary(const LookupResponse& response);

}  // namespace vok
