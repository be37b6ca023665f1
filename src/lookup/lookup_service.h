#pragma once
// The one place where a lookup happens: normalise, cache or fetch, store, bearing.

#include <atomic>
#include <memory>
#include <string>

#include "core/lookup_response.h"
#include "client/record_source.h"
#include "lookup/serial_queue.h"
#include "settings/settings.h"

namespace vok {

class Cache;
class SourceChain;

class LookupService {
 public:
  // cache may be null: every lookup is then fetched. clock: for a dead source's pause.
  LookupService(VOKSettings settings, std::unique_ptr<Cache> cache, SteadyClock clock = steadyNow);
  ~LookupService();
  LookupService(const LookupService&) = delete;
  LookupService& operator=(const LookupService&) = delete;

  // Runs on the service's queue (one lookup at a time; on the calling thread when the queue
  // is idle) and waits for it; never call it from that queue.
  LookupResponse lookup(const std::string& input, bool refresh, double timeout);
  // The same from the cache alone: a call not in it is not_found, and the data service is
  // not asked (automatic doors spend no quota twice on a call).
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
  LookupResponse run(const std::string& input, const std::string& call, Source source, double timeout);
  VOKSettings settings_;
  std::unique_ptr<Cache> cache_;
  std::atomic<bool> shuttingDown_{false};  // before chain_: every client holds on to it
  SteadyClock clock_;
  std::unique_ptr<SourceChain> chain_;
  SerialQueue queue_;  // last: its worker stops before the state it touches goes
};

}  // namespace vok
