/*
 * Decides per cause whether a warning is told now. A new cause is told at once with nothing held,
 * and a repeat within the interval only adds to its held count. The first one after the interval
 * is told with that count, which starts again at zero. pass only words the count.
 */
#include "core/warning_limiter.h"

namespace vok {

std::optional<unsigned long> WarningLimiter::allow(std::string_view cause, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto entry = causes_.find(std::string(cause));
  if (entry == causes_.end()) {
    // Causes named from outside must not grow the table: the quiet ones go first, then all.
    if (causes_.size() >= kMaxCauses) {
      std::erase_if(causes_, [&](const auto& e) { return now - e.second.told >= every_; });
      // When every cause was told within the interval, the whole table goes: each cause is then
      // told afresh, and held counts are lost.
      if (causes_.size() >= kMaxCauses) causes_.clear();
    }
    causes_.emplace(std::string(cause), Entry{now, 0});
    return 0;
  }
  if (now - entry->second.told < every_) {
    ++entry->second.held;
    return std::nullopt;
  }
  const unsigned long held = entry->second.held;
  entry->second = Entry{now, 0};
  return held;
}

std::optional<std::string> WarningLimiter::pass(std::string_view cause, std::string_view text,
                                                Clock::time_point now) {
  const auto held = allow(cause, now);
  if (!held) return std::nullopt;
  std::string line(text);
  if (*held > 0) line += " (" + std::to_string(*held) + " more since the last)";
  return line;
}

}  // namespace vok
