#pragma once
// The live lookups VOK makes without anyone pressing a key (WSJT-X/JTDX picks, which the
// antenna follows too, and logged QSOs): anyone who can send to the port would otherwise
// spend the account's lookups at the service's pace. Past a limit they are answered from
// the cache only. Safe to call from any thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "host/rate_window.h"

namespace vok {

class AutoLookupQuota {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kDefaultPerMinute = 30;
  static constexpr std::size_t kDefaultPerDay = 1000;

  explicit AutoLookupQuota(std::size_t perMinute = kDefaultPerMinute, std::size_t perDay = kDefaultPerDay);

  void setLimits(std::size_t perMinute, std::size_t perDay);
  // True, and counted, when a live lookup at `now` stays within both limits. False names the
  // limit reached in why ("30 a minute", "1000 a day") and pauses until a lookup is let through.
  bool take(Clock::time_point now, std::string* why = nullptr);
  // The last take was refused: picks are answered from the cache only.
  bool paused() const { return paused_; }

 private:
  std::mutex mutex_;
  RateWindow minute_;
  RateWindow day_;
  std::atomic<bool> paused_{false};
};

}  // namespace vok
