#include "rotator/line_connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace vok {

namespace {

using Clock = LineConnection::Clock;

// Milliseconds left, rounded up so that a wait never ends early; 0 once passed.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// True when the descriptor became ready before the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

std::string describe(const RotatorAddress& address) {
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

UniqueFd connectOne(const addrinfo& info, Clock::time_point deadline, int& error) {
  UniqueFd fd(::socket(info.ai_family, info.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                       info.ai_protocol));
  if (!fd) {
    error = errno;
    return {};
  }
  if (::connect(fd.get(), info.ai_addr, info.ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    error = errno;
    return {};
  }
  if (!waitFor(fd.get(), POLLOUT, deadline)) {
    error = ETIMEDOUT;
    return {};
  }
  socklen_t length = sizeof error;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) return {};
  return fd;
}

}  // namespace

std::optional<LineConnection> LineConnection::open(const RotatorAddress& address,
                                                   Clock::time_point deadline, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (const int status = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
      status != 0) {
    error = "cannot resolve " + describe(address) + ": " + ::gai_strerror(status);
    return std::nullopt;
  }
  int lastError = 0;
  for (const addrinfo* info = found; info; info = info->ai_next) {
    UniqueFd fd = connectOne(*info, deadline, lastError);
    if (fd) {
      ::freeaddrinfo(found);
      return LineConnection(std::move(fd));
    }
    if (lastError == ETIMEDOUT) break;
  }
  ::freeaddrinfo(found);
  error = "cannot connect to " + describe(address) + ": " +
          (lastError == ETIMEDOUT ? std::string("no answer in time") : std::strerror(lastError));
  return std::nullopt;
}

bool LineConnection::send(std::string_view bytes, Clock::time_point deadline, std::string& error) {
  closedByPeer_ = false;
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waitFor(fd_.get(), POLLOUT, deadline)) continue;
      error = "the rotator took no command in time";
      return false;
    }
    closedByPeer_ = true;
    error = std::string("the rotator's connection failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

std::optional<std::string> LineConnection::readLine(Clock::time_point deadline, std::string& error) {
  closedByPeer_ = false;
  while (true) {
    if (const std::size_t feed = pending_.find('\n'); feed != std::string::npos) {
      std::string line = pending_.substr(0, feed);
      pending_.erase(0, feed + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (pending_.size() > kMaxLineBytes) {
      error = "the rotator sent an overlong line";
      return std::nullopt;
    }
    char chunk[1024];
    const ssize_t received = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (received > 0) {
      pending_.append(chunk, static_cast<std::size_t>(received));
      continue;
    }
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waitFor(fd_.get(), POLLIN, deadline)) continue;
      error = "the rotator did not answer in time";
      return std::nullopt;
    }
    closedByPeer_ = true;
    error = received == 0 ? std::string("the rotator closed the connection")
                          : std::string("the rotator's connection failed: ") + std::strerror(errno);
    return std::nullopt;
  }
}

}  // namespace vok
