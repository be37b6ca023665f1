#pragma once
// The reply line of a response, written straight into a string.

#include <string>

#include "core/lookup_response.h"

namespace vok {

// The same text as response.jsonText(), byte for byte (members in key order, the
// fallback text for text that is not UTF-8), in a small fraction of its time: building
// and dumping the JSON object costs more than the whole cache lookup.
std::string replyText(const LookupResponse& response);

}  // namespace vok
