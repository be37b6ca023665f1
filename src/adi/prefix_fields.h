#pragma once
// The ADIF fields the country file gives for a call: CONT for every record, and COUNTRY,
// DXCC, CQZ and ITUZ where the lookup gave none.

#include <string>
#include <utility>
#include <vector>

#include "prefix/place.h"

namespace vok::adi {

// Appends, after values, each prefix field values does not already hold.
void addPrefixValues(std::vector<std::pair<std::string, std::string>>& values,
                     const prefix::Place& place);

}  // namespace vok::adi
