#pragma once
// Warnings that something outside can cause again and again (datagrams, a file's lines, a
// failing disk): each cause is told at most once per interval, and the next time it is told
// the line says how many were held back. Safe to call from any thread.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vok {

class WarningLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxCauses = 64;

  explicit WarningLimiter(Clock::duration every = std::chrono::minutes(1)) : every_(every) {}

  // The line to write now: text, with "(N more since the last)" when lines of this cause
  // were held back; nothing when the cause was told within the interval.
  std::optional<std::string> pass(std::string_view cause, std::string_view text, Clock::time_point now);
  // The same decision for a caller that words the count itself: the number held back since
  // the cause was last told, or nothing when it is to be held back now.
  std::optional<unsigned long> allow(std::string_view cause, Clock::time_point now);

 private:
  struct Entry {
    Clock::time_point told;
    unsigned long held = 0;
  };
  Clock::duration every_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> causes_;
};

}  // namespace vok
