#include "host/wsjtx_companion.h"

#include "core/log.h"
#include "host/logged_qso.h"

namespace vok {

namespace {

// As long as an interactive lookup may take: WSJT-X waits for nothing of ours.
constexpr double kLookupTimeout = 30;
constexpr std::size_t kMaxNotFound = 10000;
// Datagrams of up to 64 KiB each: the log file's own backlog keeps what cannot be written.
constexpr std::size_t kMaxLoggedWaiting = 64;
// Far above the instances one station runs, and the picks an operator makes while one lookup
// waits for the service.
constexpr std::size_t kMaxPickingClients = 16;
constexpr std::size_t kMaxPicksWaiting = 4;

bool isNotFound(const LookupResponse& response) {
  return !response.ok && response.error == VOKErrorCode::notFound;
}

}  // namespace

WsjtxCompanion::WsjtxCompanion(LookupService& service, AdiLogFile& log, WsjtxCallbacks callbacks)
    : service_(service),
      log_(log),
      callbacks_(std::move(callbacks)),
      listener_([this](const wsjtx::Message& message) {
        receive(message, DxCallTracker::Clock::now());
      }) {}

WsjtxCompanion::~WsjtxCompanion() { listener_.stop(); }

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
        callbacks_.post([onDxCall = callbacks_.onDxCall, client, call = decision.call] {
          onDxCall(client, call);
        });
      }
      bool queue = false;
      {
        std::lock_guard lock(pickLock_);
        Pick pick{std::move(decision.call), cacheOnly};
        const auto waiting = picks_.find(client);
        if (waiting == picks_.end() && picks_.size() >= kMaxPickingClients) {
          tell(now, "more programs pick stations than can be looked up; skipping " + client);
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
      if (loggedWaiting_ >= kMaxLoggedWaiting) {
        tell(now, "more logged QSOs arrive than can be written; dropping the newest");
        return;
      }
      ++loggedWaiting_;
      work_.async([this, adif = std::string(message.adif)] {
        const auto records = enrichLoggedAdif(adif, [this](const std::string& call) {
          if (stopping_) return failureResponse(call, "", VOKErrorCode::internalErr, "VOK is stopping");
          return service_.lookup(call, false, kLookupTimeout);
        });
        // One write and one sync per message, however many records it holds: a stop then
        // waits for a few syncs, not one per record of every message queued.
        std::string text;
        for (const auto& record : records) text += (text.empty() ? "" : "\n") + record;
        if (!text.empty()) log_.append(std::move(text));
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
    if (waiting->second.empty()) picks_.erase(waiting);
  }
  LookupResponse response = lookUp(pick.call, pick.cacheOnly);
  if (!callbacks_.onLookup) return;
  callbacks_.post([onLookup = callbacks_.onLookup, client, response = std::move(response)] {
    onLookup(client, response);
  });
}

// At most a line a minute: a flood must not become a flood on stderr.
void WsjtxCompanion::tell(DxCallTracker::Clock::time_point now, const std::string& what) {
  if (lastTold_ != DxCallTracker::Clock::time_point{} && now - lastTold_ < std::chrono::minutes(1)) {
    return;
  }
  lastTold_ = now;
  logLine("wsjtx", what);
}

// A call picked again soon is answered from the cache; a miss there stands for "no record"
// only when the last live lookup said so, not when it failed on the way.
LookupResponse WsjtxCompanion::lookUp(const std::string& call, bool cacheOnly) {
  if (cacheOnly) {
    LookupResponse cached = service_.lookupCached(call);
    if (!isNotFound(cached) || notFound_.contains(cached.call)) return cached;
  }
  LookupResponse response = service_.lookup(call, false, kLookupTimeout);
  if (isNotFound(response)) {
    if (notFound_.size() >= kMaxNotFound) notFound_.clear();
    notFound_.insert(response.call);
  } else {
    notFound_.erase(response.call);
  }
  return response;
}

}  // namespace vok
