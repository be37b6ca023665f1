#pragma once
// What a parsed lookup answer means: a record, or the failure the service reports.

#include "client/failure.h"
#include "client/xml_reader.h"

namespace vok {

// The service's error text decides, checked in a fixed order: a session problem comes
// before a record, a record before any other error text.
Result<Pairs> classifyLookup(const XMLDelegate& answer);

// Empty values dropped; a repeated name keeps its first position and its last value.
Pairs buildRecord(const Pairs& pairs);

}  // namespace vok
