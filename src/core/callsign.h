#pragma once
// Turning typed or selected text into the callsign that is looked up.
// Lengths and positions count user-perceived characters (grapheme clusters).

#include <optional>
#include <string>
#include <string_view>

namespace vok {

// Upper-cases, drops one operating suffix (/P, /M, /MM, ...) and picks the part
// of a prefixed call that holds the callsign. White space is kept. May be empty.
std::string normalizeCallsign(std::string_view text);

// The normalised form of the first token that looksLikeCallsign, or nothing.
std::optional<std::string> extractCallsign(std::string_view text);

// Core (longest slash-separated piece) of 3..10 letters and numbers, with both.
bool looksLikeCallsign(std::string_view token);

}  // namespace vok
