/*
 * Holds the latest pick and releases its heading once, after kHold of holding and kSpacing since
 * the last follow; the same call again updates the heading, not the start.
 */
#include "host/follow_gate.h"

#include <algorithm>

namespace vok {

void FollowGate::pick(const std::string& call, double heading, Clock::time_point now) {
  if (pending_ && pending_->call == call) {
    pending_->heading = heading;
    return;
  }
  pending_ = Pick{call, heading, now};
}

std::optional<double> FollowGate::due(Clock::time_point now) {
  const auto ready = nextCheck();
  if (!ready || now < *ready) return std::nullopt;
  const double heading = pending_->heading;
  pending_.reset();
  lastFollowed_ = now;
  return heading;
}

std::optional<FollowGate::Clock::time_point> FollowGate::nextCheck() const {
  if (!pending_) return std::nullopt;
  const auto held = pending_->since + kHold;
  // Picked at 0 s and last followed at -5 s: held gives 2 s, spacing gives 5 s, so due answers
  // from 5 s.
  return lastFollowed_ ? std::max(held, *lastFollowed_ + kSpacing) : held;
}

}  // namespace vok
