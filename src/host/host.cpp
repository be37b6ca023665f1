#include "host/host.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "cache/cache.h"
#include "settings/config_dir.h"
#include "settings/settings.h"
#include "socket/discovery_file.h"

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

Host::Host(SocketServer::Post post, LogSink log)
    : service_(installSinkAndLoad(std::move(log)), Cache::open()),
      server_(configPath("vok.sock"), service_, std::move(post)) {}

Host::~Host() { stop(); }

bool Host::start() {
  ensureConfigDirectory();
  directoryRisk_ = configDirectoryRisk();
  if (!directoryRisk_.empty()) {
    logLine("", directoryRisk_);
    return false;
  }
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

void Host::apply(VOKSettings settings) { service_.update(std::move(settings)); }

void Host::setOnLookup(SocketServer::OnLookup onLookup) { server_.setOnLookup(std::move(onLookup)); }

}  // namespace vok
