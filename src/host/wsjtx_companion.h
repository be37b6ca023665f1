#pragma once
// Beside WSJT-X and JTDX: the station the operator selects is looked up, and the QSOs they
// log are appended, enriched, to an ADI file. Lookups and writes run in order on a thread of
// their own, so the listener never waits for the data service.

#include <functional>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "core/lookup_response.h"
#include "core/warning_limiter.h"
#include "host/adi_log_file.h"
#include "host/auto_lookup_quota.h"
#include "host/dx_call_tracker.h"
#include "host/rate_window.h"
#include "lookup/lookup_service.h"
#include "lookup/serial_queue.h"
#include "wsjtx/listener.h"

namespace vok {

struct WsjtxCallbacks {
  using Post = std::function<void(std::function<void()>)>;
  Post post;  // onto the program's main thread, where the callbacks below run
  // A new DX call of a client (its id), before it is looked up.
  std::function<void(const std::string& client, const std::string& call)> onDxCall;
  // The answer to a DX call's lookup.
  std::function<void(const std::string& client, const LookupResponse& response)> onLookup;
};

class WsjtxCompanion {
 public:
  // Logged QSOs written a minute at most: with records of up to 16 KiB, about 1 MB.
  static constexpr std::size_t kMaxLoggedPerMinute = 60;

  // The quota counts the live lookups of picks and logged QSOs; it outlives a companion
  // replaced on a settings save.
  WsjtxCompanion(LookupService& service, AdiLogFile& log, AutoLookupQuota& quota, WsjtxCallbacks callbacks);
  ~WsjtxCompanion();  // stops listening, then finishes the lookups and writes under way
  WsjtxCompanion(const WsjtxCompanion&) = delete;
  WsjtxCompanion& operator=(const WsjtxCompanion&) = delete;

  // Queued work then ends quickly: waiting picks are dropped and logged QSOs written as they
  // came, so that destroying it waits at most for the lookup under way.
  void skipLookups();

  // False (logged) when the address is no address or cannot be bound.
  bool start(const std::string& listen);
  std::uint16_t port() const { return listener_.port(); }

  // What the listener calls for each message; public so that benchmarks feed it directly.
  void receive(const wsjtx::Message& message, DxCallTracker::Clock::time_point now);

 private:
  LookupService& service_;
  AdiLogFile& log_;
  AutoLookupQuota& quota_;
  WsjtxCallbacks callbacks_;
  LookupResponse lookUp(const std::string& call, bool cacheOnly, DxCallTracker::Clock::time_point at);
  void logQso(const std::string& adif, DxCallTracker::Clock::time_point at);  // on work_
  void lookUpPicked(const std::string& client);  // on work_

  // Each program's picks waiting for their lookups, a few at most: a sender that changes
  // the DX call faster than the service answers replaces the last waiting one, so a flood of
  // datagrams queues a few lookups, not one per datagram.
  struct Pick {
    std::string call;
    bool cacheOnly = false;
    DxCallTracker::Clock::time_point at{};  // when it came, for the quota
  };
  std::mutex pickLock_;
  std::map<std::string, std::deque<Pick>> picks_;  // by client id; guarded by pickLock_
  // Logged QSOs waiting for work_; bounded, so a flood of datagrams cannot grow it without end.
  std::atomic<std::size_t> loggedWaiting_{0};
  RateWindow loggedWrites_{kMaxLoggedPerMinute, std::chrono::minutes(1)};  // the listener's thread only
  std::atomic<bool> stopping_{false};
  void tell(std::string_view cause, const std::string& what, DxCallTracker::Clock::time_point now);
  WarningLimiter warnings_;

  DxCallTracker tracker_;  // the listener's thread only
  // Calls whose last live lookup found no record; the work thread only.
  std::unordered_set<std::string> notFound_;
  SerialQueue work_;
  wsjtx::Listener listener_;  // last: stops first, while the rest is still there
};

}  // namespace vok
