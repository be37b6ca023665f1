#pragma once
// The one place where a lookup happens: normalise, cache or fetch, store, bearing.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/lookup_response.h"
#include "core/callsign.h"
#include "core/station_position.h"
#include "client/record_source.h"
#include "lookup/serial_queue.h"
#include "settings/settings.h"

namespace vok {

class Cache;
class SourceChain;

struct LookupOptions {
  // Where a call as typed (designator and suffix kept) works from; called on the lookup
  // queue. Unset: always at its record's place.
  std::function<OperatingPlace(std::string_view call)> operatingPlace;
  // The failure text when no user name or password is set: how to set them is the program's.
  std::string missingCredentials;  // empty: the settings window's way
  SteadyClock clock = steadyNow;   // for a dead source's pause
};

class LookupService {
 public:
  // cache may be null: every lookup is then fetched.
  LookupService(VOKSettings settings, std::unique_ptr<Cache> cache, LookupOptions options = {});
  ~LookupService();
  LookupService(const LookupService&) = delete;
  LookupService& operator=(const LookupService&) = delete;

  // Only callsigns are looked up: a text that is not one is searched for its first callsign,
  // and one that holds none fails as bad_request without asking anyone.
  // A call the cache holds (refresh off) is answered at once on the calling thread, also
  // while a live lookup is under way. The rest runs on the service's queue (one lookup at a
  // time; on the calling thread when the queue is idle) and waits for it; never call it from
  // that queue.
  LookupResponse lookup(const std::string& input, bool refresh, double timeout);
  // The same from the cache alone, never waiting for the queue: a call not in it is
  // not_found, and the data service is not asked (automatic doors spend no quota twice on a
  // call).
  LookupResponse lookupCached(const std::string& input);
  // Replaces settings and sources for every lookup submitted after it; does not wait.
  // HamQTH's session (and its memory of refused credentials) survives when its
  // credentials are unchanged.
  void update(VOKSettings settings);

  // For a stop that cannot wait for the data service (SIGTERM). Callable from any thread;
  // returns at once, waiting for nothing. A fetch in progress is aborted (within about a
  // second); lookups waiting for their turn fail as soon as it has, and later ones fail at
  // once. Each such failure is internalErr "VOK is shutting down". A lookup that is past its
  // fetch (a cache hit, a store) finishes normally. There is no way back.
  void beginShutdown();

 private:
  enum class Source { cacheOrLive, live, cacheOnly };
  LookupResponse answer(const std::string& input, Source source, double timeout);
  // What the cache answers alone, off the queue; nothing when the queue must answer.
  std::optional<LookupResponse> fromCache(const std::string& input, const RecognisedCall& call, Source source);
  LookupResponse run(const std::string& input, const RecognisedCall& call, Source source, double timeout);
  struct OwnPosition {
    std::optional<double> lat;
    std::optional<double> lon;
  };
  void addBearing(LookupResponse& response, const RecognisedCall& call, const OwnPosition& own);
  OwnPosition ownPosition();

  const LookupOptions options_;  // its hook is called off the queue too, for cache hits
  std::mutex ownLock_;
  OwnPosition own_;  // guarded; as of the last update, for the answers off the queue
  VOKSettings settings_;  // the queue's
  std::unique_ptr<Cache> cache_;
  std::atomic<bool> shuttingDown_{false};  // before chain_: every client holds on to it
  std::unique_ptr<SourceChain> chain_;
  SerialQueue queue_;  // last: its worker stops before the state it touches goes
};

}  // namespace vok
