#pragma once
// Somewhere a record can come from: the data service, or a free source asked behind it.
// Each maps its answer onto the data service's record keys, so every view reads one set.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "client/failure.h"

namespace vok {

class RecordSource {
 public:
  virtual ~RecordSource() = default;

  // The record under VOK's keys, or why there is none.
  virtual Result<Pairs> fetch(const std::string& callsign, double timeout) = 0;
  // The host a record from here names as its source, e.g. "hamqth.com".
  virtual std::string host() const = 0;
  // How a message names it, e.g. "HamQTH".
  virtual std::string name() const = 0;
  // See HttpClient::cancelWhen; cancel must outlive the source.
  virtual void cancelWhen(const std::atomic<bool>& cancel) = 0;
};

// Time for rules that count minutes (a session's age, a dead source's pause); tests pass their own.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
inline std::chrono::steady_clock::time_point steadyNow() { return std::chrono::steady_clock::now(); }

}  // namespace vok
