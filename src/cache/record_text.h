#pragma once
// The line form a record is stored in: "key=value\n" per pair, "\\" and "\n" escaped.

#include <string>
#include <string_view>

#include "core/fields.h"

namespace vok {

std::string encodeFields(const Fields& fields);
Fields decodeFields(std::string_view text);

}  // namespace vok
