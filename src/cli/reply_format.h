#pragma once
// What vok prints for one reply line of the daemon.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "card/card.h"

namespace vok::cli {

struct RenderedReply {
  std::string text;  // ends with a line feed
  bool ok = false;   // the reply is an object with "ok" true
};

// What the human form needs beyond the reply to show a record's card.
struct CardContext {
  std::optional<std::pair<double, double>> own;  // the own position
  card::DistanceUnit unit = card::DistanceUnit::km;
  std::int64_t now = 0;  // Unix seconds
};

// With json, the line as received; otherwise for a record its name line and its card's
// rows, "  Label: value", or one line "CALL: error_code: message" for a failure, followed
// by a "Prefix:" line when the reply says what the country file knows of the call.
RenderedReply renderReply(std::string_view line, bool json, const CardContext& context = {});

// The reply's "turn" member: a line for standard output when the antenna was commanded
// ("  Antenna: turned to 299.6° (short path)"), else the reason for standard error.
struct RenderedTurn {
  bool ok = false;
  std::string text;  // ends with a line feed
};
RenderedTurn renderTurn(std::string_view line);

}  // namespace vok::cli
