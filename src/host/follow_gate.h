#pragma once
// When the antenna follows the station picked in WSJT-X: once a pick has held for kHold, and
// no sooner than kSpacing after the last follow. A sender flipping between calls moves nothing.

#include <chrono>
#include <optional>
#include <string>

namespace vok {

class FollowGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kHold{2};
  static constexpr std::chrono::seconds kSpacing{10};

  // The latest pick replaces an earlier one; the same call again keeps its time.
  void pick(const std::string& call, double heading, Clock::time_point now);
  // The heading to turn to now, if any; it then counts as followed.
  std::optional<double> due(Clock::time_point now);
  // When due may next answer; nothing while no pick waits.
  std::optional<Clock::time_point> nextCheck() const;

 private:
  struct Pick {
    std::string call;
    double heading = 0;
    Clock::time_point since;
  };
  std::optional<Pick> pending_;
  std::optional<Clock::time_point> lastFollowed_;
};

}  // namespace vok
