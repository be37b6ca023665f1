#include "host/auto_lookup_quota.h"

namespace vok {

AutoLookupQuota::AutoLookupQuota(std::size_t perMinute, std::size_t perDay)
    : minute_(perMinute, std::chrono::minutes(1)), day_(perDay, std::chrono::hours(24)) {}

void AutoLookupQuota::setLimits(std::size_t perMinute, std::size_t perDay) {
  std::lock_guard lock(mutex_);
  minute_.setLimit(perMinute);
  day_.setLimit(perDay);
}

bool AutoLookupQuota::take(Clock::time_point now, std::string* why) {
  std::lock_guard lock(mutex_);
  // The day first: a lookup the minute refuses must not count against the day.
  const bool dayLeft = day_.available(now);
  const bool allowed = dayLeft && minute_.take(now);
  if (allowed) day_.take(now);
  paused_ = !allowed;
  if (!allowed && why) {
    *why = dayLeft ? std::to_string(minute_.limit()) + " a minute" : std::to_string(day_.limit()) + " a day";
  }
  return allowed;
}

}  // namespace vok
