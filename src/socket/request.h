#pragma once
// One request line of the socket protocol: a plain callsign or a JSON object.

#include <optional>
#include <string>
#include <string_view>

#include "core/lookup_response.h"

namespace vok {

struct LookupRequest {
  std::string input;
  bool refresh = false;
  double timeout = 30;
  bool prefix = false;  // the reply also says what the country file knows of the call
  // The object has members beyond call, refresh and timeout: only then may the reply carry
  // more than the lookup, so only then is it built as an object for the reply hook.
  bool asksMore = false;
  // "turn": "short" or "long" asks the host to turn the antenna after the lookup; empty when
  // absent. Any other value is kept (a non-string as its JSON text) for the reply to refuse.
  std::string turn{};

  bool operator==(const LookupRequest&) const = default;
};

inline constexpr double kDefaultLookupTimeout = 30;

// Nothing when the line is malformed: blank, not UTF-8, or a "{" line that is not
// an object with a non-empty string "call".
std::optional<LookupRequest> parseRequestLine(std::string_view line);

// The reply to a malformed request; trimmedLine is echoed as "input".
LookupResponse malformedRequestResponse(std::string_view trimmedLine);

// "quit" or "exit" in any letter case: the peer wants the connection closed.
bool isQuitCommand(std::string_view trimmedLine);

}  // namespace vok
