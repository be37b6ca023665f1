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

// What a lookup is about: the whole text when the call it normalises to looks like a
// callsign, else its first token that does. token keeps designator and suffix (upper-cased; the whole text as given);
// call is its normalised form. Nothing when the text holds no callsign.
struct RecognisedCall {
  std::string token;
  std::string call;
};
std::optional<RecognisedCall> recogniseCallsign(std::string_view text);

}  // namespace vok
