#pragma once
// What vok prints for one reply line of the daemon.

#include <string>
#include <string_view>

namespace vok::cli {

struct RenderedReply {
  std::string text;  // ends with a line feed
  bool ok = false;   // the reply is an object with "ok" true
};

// With json, the line as received; otherwise a short block for a record or one line
// "CALL: error_code: message" for a failure, followed by a "Prefix:" line when the reply
// says what the country file knows of the call.
RenderedReply renderReply(std::string_view line, bool json);

// The reply's "turn" member: a line for standard output when the antenna was commanded
// ("  Antenna: turned to 299.6° (short path)"), else the reason for standard error.
struct RenderedTurn {
  bool ok = false;
  std::string text;  // ends with a line feed
};
RenderedTurn renderTurn(std::string_view line);

}  // namespace vok::cli
