#pragma once
// The sources a lookup asks in turn: the first record wins. A source that gave no answer
// (network, HTTP 5xx, timeout) sits out the next minute while another can be asked.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/record_source.h"

namespace vok {

class SourceChain {
 public:
  explicit SourceChain(std::vector<std::unique_ptr<RecordSource>> sources, SteadyClock clock = steadyNow);

  struct Found {
    Pairs record;
    std::string host;  // the answering source's
  };
  struct Failed {
    Failure first;  // the first source's failure
    // With more than one source, each one's reason ("not found at the data service;
    // HamQTH: not found"); nothing with one, whose own message stands.
    std::optional<std::string> message;
  };
  std::variant<Found, Failed> fetch(const std::string& callsign, double timeout);

  // The source with this host, out of the chain, to keep its state in a new one.
  std::unique_ptr<RecordSource> take(std::string_view host);

  static constexpr std::chrono::seconds kDeadPause{60};

 private:
  struct Member {
    std::unique_ptr<RecordSource> source;
    std::optional<std::chrono::steady_clock::time_point> deadUntil;
  };
  std::vector<Member> members_;
  SteadyClock clock_;
};

// How the combined message names a source's failure.
std::string failureReason(const RecordSource& source, const Failure& failure);

}  // namespace vok
