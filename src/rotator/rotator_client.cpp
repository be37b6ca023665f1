/*
 * Points a rotator behind rotctld at a compass heading over a LineConnection. turn checks the
 * address and stop, then calls attempt. On a new connection, attempt reads the azimuth range with
 * \dump_state. It then asks for the position with "p", maps the heading to the representation
 * nearest the current azimuth, and sends "P az el" unless the move is below threshold_. exchange
 * sends a command and reads the first reply line, turning a nonzero RPRT into a refusal.
 * connection_ is kept between turns and dropped on any failure.
 */
#include "rotator/rotator_client.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "plain/plain_text.h"
#include "terminal/visible_text.h"

namespace vok {

namespace {

using Clock = LineConnection::Clock;
using plain::number;
using plain::trimmed;

// The plain form of a range reply holds a dozen key=value lines; more is not a rotctld.
constexpr int kMaxRangeLines = 64;

// The status of a "RPRT n" line; nothing for any other line.
std::optional<int> reportStatus(std::string_view line) {
  // Whitespace is allowed around the number: " RPRT -1 " gives -1.
  line = trimmed(line);
  if (!line.starts_with("RPRT ")) return std::nullopt;
  line = trimmed(line.substr(5));
  int status = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), status);
  // "RPRT " with nothing after it is no status line.
  if (line.empty() || error != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return status;
}

// The number as sent to the rotator; nothing when it does not fit, which no value within
// the checked bounds comes near.
std::optional<std::string> commandDegrees(double value) {
  char buffer[32];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (error != std::errc()) return std::nullopt;
  return std::string(buffer, end);
}

// The number in a message: one decimal, or the exponent form for what no rotator can mean.
std::string shown(double degrees) {
  char buffer[32];
  // A million degrees or more is printed in general form, e.g. 1.5e9 as "1.5e+09°".
  const bool plain = std::abs(degrees) < 1e6;
  const auto [end, error] =
      plain ? std::to_chars(buffer, buffer + sizeof buffer, degrees, std::chars_format::fixed, 1)
            : std::to_chars(buffer, buffer + sizeof buffer, degrees, std::chars_format::general, 6);
  if (error != std::errc()) return "?";
  return std::string(buffer, end) + "\u00B0";
}

// Elevation as rotators count it: up to the zenith, and over it for those that flip over.
constexpr double kMinElevation = -90;
constexpr double kMaxElevation = 180;

std::string unreadable(std::string_view line) {
  constexpr std::size_t kShown = 60;
  // Only the first 60 bytes are shown, made visible, with an ellipsis when the line was cut.
  std::string text = visibleText(line.substr(0, kShown));
  if (line.size() > kShown) text += "\u2026";
  return "unreadable answer from the rotator: \"" + text + "\"";
}

std::string refused(std::string_view what, int status) {
  return "the rotator refused " + std::string(what) + " (RPRT " + std::to_string(status) + ")";
}

}  // namespace

// A threshold that is NaN, infinite or negative falls back to the default; 0 means any difference
// is sent.
RotatorClient::RotatorClient(std::string address, double threshold, RotatorTimeouts timeouts,
                             const StopSignal* stop)
    : address_(std::move(address)),
      parsed_(parseRotatorAddress(address_)),
      threshold_(std::isfinite(threshold) && threshold >= 0 ? threshold : kDefaultRotatorThreshold),
      timeouts_(timeouts),
      stop_(stop) {}

TurnOutcome RotatorClient::turn(double heading) {
  TurnOutcome outcome;
  if (!parsed_) {
    outcome.error = "\"" + visibleText(address_) + "\" is not host:port";
    return outcome;
  }
  if (stop_ && stop_->fired()) {
    outcome.error = "VOK is stopping";
    return outcome;
  }
  // Only a connection that existed before this turn may be retried; a fresh connection that fails
  // is not.
  const bool reused = connection_.has_value();
  auto failure = attempt(heading, outcome);
  // rotctld closes idle clients, and a restarted one knows nothing of the old connection.
  if (failure && failure->connectionLost && reused) {
    connection_.reset();
    outcome = {};
    failure = attempt(heading, outcome);
  }
  if (failure) {
    connection_.reset();  // whatever is still unread would answer the next command
    outcome.ok = false;
    outcome.skipped = false;
    outcome.error = std::move(failure->reason);
    return outcome;
  }
  outcome.ok = true;
  return outcome;
}

std::optional<RotatorClient::Failure> RotatorClient::attempt(double heading, TurnOutcome& outcome) {
  if (!connection_) {
    if (auto failure = connect()) return failure;
    if (auto failure = readRange()) return failure;
  }
  std::string line;
  // One deadline covers both the "p" exchange and the elevation line.
  auto deadline = Clock::now() + timeouts_.command;
  // "p" answers with the azimuth on the first line and the elevation on the second.
  if (auto failure = exchange("p\n", "to report its position", deadline, line)) return failure;
  const auto azimuth = number(line);
  if (!azimuth) return Failure{unreadable(line)};
  if (auto failure = readLine(deadline, line)) return failure;
  const auto elevation = number(line);
  if (!elevation) return Failure{unreadable(line)};
  if (std::abs(*azimuth) > kMaxAzimuthDegrees) {
    return Failure{"the rotator reported an impossible azimuth, " + shown(*azimuth)};
  }
  if (*elevation < kMinElevation || *elevation > kMaxElevation) {
    return Failure{"the rotator reported an impossible elevation, " + shown(*elevation)};
  }

  // With range -180 to 180, heading 270 and current -80, the lowest candidate is -90 and the next,
  // 270, is past max, so the target is -90.
  const auto target = mapHeading(heading, range_, *azimuth);
  if (!target) {
    return Failure{"heading " + shown(heading) + " is outside the rotator's range " +
                   shown(range_.min) + " to " + shown(range_.max)};
  }
  // Rounded to hundredths like the command text, so the threshold compares what will be sent.
  outcome.azimuth = std::round(*target * 100) / 100;
  // With threshold 2 and a reported azimuth of 100.5, a target of 101.9 is skipped and nothing is
  // sent.
  if (std::abs(outcome.azimuth - *azimuth) < threshold_) {
    outcome.skipped = true;
    return std::nullopt;
  }
  const auto azimuthText = commandDegrees(outcome.azimuth);
  // The elevation is sent back as reported, so only the azimuth changes.
  const auto elevationText = commandDegrees(*elevation);
  if (!azimuthText || !elevationText) return Failure{"cannot write the command for " + shown(outcome.azimuth)};
  const std::string command = "P " + *azimuthText + " " + *elevationText + "\n";
  deadline = Clock::now() + timeouts_.command;
  if (auto failure = exchange(command, "azimuth " + shown(outcome.azimuth), deadline, line)) {
    return failure;
  }
  // exchange has already turned a nonzero status into a refusal, so only "RPRT 0" passes here; any
  // other line is unreadable.
  if (!reportStatus(line)) return Failure{unreadable(line)};
  return std::nullopt;
}

std::optional<RotatorClient::Failure> RotatorClient::connect() {
  std::string error;
  connection_ = LineConnection::open(*parsed_, Clock::now() + timeouts_.connect, stop_, error);
  if (!connection_) return Failure{std::move(error)};
  return std::nullopt;
}

std::optional<RotatorClient::Failure> RotatorClient::readLine(Clock::time_point deadline,
                                                              std::string& line) {
  std::string error;
  auto read = connection_->readLine(deadline, error);
  // closedByPeer becomes the failure's connectionLost flag, which lets turn retry on a fresh
  // connection.
  if (!read) return Failure{std::move(error), connection_->closedByPeer()};
  line = std::move(*read);
  return std::nullopt;
}

std::optional<RotatorClient::Failure> RotatorClient::exchange(const std::string& command,
                                                              std::string_view what,
                                                              Clock::time_point deadline,
                                                              std::string& firstLine) {
  std::string error;
  if (!connection_->send(command, deadline, error)) {
    return Failure{std::move(error), connection_->closedByPeer()};
  }
  if (auto failure = readLine(deadline, firstLine)) return failure;
  // A first line that is not RPRT is returned as data, as the azimuth from "p" is.
  if (const auto status = reportStatus(firstLine); status && *status != 0) {
    // A refusal does not mark the connection lost, so turn does not retry it.
    return Failure{refused(what, *status)};
  }
  return std::nullopt;
}

std::optional<RotatorClient::Failure> RotatorClient::readRange() {
  std::string line;
  const auto deadline = Clock::now() + timeouts_.command;
  if (auto failure = exchange("\\dump_state\n", "to report its range", deadline, line)) {
    return failure;
  }
  // The first line of the reply is the protocol version. The second, the model, is read only to
  // get past it.
  const std::string version = line;
  std::string model;
  if (auto failure = readLine(deadline, model)) return failure;
  std::optional<double> min, max;
  if (trimmed(version) == "0") {
    // Protocol 0: the four limits, one number a line, azimuth first.
    for (auto* limit : {&min, &max}) {
      if (auto failure = readLine(deadline, line)) return failure;
      *limit = number(line);
      if (!*limit) return Failure{unreadable(line)};
    }
    // The two elevation limits are read and dropped, so they cannot answer the next command.
    for (int i = 0; i < 2; ++i) {
      if (auto failure = readLine(deadline, line)) return failure;
    }
  } else {
    // Protocol 1: key=value lines up to "done".
    for (int i = 0;; ++i) {
      // A peer that never sends "done" fails after 64 lines instead of at the deadline.
      if (i == kMaxRangeLines) return Failure{"the rotator's range reply does not end"};
      if (auto failure = readLine(deadline, line)) return failure;
      if (trimmed(line) == "done") break;
      // Any RPRT line inside the reply, RPRT 0 included, ends the reading as a refusal.
      if (reportStatus(line)) return Failure{refused("to report its range", *reportStatus(line))};
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      const std::string_view key = trimmed(std::string_view(line).substr(0, equals));
      // A later duplicate key replaces an earlier one; a value that cannot be read leaves the
      // limit empty.
      if (key == "min_az") min = number(std::string_view(line).substr(equals + 1));
      if (key == "max_az") max = number(std::string_view(line).substr(equals + 1));
    }
  }
  if (!min || !max) return Failure{"the rotator reported no usable azimuth range"};
  if (!isUsable({*min, *max})) {
    return Failure{"the rotator reported an unusable azimuth range, " + shown(*min) + " to " + shown(*max)};
  }
  // range_ is replaced only after every check has passed, so a failed reading keeps the previous
  // range.
  range_ = {*min, *max};
  return std::nullopt;
}

}  // namespace vok
