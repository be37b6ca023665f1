#pragma once
// Dotted version texts compared piece by piece as numbers.

#include <string_view>

namespace vok::update {

// True when remote is greater. Empty pieces are dropped; a piece that is not an optionally
// signed run of ASCII digits fitting 64 bits counts as 0; missing pieces count as 0.
bool isNewer(std::string_view remote, std::string_view current);

}  // namespace vok::update
