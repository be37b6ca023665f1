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
  if (hasAccount || !settings.hasFallback()) {
    sources.push_back(std::make_unique<VOKAPI>(settings.username, settings.password));
  }
  for (const std::string& name : settings.fallbackSources) {
    if (name == "hamqth") {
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

std::int64_t now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

LookupResponse failed(const std::string& input, const std::string& call, const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::loginFailed:
      return failureResponse(input, call, VOKErrorCode::authFailed, failure.text);
    case Failure::Kind::rateLimited:
      return failureResponse(input, call, VOKErrorCode::rateLimited, failure.text);
    case Failure::Kind::network:
      return failureResponse(input, call, VOKErrorCode::networkError, failure.text);
    case Failure::Kind::missingCredentials:
      return failureResponse(input, call, VOKErrorCode::authFailed, kMissingCredentials);
    case Failure::Kind::notFound:
      return failureResponse(input, call, VOKErrorCode::notFound, "No VOK record for " + call);
    case Failure::Kind::parse:
      break;
  }
  return failureResponse(input, call, VOKErrorCode::internalErr, "parse");
}

}  // namespace

LookupService::LookupService(VOKSettings settings, std::unique_ptr<Cache> cache, SteadyClock clock)
    : settings_(std::move(settings)),
      cache_(std::move(cache)),
      clock_(std::move(clock)),
      chain_(chainFor(settings_, shuttingDown_, clock_, nullptr)) {}

LookupService::~LookupService() = default;

LookupResponse LookupService::lookup(const std::string& input, bool refresh, double timeout) {
  return answer(input, refresh ? Source::live : Source::cacheOrLive, timeout);
}

LookupResponse LookupService::lookupCached(const std::string& input) {
  return answer(input, Source::cacheOnly, 0);
}

LookupResponse LookupService::answer(const std::string& input, Source source, double timeout) {
  const auto work = [&] {
    std::string call;
    try {
      call = normalizeCallsign(input);
      if (shuttingDown_) return failureResponse(input, call, VOKErrorCode::internalErr, kShuttingDown);
      return run(input, call, source, timeout);
    } catch (const std::exception& e) {
      // Nothing here is meant to throw; should something (memory) fail, it is still an answer.
      return failureResponse(input, call, VOKErrorCode::internalErr, e.what());
    }
  };
  // Once shutting down, work() touches nothing the queue guards: no need to wait for a turn.
  if (shuttingDown_) return work();
  return queue_.sync(work);
}

void LookupService::update(VOKSettings settings) {
  queue_.async([this, settings = std::move(settings)]() mutable {
    std::unique_ptr<RecordSource> keep;
    if (settings.hamqthUsername == settings_.hamqthUsername && settings.hamqthPassword == settings_.hamqthPassword) {
      keep = chain_->take(kHamqthHost);
    }
    settings_ = std::move(settings);
    chain_ = chainFor(settings_, shuttingDown_, clock_, std::move(keep));
  });
}

void LookupService::beginShutdown() { shuttingDown_ = true; }

LookupResponse LookupService::run(const std::string& input, const std::string& call, Source source,
                                  double timeout) {
  if (call.empty()) return failureResponse(input, input, VOKErrorCode::badRequest, "empty callsign");

  LookupResponse response;
  response.ok = true;
  response.input = input;
  response.call = call;

  if (source != Source::live && cache_) {
    if (auto hit = cache_->find(call)) {
      response.source = "cache";
      response.recordSource = std::move(hit->source);
      response.cached = true;
      response.fetchedAt = hit->updated;
      response.fields = std::move(hit->fields);
    }
  }
  if (!response.fields && source == Source::cacheOnly) {
    return failed(input, call, Failure{Failure::Kind::notFound, {}});
  }
  if (!response.fields) {
    auto fetched = chain_->fetch(call, timeout);
    if (auto* failure = std::get_if<SourceChain::Failed>(&fetched)) {
      if (shuttingDown_) return failureResponse(input, call, VOKErrorCode::internalErr, kShuttingDown);
      LookupResponse unanswered = failed(input, call, failure->first);
      if (failure->message) unanswered.message = std::move(failure->message);
      return unanswered;
    }
    auto& found = std::get<SourceChain::Found>(fetched);
    Fields fields;
    for (auto& [key, value] : found.record) fields.set(key, std::move(value));
    response.source = found.host;
    response.recordSource = std::move(found.host);
    response.cached = false;
    response.fetchedAt = cache_ ? cache_->put(call, fields, *response.recordSource) : now();
    response.fields = std::move(fields);
  }

  if (settings_.qthLat && settings_.qthLon) {
    const auto lat = response.fields->get("lat");
    const auto lon = response.fields->get("lon");
    const auto latValue = lat ? readCoordinate(*lat) : std::nullopt;
    const auto lonValue = lon ? readCoordinate(*lon) : std::nullopt;
    if (latValue && lonValue) response.bearing = computeBearing(*settings_.qthLat, *settings_.qthLon, *latValue, *lonValue);
  }
  return response;
}

}  // namespace vok
