#pragma once
// The one place where a lookup happens: normalise, cache or fetch, store, bearing.

#include <memory>
#include <string>

#include "core/lookup_response.h"
#include "lookup/serial_queue.h"
#include "settings/settings.h"

namespace vok {

class Cache;
class VOKAPI;

class LookupService {
 public:
  // cache may be null: every lookup is then fetched.
  LookupService(VOKSettings settings, std::unique_ptr<Cache> cache);
  ~LookupService();
  LookupService(const LookupService&) = delete;
  LookupService& operator=(const LookupService&) = delete;

  // Runs on the service's queue and waits for it; never call it from that queue.
  LookupResponse lookup(const std::string& input, bool refresh, double timeout);
  // Replaces settings and client for every lookup submitted after it; does not wait.
  void update(VOKSettings settings);

 private:
  LookupResponse run(const std::string& input, const std::string& call, bool refresh, double timeout);
  VOKSettings settings_;
  std::unique_ptr<Cache> cache_;
  std::unique_ptr<VOKAPI> api_;
  SerialQueue queue_;  // last: its worker stops before the state it touches goes
};

}  // namespace vok
