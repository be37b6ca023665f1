#pragma once
// The renderings every door shares: the one-line summary of a lookup result (the status
// menu's line) and the pieces the result alert reuses.

#include <string>

#include "core/lookup_response.h"

namespace vok {

// "N0CALL — John Smith", "N0CALL" (a record without name), "N0CALL: not_found".
std::string lookupSummary(const LookupResponse& response);

// "fname" and "name", those present and not empty, joined by a space.
std::string nameWords(const LookupResponse& response);

// The raw error code ("not_found"), or "error" when there is none.
std::string errorText(const LookupResponse& response);

}  // namespace vok
