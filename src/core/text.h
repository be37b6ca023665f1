#pragma once
// Unicode text helpers shared by the readers of outside input.

#include <string>
#include <string_view>

namespace vok {

bool isAscii(std::string_view text);
bool isValidUtf8(std::string_view text);
// Each ill-formed sequence replaced by U+FFFD, as ICU's UTF-8 readers do.
std::string toValidUtf8(std::string_view text);

// Strips Unicode white space and line breaks (Z* categories, tab, LF, VT, FF,
// CR, NEL, U+2028, U+2029) from both ends. Expects valid UTF-8.
std::string_view trimWhitespace(std::string_view text);

// Full Unicode case mappings (ß upper-cases to SS). Invalid UTF-8 is returned unchanged.
std::string toUpperFull(std::string_view text);
std::string toLowerFull(std::string_view text);

}  // namespace vok
