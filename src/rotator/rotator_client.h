#pragma once
// A client of hamlib's rotctld: reads the rotator's range once per connection, its position
// before each turn, and commands the azimuth that stands for a heading. Blocking and not
// thread-safe: one caller at a time (the host runs it on a queue of its own).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "rotator/azimuth_range.h"
#include "rotator/line_connection.h"
#include "rotator/rotator_address.h"
#include "rotator/stop_signal.h"

namespace vok {

inline constexpr double kDefaultRotatorThreshold = 2;

struct TurnOutcome {
  bool ok = false;
  double azimuth = 0;    // in the rotator's range: what was sent, or would have been
  bool skipped = false;  // nearer than the threshold: nothing sent, counts as done
  std::string error;     // when not ok
};

// How long a connect and each command (its whole reply) may take.
struct RotatorTimeouts {
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds command{5000};
};

class RotatorClient {
 public:
  // address as in the settings ("host:port"); a move shorter than threshold degrees is skipped.
  // When stop fires, a turn under way ends at once with "VOK is stopping" (stop outlives this).
  RotatorClient(std::string address, double threshold, RotatorTimeouts timeouts = {},
                const StopSignal* stop = nullptr);

  // Points the antenna at heading (degrees from true north, 0..360), keeping the elevation.
  // A connection that went away since the last turn is opened again once.
  TurnOutcome turn(double heading);

  const std::string& address() const { return address_; }
  double threshold() const { return threshold_; }

 private:
  // Set when a failure may be a stale connection rather than the rotator's answer.
  struct Failure {
    std::string reason;
    bool connectionLost = false;
  };
  std::optional<Failure> attempt(double heading, TurnOutcome& outcome);
  std::optional<Failure> connect();
  // Sends a command and reads the first line of its reply, all by the deadline; "RPRT n"
  // with n below 0 is the rotator refusing `what`.
  std::optional<Failure> exchange(const std::string& command, std::string_view what,
                                  LineConnection::Clock::time_point deadline, std::string& firstLine);
  std::optional<Failure> readLine(LineConnection::Clock::time_point deadline, std::string& line);
  std::optional<Failure> readRange();

  const std::string address_;
  const std::optional<RotatorAddress> parsed_;
  const double threshold_;
  const RotatorTimeouts timeouts_;
  const StopSignal* const stop_;
  std::optional<LineConnection> connection_;
  AzimuthRange range_;
};

}  // namespace vok
