#include "host/wsjtx_companion.h"

#include "core/log.h"
#include "host/logged_qso.h"

namespace vok {

namespace {

// As long as an interactive lookup may take: WSJT-X waits for nothing of ours.
constexpr double kLookupTimeout = 30;
constexpr std::size_t kMaxNotFound = 10000;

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
      work_.async([this, client, call = std::move(decision.call), cacheOnly] {
        LookupResponse response = lookUp(call, cacheOnly);
        if (!callbacks_.onLookup) return;
        callbacks_.post([onLookup = callbacks_.onLookup, client, response = std::move(response)] {
          onLookup(client, response);
        });
      });
      return;
    }
    case wsjtx::Type::close:
      tracker_.forget(client);
      return;
    case wsjtx::Type::loggedAdif:
      if (!log_.hasPath()) return;
      work_.async([this, adif = std::string(message.adif)] {
        const auto records = enrichLoggedAdif(adif, [this](const std::string& call) {
          return service_.lookup(call, false, kLookupTimeout);
        });
        for (const auto& record : records) log_.append(record);
      });
      return;
    default:
      return;
  }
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
