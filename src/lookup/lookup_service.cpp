/*
 * Answers callsign lookups from a cache or a chain of record sources and turns every outcome into
 * a LookupResponse. answer validates the input and tries the cache directly when allowed.
 * Otherwise it runs the lookup through queue_, which also carries the settings updates that
 * rebuild the chain. ownLock_ guards only the station's own position, which cache answers read
 * outside the queue. shuttingDown_ is handed to each source and turns later requests into an
 * internal-error answer.
 */
#include "lookup/lookup_service.h"

#include <chrono>
#include <exception>

#include "cache/cache.h"
#include "client/callook.h"
#include "client/hamqth.h"
#include "client/vok_api.h"
#include "core/bearing.h"
#include "core/callsign.h"
#include "core/service_host.h"
#include "lookup/source_chain.h"

namespace vok {

namespace {

// Used when the options give no missing-credentials text of their own.
const char* const kMissingCredentials = "VOK username/password not set \u2014 open VOK \u25b8 Settings\u2026";
// Internal, not network: nothing is wrong with the network or the data service, and a
// client should not send the user checking either.
const char* const kShuttingDown = "VOK is shutting down";

// The data service first when it has an account (or nothing else is set), then the free
// sources in the user's order. keep: a HamQTH client still valid for these settings.
std::unique_ptr<SourceChain> chainFor(const VOKSettings& settings, const std::atomic<bool>& shuttingDown,
                                      const SteadyClock& clock, std::unique_ptr<RecordSource> keep) {
  std::vector<std::unique_ptr<RecordSource>> sources;
  const bool hasAccount = !settings.username.empty() && !settings.password.empty();
  // The data service is still added with an empty account when hasFallback() is false, so the
  // chain is not left without it.
  if (hasAccount || !settings.hasFallback()) {
    sources.push_back(std::make_unique<VOKAPI>(settings.username, settings.password));
  }
  for (const std::string& name : settings.fallbackSources) {
    if (name == "hamqth") {
      // Reuses the kept client instead of building a new one. Once it has been moved, a later
      // "hamqth" entry builds a fresh client.
      if (!keep) keep = std::make_unique<HamQTH>(settings.hamqthUsername, settings.hamqthPassword, hamqthUrl(), clock);
      sources.push_back(std::move(keep));
    } else if (name == "callook") {
      sources.push_back(std::make_unique<Callook>());
    }
  }
  for (auto& source : sources) {
    if (source) source->cancelWhen(shuttingDown);
  }
  return std::make_unique<SourceChain>(std::move(sources), clock);
}

// Unix time in seconds, used as fetchedAt when there is no cache.
std::int64_t now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

LookupResponse failed(const std::string& input, const std::string& call, const Failure& failure,
                      const std::string& missingCredentials) {
  // Maps each failure kind to an error code. parse, and any kind not listed, falls through to
  // internalErr with the text "parse".
  switch (failure.kind) {
    case Failure::Kind::loginFailed:
      return failureResponse(input, call, VOKErrorCode::authFailed, failure.text);
    case Failure::Kind::rateLimited:
      return failureResponse(input, call, VOKErrorCode::rateLimited, failure.text);
    case Failure::Kind::network:
      return failureResponse(input, call, VOKErrorCode::networkError, failure.text);
    case Failure::Kind::missingCredentials:
      return failureResponse(input, call, VOKErrorCode::authFailed,
                             missingCredentials.empty() ? kMissingCredentials : missingCredentials);
    case Failure::Kind::notFound:
      return failureResponse(input, call, VOKErrorCode::notFound, "No VOK record for " + call);
    case Failure::Kind::parse:
      break;
  }
  return failureResponse(input, call, VOKErrorCode::internalErr, "parse");
}

// The text as the user gave it, cut short when it is long (a socket line may be a mebibyte).
std::string noCallsignMessage(const std::string& input) {
  constexpr std::size_t kShown = 60;
  std::string shown = input;
  if (shown.size() > kShown) {
    // Backs the cut up past UTF-8 continuation bytes (10xxxxxx) so no character is split. For
    // example, if byte 60 continues a character that begins at 59, the cut lands at 59 and bytes
    // 0–58 are kept.
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown = shown.substr(0, cut) + "\u2026";
  }
  return "\"" + shown + "\" holds no callsign";
}

}  // namespace

LookupService::LookupService(VOKSettings settings, std::unique_ptr<Cache> cache, LookupOptions options)
    : options_(std::move(options)),
      own_{settings.qthLat, settings.qthLon},
      settings_(std::move(settings)),
      cache_(std::move(cache)),
      chain_(chainFor(settings_, shuttingDown_, options_.clock, nullptr)) {}

LookupService::~LookupService() = default;

LookupResponse LookupService::lookup(const std::string& input, bool refresh, double timeout) {
  // refresh selects Source::live, which skips the cache entirely.
  return answer(input, refresh ? Source::live : Source::cacheOrLive, timeout);
}

LookupResponse LookupService::lookupCached(const std::string& input) {
  // The timeout does not matter here: a cache-only lookup never reaches the sources.
  return answer(input, Source::cacheOnly, 0);
}

LookupResponse LookupService::answer(const std::string& input, Source source, double timeout) {
  // work(false) answers bad input, shutdown and cache-only requests, and cache hits. It returns
  // nullopt only when a live fetch is still needed. work(true) always produces a response, which
  // the dereference below relies on.
  const auto work = [&](bool queued) -> std::optional<LookupResponse> {
    std::string call;
    try {
      call = normalizeCallsign(input);
      if (call.empty()) return failureResponse(input, input, VOKErrorCode::badRequest, "empty callsign");
      const auto recognised = recogniseCallsign(input);
      if (!recognised) {
        return failureResponse(input, input, VOKErrorCode::badRequest, noCallsignMessage(input));
      }
      call = recognised->call;
      if (shuttingDown_) return failureResponse(input, call, VOKErrorCode::internalErr, kShuttingDown);
      if (!queued) return fromCache(input, *recognised, source);
      return run(input, *recognised, source, timeout);
    } catch (const std::exception& e) {
      // Nothing here is meant to throw; should something (memory) fail, it is still an answer.
      return failureResponse(input, call, VOKErrorCode::internalErr, e.what());
    }
  };
  // A cache hit waits for no live lookup; once shutting down, nothing needs the queue either.
  if (source != Source::live || shuttingDown_) {
    // Invalid input is answered here without waiting on the queue.
    if (auto answered = work(false)) return std::move(*answered);
  }
  // The cache is asked again in turn: a lookup of the same call may have stored it meanwhile.
  return *queue_.sync([&] { return work(true); });
}

// own_ changes at once so cache answers use the new position. The chain is rebuilt as a queue_
// task, since run reads settings_ and chain_ from queue_ tasks.
void LookupService::update(VOKSettings settings) {
  {
    std::lock_guard guard(ownLock_);
    own_ = {settings.qthLat, settings.qthLon};
  }
  queue_.async([this, settings = std::move(settings)]() mutable {
    std::unique_ptr<RecordSource> keep;
    // The HamQTH client is kept only when its credentials are unchanged; take removes it from the
    // old chain by host.
    if (settings.hamqthUsername == settings_.hamqthUsername && settings.hamqthPassword == settings_.hamqthPassword) {
      keep = chain_->take(kHamqthHost);
    }
    settings_ = std::move(settings);
    chain_ = chainFor(settings_, shuttingDown_, options_.clock, std::move(keep));
  });
}

// Each source was handed this flag through cancelWhen.
void LookupService::beginShutdown() { shuttingDown_ = true; }

LookupService::OwnPosition LookupService::ownPosition() {
  std::lock_guard guard(ownLock_);
  return own_;
}

// Returns nullopt only for a miss when a live lookup may follow; a cache-only miss becomes
// notFound. A live request never reads the cache.
std::optional<LookupResponse> LookupService::fromCache(const std::string& input, const RecognisedCall& recognised,
                                                       Source source) {
  const std::string& call = recognised.call;
  auto hit = cache_ && source != Source::live ? cache_->find(call) : std::nullopt;
  if (!hit) {
    if (source == Source::cacheOnly) {
      return failed(input, call, Failure{Failure::Kind::notFound, {}}, options_.missingCredentials);
    }
    return std::nullopt;
  }
  LookupResponse response;
  response.ok = true;
  response.input = input;
  response.call = call;
  response.source = "cache";
  response.recordSource = std::move(hit->source);
  response.cached = true;
  response.fetchedAt = hit->updated;
  response.fields = std::move(hit->fields);
  // Reads own_ under its lock, since this can run outside the queue while update changes it.
  addBearing(response, recognised, ownPosition());
  return response;
}

void LookupService::addBearing(LookupResponse& response, const RecognisedCall& recognised,
                               const OwnPosition& own) {
  // Both latitude and longitude are needed for a bearing.
  if (!own.lat || !own.lon) return;
  const OperatingPlace operating =
      options_.operatingPlace ? options_.operatingPlace(recognised.token) : OperatingPlace{};
  if (const auto station = stationPosition(operating, *response.fields)) {
    response.bearing = computeBearing(*own.lat, *own.lon, station->position.lat, station->position.lon);
  }
}

// Checks the cache again first, since the same call may have been stored while this task waited in
// the queue.
LookupResponse LookupService::run(const std::string& input, const RecognisedCall& recognised,
                                  Source source, double timeout) {
  if (source != Source::live) {
    if (auto answered = fromCache(input, recognised, source)) return std::move(*answered);
  }
  const std::string& call = recognised.call;

  LookupResponse response;
  response.ok = true;
  response.input = input;
  response.call = call;
  auto fetched = chain_->fetch(call, timeout);
  if (auto* failure = std::get_if<SourceChain::Failed>(&fetched)) {
    // A failure that comes after shutdown began is reported as the shutdown, not as whatever the
    // cancelled source returned.
    if (shuttingDown_) return failureResponse(input, call, VOKErrorCode::internalErr, kShuttingDown);
    LookupResponse unanswered = failed(input, call, failure->first, options_.missingCredentials);
    // The source's own message, when it has one, replaces the generic text.
    if (failure->message) unanswered.message = std::move(failure->message);
    return unanswered;
  }
  auto& found = std::get<SourceChain::Found>(fetched);
  Fields fields;
  for (auto& [key, value] : found.record) fields.set(key, std::move(value));
  response.source = found.host;
  response.recordSource = std::move(found.host);
  response.cached = false;
  // With a cache, fetchedAt is the value put returns for the stored record; without one, it is the
  // current Unix time.
  response.fetchedAt = cache_ ? cache_->put(call, fields, *response.recordSource) : now();
  response.fields = std::move(fields);
  // The settings this lookup was submitted under.
  addBearing(response, recognised, {settings_.qthLat, settings_.qthLon});
  return response;
}

}  // namespace vok
