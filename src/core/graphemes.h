#pragma once
// User-perceived characters (extended grapheme clusters) and the character
// classes that callsign recognition works with.

#include <cstddef>
#include <string_view>
#include <vector>

namespace vok {

// Byte offset where each character of valid UTF-8 text starts, then the text's size.
std::vector<std::size_t> graphemeBoundaries(std::string_view validUtf8);

// A character is judged by its first scalar: Alphabetic, or any numeric type.
bool isLetterCharacter(std::string_view character);
bool isNumberCharacter(std::string_view character);

}  // namespace vok
