#include "host/dx_call_tracker.h"

#include "core/callsign.h"
#include "plain/plain_text.h"

namespace vok {

namespace {

using plain::trimmed;

// Far above the instances one station runs; ids sent by anything else on the group are
// not kept without end.
constexpr std::size_t kMaxClients = 256;
// Calls asked within the window; a sender of ever new calls cannot grow it without end.
constexpr std::size_t kMaxAsked = 10000;

}  // namespace

DxCallTracker::Decision DxCallTracker::onStatus(std::string_view client, std::string_view dxCall,
                                                Clock::time_point now) {
  Decision decision;
  decision.call = std::string(trimmed(dxCall));
  if (lastCall_.size() >= kMaxClients && !lastCall_.contains(std::string(client))) lastCall_.clear();
  std::string& last = lastCall_[std::string(client)];
  if (decision.call == last) return decision;
  last = decision.call;
  if (!looksLikeCallsign(decision.call)) return decision;

  const std::string key = normalizeCallsign(decision.call);
  if (key.empty()) return decision;
  const auto asked = asked_.find(key);
  if (asked != asked_.end() && now - asked->second < kCacheOnlyWindow) {
    decision.action = Action::cacheOnly;
    return decision;
  }
  // Expired entries go only when the table is full, not on every new call.
  if (asked == asked_.end() && asked_.size() >= kMaxAsked) {
    std::erase_if(asked_, [&](const auto& entry) { return now - entry.second >= kCacheOnlyWindow; });
    if (asked_.size() >= kMaxAsked) asked_.clear();
  }
  asked_[key] = now;
  decision.action = Action::lookup;
  return decision;
}

void DxCallTracker::forget(std::string_view client) { lastCall_.erase(std::string(client)); }

}  // namespace vok
