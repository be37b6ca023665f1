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
  // "turn": "short" or "long" asks the host to turn the antenna after the lookup; empty when
  // absent. Any other value is kept (a non-string as its JSON text) for the reply to refuse.
  std::string turn{};

  bool operator==(const LookupRequest&) const = default;
};

inline constexpr double kDefaultLookupTimeout = 30;

// Nothing when the line is malformed: blank, not UTF-8, or a "{" line that is not
// an object with a non-empty string "call".
std::optional<LookupRequest> parseRequestLine(std::string_view line);

// True when the request asks for more than the lookup's reply (a "turn"): only then does the
// server's reply extension run, since building the reply as a JSON object costs several times
// the direct text of a plain reply. Every such member belongs in this test.
inline bool asksBeyondLookup(const LookupRequest& request) { return !request.turn.empty(); }

// The reply to a malformed request; trimmedLine is echoed as "input".
LookupResponse malformedRequestResponse(std::string_view trimmedLine);

// "quit" or "exit" in any letter case: the peer wants the connection closed.
bool isQuitCommand(std::string_view trimmedLine);

}  // namespace vok
