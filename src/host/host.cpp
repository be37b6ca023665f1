#include "host/host.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "cache/cache.h"
#include "core/callsign.h"
#include "prefix/operating_place.h"
#include "settings/config_dir.h"
#include "settings/settings.h"
#include "socket/discovery_file.h"
#include "socket/request.h"

namespace vok {

namespace {

constexpr const char* kLockFileName = "vok.lock";

// Two programs starting at the same moment could both find no live socket and both bind;
// the lock makes the check and the bind one step. The kernel drops it when the process ends.
// The file stays: removing it would let a third process lock a new file beside a held one.
UniqueFd takeLock(const std::string& socketPath) {
  const std::string path = configPath(kLockFileName);
  // Read-only is enough for flock, and opens even a file a strict umask made 0400.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    logLine("", "open(" + path + "): " + std::strerror(errno));
    return {};
  }
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      logLine("", "VOK is already running at " + socketPath);
    } else {
      logLine("", "flock(" + path + "): " + std::strerror(errno));
    }
    return {};
  }
  return fd;
}

// The sink must be in place before the cache's first line.
VOKSettings installSinkAndLoad(LogSink log) {
  setLogSink(std::move(log));
  return loadSettings();
}

std::optional<Host::Position> ownPosition(const VOKSettings& settings) {
  if (!settings.qthLat || !settings.qthLon) return std::nullopt;
  return Host::Position{*settings.qthLat, *settings.qthLon};
}

}  // namespace

Host::Host(SocketServer::Post post, LogSink log, std::string missingCredentials)
    : Host(std::move(post), installSinkAndLoad(std::move(log)), std::move(missingCredentials)) {}

Host::Host(SocketServer::Post post, VOKSettings settings, std::string missingCredentials)
    : post_(post),
      wsjtxListen_(settings.wsjtxListen),
      wsjtxLog_(settings.wsjtxLogFile),
      autoQuota_(static_cast<std::size_t>(settings.autoLookupsPerMinute),
                 static_cast<std::size_t>(settings.autoLookupsPerDay)),
      countries_(configDirectory(), [](const std::string& line) { logLine("prefix", line); }),
      own_(ownPosition(settings)),
      distanceUnit_(settings.distanceUnit),
      service_(settings, Cache::open(),
               LookupOptions{[this](std::string_view call) { return operatingPlace(call); },
                             std::move(missingCredentials)}),
      server_(configPath("vok.sock"), service_, std::move(post)) {
  configureRotator(settings);
  server_.setReplyExtension([this](const LookupRequest& request, const LookupResponse& response,
                                   nlohmann::json& reply) {
    if (request.prefix) {
      // The call the lookup found in the text, designator and all, not the text around it.
      const auto recognised = recogniseCallsign(request.input);
      nlohmann::json member = prefixJson(prefixFor(recognised ? recognised->token : request.input));
      if (member.is_object()) {
        if (const auto station = stationPositionOf(response)) {
          member["position"] = positionSourceName(station->source);
        }
      }
      reply["prefix"] = std::move(member);
    }
    addTurn(request, response, reply);
  });
}

Host::~Host() { stop(); }

bool Host::start() {
  ensureConfigDirectory();
  directoryRisk_ = configDirectoryRisk();
  if (!directoryRisk_.empty()) {
    logLine("", directoryRisk_);
    return false;
  }
  countries_.table();  // read now, not in the first request's time; says if it is missing
  lock_ = takeLock(server_.path());
  if (!lock_) return false;
  if (!server_.start()) {
    lock_.reset();
    return false;
  }
  started_ = true;
  writeDiscoveryFile(server_.path());
  startWsjtx();
  return true;
}

// Off, or not listening, is no reason to stop the rest of VOK: the reason has been logged.
void Host::startWsjtx() {
  // On the main thread in the app: a settings save must not wait for a queue of lookups.
  if (wsjtx_) wsjtx_->skipLookups();
  wsjtx_.reset();
  if (wsjtxListen_.find_first_not_of(" \t") == std::string::npos) return;
  wsjtxCallbacks_.post = post_;
  WsjtxCallbacks callbacks = wsjtxCallbacks_;
  callbacks.onLookup = [this, shown = wsjtxCallbacks_.onLookup](const std::string& client,
                                                                 const LookupResponse& response) {
    followWithAntenna(response);
    if (shown) shown(client, response);
  };
  auto companion = std::make_unique<WsjtxCompanion>(service_, wsjtxLog_, autoQuota_, std::move(callbacks));
  if (companion->start(wsjtxListen_)) wsjtx_ = std::move(companion);
}

void Host::stop() {
  // A stop is bounded whatever the queue holds: waiting lookups fail at once, a running fetch
  // is cut short, and the socket's connections end with them.
  service_.beginShutdown();
  wsjtx_.reset();
  turns_.stop();  // before the socket: its connections may wait for a turn
  server_.stop();
  // A second host in this process that failed to start must not take the first one's file.
  if (started_) removeDiscoveryFile();
  started_ = false;
  lock_.reset();  // last: the files are gone or another's by now
}

void Host::apply(VOKSettings settings) {
  wsjtxLog_.setPath(settings.wsjtxLogFile);
  autoQuota_.setLimits(static_cast<std::size_t>(settings.autoLookupsPerMinute),
                       static_cast<std::size_t>(settings.autoLookupsPerDay));
  // Also the same address again when it could not be listened on: the port may be free now.
  const bool relisten = settings.wsjtxListen != wsjtxListen_ || !wsjtx_;
  wsjtxListen_ = settings.wsjtxListen;
  configureRotator(settings);
  {
    std::lock_guard guard(ownLock_);
    own_ = ownPosition(settings);
    distanceUnit_ = settings.distanceUnit;
  }
  service_.update(std::move(settings));
  if (relisten && started_) startWsjtx();
}

Host::CardSettings Host::cardSettings() {
  std::lock_guard guard(ownLock_);
  return {own_, distanceUnit_};
}

std::optional<PrefixAnswer> Host::prefixFor(std::string_view input) {
  auto place = countries_.resolve(input);
  if (!place) return std::nullopt;
  std::optional<Position> own;
  {
    std::lock_guard guard(ownLock_);
    own = own_;
  }
  PrefixAnswer answer{std::move(*place), std::nullopt};
  if (own) answer.bearing = computeBearing(own->lat, own->lon, answer.place.lat, answer.place.lon);
  return answer;
}

OperatingPlace Host::operatingPlace(std::string_view call) {
  const auto table = countries_.table();
  if (!table) return {};
  const prefix::Operating operating = prefix::operatingFrom(*table, call);
  switch (operating.kind) {
    case prefix::Operating::Kind::elsewhere:
      return {OperatingPlace::Kind::elsewhere, operating.place->country,
              {operating.place->lat, operating.place->lon}};
    case prefix::Operating::Kind::moving:
      return {OperatingPlace::Kind::moving, {}, {}};
    case prefix::Operating::Kind::home:
      break;
  }
  return {};
}

std::optional<StationPosition> Host::stationPositionOf(const LookupResponse& response) {
  if (!response.ok || !response.fields) return std::nullopt;
  const auto recognised = recogniseCallsign(response.input);
  if (!recognised) return std::nullopt;
  return stationPosition(operatingPlace(recognised->token), *response.fields);
}

std::string Host::operatingFrom(std::string_view input) {
  const auto recognised = recogniseCallsign(input);
  if (!recognised) return {};
  OperatingPlace place = operatingPlace(recognised->token);
  return place.kind == OperatingPlace::Kind::elsewhere ? std::move(place.entity) : std::string();
}

void Host::setOnLookup(SocketServer::OnLookup onLookup) { server_.setOnLookup(std::move(onLookup)); }

void Host::setOnDxCall(std::function<void(const std::string& call)> onDxCall) {
  wsjtxCallbacks_.onDxCall = [onDxCall = std::move(onDxCall)](const std::string&, const std::string& call) {
    if (onDxCall) onDxCall(call);
  };
}

void Host::setOnWsjtxLookup(std::function<void(const std::string& client, const LookupResponse&)> onLookup) {
  wsjtxCallbacks_.onLookup = std::move(onLookup);
}

}  // namespace vok
