#pragma once
// At most `limit` events in any span of `span`: a sliding window over the times of the
// events let through. Not thread-safe.

#include <chrono>
#include <cstddef>
#include <deque>

namespace vok {

class RateWindow {
 public:
  using Clock = std::chrono::steady_clock;

  RateWindow(std::size_t limit, Clock::duration span) : limit_(limit), span_(span) {}

  // Whether fewer than limit events were let through in the span before now.
  bool available(Clock::time_point now);
  // available, and then counted.
  bool take(Clock::time_point now);
  // A new limit; the events already counted stay.
  void setLimit(std::size_t limit);
  std::size_t limit() const { return limit_; }

 private:
  void expire(Clock::time_point now);

  std::size_t limit_;
  Clock::duration span_;
  std::deque<Clock::time_point> taken_;  // oldest first; never more than limit_
};

}  // namespace vok
