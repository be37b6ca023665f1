#include "socket/socket_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/log.h"
#include "posix/unique_fd.h"
#include "settings/config_dir.h"
#include "socket/peer_credentials.h"
#include "socket/unix_address.h"

namespace vok {

namespace {

// The socket speaks in the name of the program that hosts it.
void report(const std::string& message) { logLine("", message); }

std::string errorText(int error) { return std::strerror(error); }

}  // namespace

SocketServer::SocketServer(std::string path, LookupService& service, Post post)
    : path_(std::move(path)), service_(service), post_(std::move(post)) {}

SocketServer::~SocketServer() { stop(); }

void SocketServer::setOnLookup(OnLookup onLookup) {
  onLookup_ = onLookup ? std::make_shared<const OnLookup>(std::move(onLookup)) : nullptr;
}

void SocketServer::setReplyExtension(ReplyExtension extension) {
  replyExtension_ =
      extension ? std::make_shared<const ReplyExtension>(std::move(extension)) : nullptr;
}

bool SocketServer::isRunning() {
  std::lock_guard lock(stateLock_);
  return running_;
}

bool SocketServer::start() {
  ensureConfigDirectory();
  if (refuseLiveServer()) return false;
  ::unlink(path_.c_str());  // left behind by an earlier run; nobody listens on it

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    report("socket(): " + errorText(errno));
    return false;
  }
  const auto address = unixAddress(path_);
  if (!address) {
    report("socket path too long");
    return false;
  }
  // The file is owner-only from the moment it exists, not from a later chmod.
  const mode_t savedMask = ::umask(0177);
  const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  const int bindError = errno;
  ::umask(savedMask);
  if (bound != 0) {
    report("bind(" + path_ + "): " + errorText(bindError));
    return false;
  }
  ::chmod(path_.c_str(), 0600);
  if (struct stat file; ::lstat(path_.c_str(), &file) == 0) {
    ownsFile_ = true;
    boundDevice_ = file.st_dev;
    boundInode_ = file.st_ino;
  }
  if (::listen(fd.get(), kBacklog) != 0) {
    report("listen(): " + errorText(errno));
    return false;
  }

  {
    std::lock_guard lock(stateLock_);
    running_ = true;
    listenFd_ = fd.get();
  }
  try {
    acceptThread_ = std::thread(&SocketServer::acceptLoop, this, fd.get());
  } catch (const std::system_error& error) {
    report(std::string("accept thread: ") + error.what());
    std::lock_guard lock(stateLock_);
    running_ = false;
    listenFd_ = -1;
    return false;
  }
  fd.release();  // closed by stop
  return true;
}

// A second server on the same directory must not take the socket from a running one.
bool SocketServer::refuseLiveServer() {
  struct stat status;
  if (::lstat(path_.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
  const auto address = unixAddress(path_);
  if (!address) return false;
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe) return false;
  const int connected =
      ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  // EAGAIN: someone listens but the backlog is full.
  if (connected == 0 || errno == EAGAIN) {
    report("VOK is already running at " + path_);
    return true;
  }
  return false;
}

void SocketServer::stop() {
  int fd;
  {
    std::lock_guard lock(stateLock_);
    running_ = false;
    fd = std::exchange(listenFd_, -1);
  }
  stopped_.notify_all();
  // On Linux closing a descriptor does not wake a thread blocked in accept; shutdown does.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  if (fd >= 0) ::close(fd);
  if (ownsFile_) {
    struct stat current;
    if (::lstat(path_.c_str(), &current) == 0 && current.st_dev == boundDevice_ &&
        current.st_ino == boundInode_) {
      ::unlink(path_.c_str());
    }
    ownsFile_ = false;
  }

  std::list<Connection> ending;
  {
    std::lock_guard lock(connectionsLock_);
    for (auto& connection : connections_) {
      // Wakes a worker blocked in recv or send; one busy in a lookup ends after it.
      if (!connection.finished) ::shutdown(connection.fd, SHUT_RDWR);
    }
    ending.splice(ending.end(), connections_);
  }
  for (auto& connection : ending) connection.thread.join();
}

bool SocketServer::pauseAccepting() {
  std::unique_lock lock(stateLock_);
  return !stopped_.wait_for(lock, kAcceptPause, [this] { return !running_; });
}

void SocketServer::acceptLoop(int listenFd) {
  bool failing = false;  // one line per run of failures, not one per attempt
  while (isRunning()) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      failing = false;
      admit(fd);
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (!isRunning()) return;
    // The listening socket itself is broken: no later attempt can succeed.
    if (error == EBADF || error == EINVAL || error == ENOTSOCK || error == EOPNOTSUPP) {
      report("accept(): " + errorText(error) + "; no longer accepting connections");
      return;
    }
    // Out of descriptors or memory, or a peer gone early: connections that end make room.
    if (!failing) report("accept(): " + errorText(error) + "; trying again");
    failing = true;
    if (!pauseAccepting()) return;
  }
}

void SocketServer::admit(int fd) {
  UniqueFd connection(fd);
  if (!peerIsTrusted(fd)) return;

  std::lock_guard lock(connectionsLock_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->finished) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
  if (connections_.size() >= kMaxConnections) return;
  auto& entry = connections_.emplace_back(Connection{fd, false, {}});
  try {
    entry.thread = std::thread(&SocketServer::serve, this, std::ref(entry));
  } catch (const std::system_error&) {
    connections_.pop_back();
    return;
  }
  connection.release();  // closed by serve
}

}  // namespace vok
