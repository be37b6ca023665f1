/*
 * Wraps a Unix-domain stream socket to the daemon. open connects and hands back the owning object,
 * which closes the descriptor when destroyed and passes it on when moved. send and readLine both
 * make non-blocking calls and fall back on waitFor's poll until a shared deadline. readLine keeps
 * any bytes past the first line feed in pending_ for the next call.
 */
#include "cli/daemon_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vok::cli {

std::optional<DaemonConnection> DaemonConnection::open(const std::string& path, int& error) {
  sockaddr_un address{};
  // The path needs room for its terminating null, which the memcpy copies too.
  if (path.size() >= sizeof address.sun_path) {
    error = ENAMETOOLONG;
    return std::nullopt;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    ::close(fd);
    return std::nullopt;
  }
  return DaemonConnection(fd);
}

std::optional<uid_t> DaemonConnection::serverUid() const {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // SO_PEERCRED reports the credentials the peer had when the connection was made.
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

DaemonConnection::~DaemonConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left holding -1, so its destructor closes nothing.
DaemonConnection::DaemonConnection(DaemonConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

DaemonConnection& DaemonConnection::operator=(DaemonConnection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    pending_ = std::move(other.pending_);
  }
  return *this;
}

bool DaemonConnection::waitFor(short events, Clock::time_point deadline) {
  for (;;) {
    // Rounding up keeps a remainder under a millisecond from becoming a zero timeout that would
    // spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd_, events, 0};
    // Each poll waits at most 60 s so the count fits poll's int; the loop then checks the deadline
    // again.
    const auto wait = std::min<std::int64_t>(left.count(), 60'000);
    const int ready = ::poll(&entry, 1, static_cast<int>(wait));
    if (ready > 0) return true;  // errors and hang-ups show on the next send or recv
    if (ready < 0 && errno != EINTR) return true;
  }
}

DaemonConnection::Status DaemonConnection::send(std::string_view bytes,
                                                Clock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; MSG_DONTWAIT
    // leaves all waiting to waitFor, which honours the deadline.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(POLLOUT, deadline)) return Status::timedOut;
      continue;
    }
    if (sent <= 0) return Status::closed;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return Status::ok;
}

DaemonConnection::Status DaemonConnection::readLine(std::string& line,
                                                    Clock::time_point deadline) {
  for (;;) {
    if (const auto feed = pending_.find('\n'); feed != std::string::npos) {
      line.assign(pending_, 0, feed);
      pending_.erase(0, feed + 1);
      return Status::ok;
    }
    char buffer[4096];
    const ssize_t received = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(POLLIN, deadline)) return Status::timedOut;
      continue;
    }
    // A zero-byte recv means the daemon closed the connection; any partial line stays in pending_.
    if (received <= 0) return Status::closed;
    pending_.append(buffer, static_cast<std::size_t>(received));
  }
}

}  // namespace vok::cli
