#pragma once
// Which WSJT-X/JTDX Status messages call for a lookup: a new DX call of a client (its id),
// never a repeat, and a call selected again soon from the cache only.

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vok {

class DxCallTracker {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kCacheOnlyWindow = std::chrono::minutes(10);

  enum class Action { none, lookup, cacheOnly };
  struct Decision {
    Action action = Action::none;
    std::string call;  // trimmed, as sent
  };

  Decision onStatus(std::string_view client, std::string_view dxCall, Clock::time_point now);
  // The client closed: its next DX call counts as new.
  void forget(std::string_view client);

 private:
  std::unordered_map<std::string, std::string> lastCall_;     // by client id
  std::unordered_map<std::string, Clock::time_point> asked_;  // by normalised call
};

}  // namespace vok
