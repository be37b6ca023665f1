#pragma once
// Callsigns one per line on standard input, for the lookups that take them there.

#include <functional>
#include <string_view>

namespace vok::cli {

// Calls each with every line of standard input, without its line feed, until it returns
// false or the input ends.
void forEachInputLine(const std::function<bool(std::string_view line)>& each);

}  // namespace vok::cli
