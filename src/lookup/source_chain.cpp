/*
 * Asks the chain's sources for a callsign in order and returns the first record; otherwise a
 * Failed carrying the first source's failure and, with more than one source, one joined reason per
 * source. A network failure marks its source dead for kDeadPause, and later fetches skip it while
 * any other source is alive; every other outcome clears the mark. Once index 0 has failed on the
 * network, the sources after it share one timeout counted from that failure.
 */
#include "lookup/source_chain.h"

#include <algorithm>

#include "core/service_host.h"

namespace vok {

namespace {

constexpr const char* kSkipped = "skipped, no answer within the last minute";

// Not found and network failures keep their own text when it is set; parse falls through to the
// generic text.
std::string reasonText(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::notFound:
      return failure.text.empty() ? "not found" : failure.text;
    case Failure::Kind::network:
      return failure.text.empty() ? "network failure" : failure.text;
    case Failure::Kind::rateLimited:
      return "rate limited";
    case Failure::Kind::loginFailed:
      return "credentials refused";
    case Failure::Kind::missingCredentials:
      return "no user name or password set";
    case Failure::Kind::parse:
      break;
  }
  return "unreadable answer";
}

}  // namespace

std::string failureReason(const RecordSource& source, const Failure& failure) {
  const std::string reason = reasonText(failure);
  // The live source's name goes after the reason, every other source's name before it.
  if (source.host() == liveSourceName) return reason + " at " + source.name();
  return source.name() + ": " + reason;
}

SourceChain::SourceChain(std::vector<std::unique_ptr<RecordSource>> sources, SteadyClock clock)
    : clock_(std::move(clock)) {
  for (auto& source : sources) {
    // Null sources are dropped; every member starts alive.
    if (source) members_.push_back(Member{std::move(source), std::nullopt});
  }
}

std::unique_ptr<RecordSource> SourceChain::take(std::string_view host) {
  for (auto& member : members_) {
    // The member stays in place with an empty source, which fetch and its count both skip.
    if (member.source && member.source->host() == host) return std::move(member.source);
  }
  return nullptr;
}

std::variant<SourceChain::Found, SourceChain::Failed> SourceChain::fetch(const std::string& callsign,
                                                                         double timeout) {
  const auto start = clock_();
  // Compared against the fetch's start, so a pause that ends during this fetch does not count
  // until the next one.
  const auto dead = [&](const Member& m) { return m.deadUntil && *m.deadUntil > start; };
  // With every source dead there is nothing better to do than ask them all.
  const bool anyAlive = std::any_of(members_.begin(), members_.end(), [&](const Member& m) {
    return m.source && !dead(m);
  });

  std::optional<Failure> first;
  std::string message;
  // Once the primary has given no answer, the rest share one timeout from that moment.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    Member& member = members_[i];
    if (!member.source) continue;
    // The default is the skip text, which stands when the member is passed over.
    Failure failure{Failure::Kind::network, kSkipped};
    if (anyAlive && dead(member)) {
      // failure stays "skipped"
    } else {
      double limit = timeout;
      // Example: with timeout 10 and index 0 having failed 4 seconds ago, the limit is 6; after 10
      // seconds it is 0 and the source is not asked.
      if (deadline) limit = std::min(limit, std::chrono::duration<double>(*deadline - clock_()).count());
      if (deadline && limit <= 0) {
        failure = Failure{Failure::Kind::network, "timeout"};
      } else {
        auto result = member.source->fetch(callsign, limit);
        if (auto* record = std::get_if<Pairs>(&result)) {
          member.deadUntil.reset();
          return Found{std::move(*record), member.source->host()};
        }
        failure = std::get<Failure>(std::move(result));
        if (failure.kind == Failure::Kind::network) {
          const auto failedAt = clock_();
          member.deadUntil = failedAt + kDeadPause;
          // Only index 0 sets the shared deadline; the timeout is capped at a day and a
          // non-positive one becomes zero, so the conversion stays in range.
          if (i == 0) deadline = failedAt + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(timeout > 0 ? std::min(timeout, 86400.0) : 0.0));
        } else {
          // The source did answer, even if only with a refusal, so it is not paused.
          member.deadUntil.reset();
        }
      }
    }
    if (!message.empty()) message += "; ";
    message += failureReason(*member.source, failure);
    if (!first) first = std::move(failure);
  }
  // Each member with a source records a failure, so none recorded means the chain holds no source
  // at all.
  if (!first) return Failed{Failure{Failure::Kind::missingCredentials, {}}, std::nullopt};
  // Dead and skipped members count as well: any chain with two sources reports the joined message.
  const bool several = std::count_if(members_.begin(), members_.end(), [](const Member& m) { return m.source != nullptr; }) > 1;
  return Failed{std::move(*first), several ? std::optional<std::string>(std::move(message)) : std::nullopt};
}

}  // namespace vok
