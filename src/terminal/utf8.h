#pragma once
// Strict UTF-8 decoding, one code point at a time.

#include <cstdint>
#include <string_view>

namespace vok {

// The code point at text[i], advancing i past it; -1 for a malformed sequence (overlong,
// surrogate, above U+10FFFF, cut short), leaving i unchanged. i < text.size().
std::int32_t decodeUtf8(std::string_view text, std::size_t& i);

}  // namespace vok
