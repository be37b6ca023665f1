#include "host/host.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "cache/cache.h"
#include "rotator/rotator_client.h"
#include "settings/config_dir.h"
#include "settings/settings.h"
#include "socket/discovery_file.h"
#include "socket/request.h"

namespace vok {

namespace {

// The sink must be in place before the cache's first line.
VOKSettings installSinkAndLoad(LogSink log) {
  setLogSink(std::move(log));
  return loadSettings();
}

constexpr const char* kLockFileName = "vok.lock";

// Two programs starting at the same moment could both find no live socket and both bind;
// the lock makes the check and the bind one step. The kernel drops it when the process ends.
// The file stays: removing it would let a third process lock a new file beside a held one.
UniqueFd takeLock(const std::string& socketPath) {
  ensureConfigDirectory();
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

}  // namespace

std::string_view pathName(TurnPath path) { return path == TurnPath::longPath ? "long" : "short"; }

Host::Host(SocketServer::Post post, LogSink log)
    : Host(std::move(post), installSinkAndLoad(std::move(log)), Loaded{}) {}

Host::Host(SocketServer::Post post, VOKSettings settings, Loaded)
    : service_(settings, Cache::open()), server_(configPath("vok.sock"), service_, std::move(post)) {
  configureRotator(settings);
  // A request that names a path turns the antenna after its lookup; the URL scheme never does.
  server_.setReplyExtension([this](const LookupRequest& request, const LookupResponse& response,
                                   nlohmann::json& reply) {
    if (request.turn.empty()) return;
    nlohmann::json turn = {{"path", request.turn}};
    if (request.turn != "short" && request.turn != "long") {
      turn["error"] = "the path to turn is \"short\" or \"long\"";
    } else {
      const TurnResult result =
          turnFor(response, request.turn == "long" ? TurnPath::longPath : TurnPath::shortPath);
      if (result.ok) {
        turn["azimuth"] = result.azimuth;
      } else {
        turn["error"] = result.error;
      }
    }
    reply["turn"] = std::move(turn);
  });
}

Host::~Host() { stop(); }

bool Host::start() {
  lock_ = takeLock(server_.path());
  if (!lock_) return false;
  if (!server_.start()) {
    lock_.reset();
    return false;
  }
  started_ = true;
  writeDiscoveryFile(server_.path());
  return true;
}

void Host::stop() {
  // A stop is bounded whatever the queue holds: waiting lookups fail at once, a running fetch
  // is cut short, and the socket's connections end with them.
  service_.beginShutdown();
  server_.stop();
  // A second host in this process that failed to start must not take the first one's file.
  if (started_) removeDiscoveryFile();
  started_ = false;
  lock_.reset();  // last: the files are gone or another's by now
}

void Host::apply(VOKSettings settings) {
  configureRotator(settings);
  service_.update(std::move(settings));
}

// The client keeps its connection until the address or the threshold changes.
void Host::configureRotator(const VOKSettings& settings) {
  {
    std::lock_guard lock(rotatorLock_);
    rotatorAddress_ = settings.rotator;
  }
  rotatorQueue_.async([this, address = settings.rotator, threshold = settings.rotatorThreshold] {
    if (address.empty()) {
      rotator_.reset();
    } else if (!rotator_ || rotator_->address() != address || rotator_->threshold() != threshold) {
      rotator_ = std::make_unique<RotatorClient>(address, threshold);
    }
  });
}

std::string Host::rotatorAddress() const {
  std::lock_guard lock(rotatorLock_);
  return rotatorAddress_;
}

TurnResult Host::turnFor(const LookupResponse& response, TurnPath path) {
  TurnResult result;
  result.path = path;
  if (!response.ok) {
    result.error = "the lookup failed";
    return result;
  }
  if (!response.bearing) {
    result.error = "no bearing: set your own position (latitude and longitude) in the settings";
    return result;
  }
  const double heading = path == TurnPath::longPath ? response.bearing->longpath : response.bearing->heading;
  rotatorQueue_.sync([&] {
    if (!rotator_) {
      result.error = "no rotator is set (the \"rotator\" setting, host:port of a rotctld)";
      return;
    }
    result.rotator = rotator_->address();
    const TurnOutcome outcome = rotator_->turn(heading);
    result.ok = outcome.ok;
    result.azimuth = outcome.azimuth;
    result.error = outcome.error;
  });
  if (!result.ok && !result.rotator.empty()) logLine("rotator", result.rotator + ": " + result.error);
  return result;
}

void Host::setOnLookup(SocketServer::OnLookup onLookup) { server_.setOnLookup(std::move(onLookup)); }

}  // namespace vok
