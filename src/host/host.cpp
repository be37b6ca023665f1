#include "host/host.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "cache/cache.h"
#include "settings/config_dir.h"
#include "settings/settings.h"
#include "socket/discovery_file.h"

namespace vok {

namespace {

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

static std::optional<Host::Position> ownPosition(const VOKSettings& settings) {
  if (!settings.qthLat || !settings.qthLon) return std::nullopt;
  return Host::Position{*settings.qthLat, *settings.qthLon};
}

// The sink must be in place before the cache's first line.
VOKSettings Host::loadSettings(LogSink log, std::optional<Position>& own) {
  setLogSink(std::move(log));
  VOKSettings settings = vok::loadSettings();
  own = ownPosition(settings);
  return settings;
}

Host::Host(SocketServer::Post post, LogSink log)
    : countries_(configDirectory(), [](const std::string& line) { logLine("prefix", line); }),
      service_(loadSettings(std::move(log), own_), Cache::open()),
      server_(configPath("vok.sock"), service_, std::move(post)) {
  server_.setReplyExtension(
      [this](const LookupRequest& request, const LookupResponse&, nlohmann::json& reply) {
        if (request.prefix) reply["prefix"] = prefixJson(prefixFor(request.input));
      });
}

Host::~Host() { stop(); }

bool Host::start() {
  countries_.table();  // read now, not in the first request's time; says if it is missing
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
  {
    std::lock_guard guard(ownLock_);
    own_ = ownPosition(settings);
  }
  service_.update(std::move(settings));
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

void Host::setOnLookup(SocketServer::OnLookup onLookup) { server_.setOnLookup(std::move(onLookup)); }

}  // namespace vok
