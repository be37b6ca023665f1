#pragma once
// A QSO that WSJT-X or JTDX logged (its one-record ADI file), filled with the fields
// `vok enrich` fills, by the same table and rules.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lookup_response.h"

namespace vok {

using CallLookup = std::function<LookupResponse(const std::string& call)>;

// The records to append, each through its <EOR>: enriched where the lookup found the call,
// as logged otherwise. Only the first record is looked up: the programs log one QSO per
// message, and one datagram must not spend the quota on thousands of calls. Text that is no
// record, and any further record, is kept as it came.
std::vector<std::string> enrichLoggedAdif(std::string_view adif, const CallLookup& lookup);

}  // namespace vok
