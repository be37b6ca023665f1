/*
 * Receives WSJT-X/JTDX messages on the listener's thread and leaves the slow work to the serial
 * work_ queue. A status message adds a pick for its client and queues one lookUpPicked task, and
 * each task takes its client's front pick. A replaced pick queues nothing. A logged QSO becomes a
 * logQso task. Answers go to the main thread through callbacks_.post. Live lookups draw on the
 * shared quota and otherwise use the cache, where notFound_ decides whether a cached miss means
 * "no record".
 */
#include "host/wsjtx_companion.h"

#include "core/log.h"
#include "host/logged_qso.h"
#include "terminal/visible_text.h"

namespace vok {

namespace {

// As long as an interactive lookup may take: WSJT-X waits for nothing of ours.
constexpr double kLookupTimeout = 30;
// Bound on notFound_; at this size the set is emptied whole, not pruned.
constexpr std::size_t kMaxNotFound = 10000;
// Datagrams of up to 64 KiB each: the log file's own backlog keeps what cannot be written.
constexpr std::size_t kMaxLoggedWaiting = 64;
// Far above the instances one station runs, and the picks an operator makes while one lookup
// waits for the service.
constexpr std::size_t kMaxPickingClients = 16;
// A client's further pick then overwrites its newest waiting one, so the front pick still runs
// first.
constexpr std::size_t kMaxPicksWaiting = 4;

bool isNotFound(const LookupResponse& response) {
  return !response.ok && response.error == VOKErrorCode::notFound;
}

}  // namespace

WsjtxCompanion::WsjtxCompanion(LookupService& service, AdiLogFile& log, AutoLookupQuota& quota,
                               WsjtxCallbacks callbacks)
    : service_(service),
      log_(log),
      quota_(quota),
      callbacks_(std::move(callbacks)),
      listener_([this](const wsjtx::Message& message) {
        receive(message, DxCallTracker::Clock::now());
      }) {}

WsjtxCompanion::~WsjtxCompanion() { listener_.stop(); }

// Atomic, and read by each queued task before it looks anything up, so the queue drains quickly
// once it is set.
void WsjtxCompanion::skipLookups() { stopping_ = true; }

bool WsjtxCompanion::start(const std::string& listen) {
  std::string error;
  const auto address = wsjtx::parseListenAddress(listen, error);
  if (!address) {
    if (!error.empty()) logLine("wsjtx", "wsjtxListen: " + error + "; VOK runs on without it");
    return false;
  }
  return listener_.start(*address);
}

void WsjtxCompanion::receive(const wsjtx::Message& message, DxCallTracker::Clock::time_point now) {
  const std::string client(message.id);
  switch (static_cast<wsjtx::Type>(message.type)) {
    case wsjtx::Type::status: {
      auto decision = tracker_.onStatus(client, message.status.dxCall, now);
      if (decision.action == DxCallTracker::Action::none) return;
      const bool cacheOnly = decision.action == DxCallTracker::Action::cacheOnly;
      if (callbacks_.onDxCall) {
        // The call is copied into the closure here, because decision.call is moved into the pick
        // below.
        callbacks_.post([onDxCall = callbacks_.onDxCall, client, call = decision.call] {
          onDxCall(client, call);
        });
      }
      bool queue = false;
      {
        std::lock_guard lock(pickLock_);
        Pick pick{std::move(decision.call), cacheOnly, now};
        const auto waiting = picks_.find(client);
        // A new client beyond kMaxPickingClients is dropped with a rate-limited warning, and
        // nothing is queued for it.
        if (waiting == picks_.end() && picks_.size() >= kMaxPickingClients) {
          tell("clients", "more programs pick stations than can be looked up; skipping " + visibleText(client),
               now);
        } else if (waiting != picks_.end() && waiting->second.size() >= kMaxPicksWaiting) {
          waiting->second.back() = std::move(pick);
        } else {
          picks_[client].push_back(std::move(pick));
          queue = true;
        }
      }
      if (queue) work_.async([this, client] { lookUpPicked(client); });
      return;
    }
    case wsjtx::Type::close:
      tracker_.forget(client);
      return;
    case wsjtx::Type::loggedAdif:
      if (!log_.hasPath()) return;
      // e.g. the 61st logged QSO inside one minute is dropped.
      if (!loggedWrites_.take(now)) {
        tell("logged-rate", "more than " + std::to_string(kMaxLoggedPerMinute) +
                                " logged QSOs a minute; dropping the rest until the minute is over", now);
        return;
      }
      if (loggedWaiting_ >= kMaxLoggedWaiting) {
        tell("logged-queue", "more logged QSOs arrive than can be written; dropping the newest", now);
        return;
      }
      // Raised here on the listener's thread and lowered on work_ after the write, so the bound
      // counts tasks queued but not yet finished.
      ++loggedWaiting_;
      work_.async([this, adif = std::string(message.adif), now] {
        logQso(adif, now);
        --loggedWaiting_;
      });
      return;
    default:
      return;
  }
}

void WsjtxCompanion::lookUpPicked(const std::string& client) {
  if (stopping_) return;
  Pick pick;
  {
    std::lock_guard lock(pickLock_);
    const auto waiting = picks_.find(client);
    if (waiting == picks_.end()) return;
    pick = std::move(waiting->second.front());
    waiting->second.pop_front();
    // An emptied deque is erased so the client stops counting toward kMaxPickingClients.
    if (waiting->second.empty()) picks_.erase(waiting);
  }
  LookupResponse response = lookUp(pick.call, pick.cacheOnly, pick.at);
  if (!callbacks_.onLookup) return;
  callbacks_.post([onLookup = callbacks_.onLookup, client, response = std::move(response)] {
    onLookup(client, response);
  });
}

void WsjtxCompanion::logQso(const std::string& adif, DxCallTracker::Clock::time_point at) {
  const LoggedQso qso = enrichLoggedAdif(adif, [this, at](const std::string& call) {
    // Every call then fails, and enrichLoggedAdif writes the record as it came.
    if (stopping_) return failureResponse(call, "", VOKErrorCode::internalErr, "VOK is stopping");
    // Past the quota, the record is filled only from what the cache already holds.
    if (!quota_.take(at)) return service_.lookupCached(call);
    return service_.lookup(call, false, kLookupTimeout);
  });
  if (qso.tooLong) {
    tell("logged-size", "a logged QSO longer than " + std::to_string(kMaxLoggedRecord / 1024) +
                            " KiB was dropped", at);
  }
  if (qso.record) log_.append(*qso.record, at);
}

// Each cause at most once a minute: a flood must not become a flood on stderr.
void WsjtxCompanion::tell(std::string_view cause, const std::string& what, DxCallTracker::Clock::time_point now) {
  if (auto line = warnings_.pass(cause, what, now)) logLine("wsjtx", *line);
}

// A call picked again soon is answered from the cache; a miss there stands for "no record"
// only when the last live lookup said so, not when it failed on the way. Past the quota,
// every pick is answered so.
LookupResponse WsjtxCompanion::lookUp(const std::string& call, bool cacheOnly, DxCallTracker::Clock::time_point at) {
  std::optional<LookupResponse> cached;
  const auto fromCache = [&]() -> std::optional<LookupResponse> {
    if (!cached) cached = service_.lookupCached(call);
    // A cached notFound passes only when notFound_ confirms that the last live lookup said so;
    // otherwise nullopt sends the caller on to a live lookup.
    if (!isNotFound(*cached) || notFound_.contains(cached->call)) return cached;
    return std::nullopt;
  };
  if (cacheOnly) {
    if (auto answer = fromCache()) return *answer;
  }
  if (std::string why; !quota_.take(at, &why)) {
    tell("quota", "live lookups for WSJT-X/JTDX picks paused at " + why +
                      " (autoLookupsPerMinute, autoLookupsPerDay); picks are answered from the cache", at);
    if (auto answer = fromCache()) return *answer;
    // cached is set by this point, because fromCache ran just above.
    return failureResponse(call, cached->call, VOKErrorCode::rateLimited,
                           "live lookups for automatic picks are paused (" + why + ")");
  }
  LookupResponse response = service_.lookup(call, false, kLookupTimeout);
  if (isNotFound(response)) {
    // e.g. the 10001st distinct call empties the set and then becomes its only entry.
    if (notFound_.size() >= kMaxNotFound) notFound_.clear();
    notFound_.insert(response.call);
  } else {
    // Any other outcome, even a failed lookup, removes the call, so a later cache miss for it no
    // longer counts as "no record".
    notFound_.erase(response.call);
  }
  return response;
}

}  // namespace vok
