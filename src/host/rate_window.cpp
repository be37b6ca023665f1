#include "host/rate_window.h"

namespace vok {

void RateWindow::expire(Clock::time_point now) {
  while (!taken_.empty() && now - taken_.front() >= span_) taken_.pop_front();
}

bool RateWindow::available(Clock::time_point now) {
  expire(now);
  return taken_.size() < limit_;
}

bool RateWindow::take(Clock::time_point now) {
  if (!available(now)) return false;
  taken_.push_back(now);
  return true;
}

void RateWindow::setLimit(std::size_t limit) {
  limit_ = limit;
  // A lower limit: the newest events are the ones that still count longest.
  while (taken_.size() > limit_) taken_.pop_front();
}

}  // namespace vok
