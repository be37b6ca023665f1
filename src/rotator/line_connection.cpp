/*
 * Opens a non-blocking TCP connection to a rotator address and exchanges lines on it. Every wait
 * is bounded by a deadline and ends early when a StopSignal fires. open tries each address from
 * getaddrinfo through connectOne. send and readLine loop over partial writes and reads, and call
 * waitFor whenever the socket would block. pending_ keeps received bytes between readLine calls,
 * so bytes after one line feed are kept for the next call.
 */
#include "rotator/line_connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vok {

namespace {

using Clock = LineConnection::Clock;

// Milliseconds left, rounded up so that a wait never ends early; 0 once passed.
int millisecondsLeft(Clock::time_point deadline) {
  // Rounding up turns 1.2 ms left into 2, so poll never returns before the deadline. The 60 s cap
  // keeps the value in an int, and waitFor polls again when the cap ends a wait early.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

enum class Wait { ready, timedOut, stopped };

// Without an eventfd the stop is looked at this often.
constexpr int kStopCheckMs = 100;

Wait waitFor(int fd, short events, Clock::time_point deadline, const StopSignal* stop) {
  while (true) {
    if (stop && stop->fired()) return Wait::stopped;
    // With no stop, the second entry's descriptor is -1, which poll skips.
    pollfd entries[2] = {{fd, events, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
    int timeout = millisecondsLeft(deadline);
    // A stop without an eventfd is checked every 100 ms: a 2 s deadline means up to 20 wakeups
    // that look at fired().
    if (stop && stop->fd() < 0) timeout = std::min(timeout, kStopCheckMs);
    const int ready = ::poll(entries, 2, timeout);
    // Any poll error other than EINTR is treated as a timeout. EINTR loops and polls again with
    // the time still left.
    if (ready < 0 && errno != EINTR) return Wait::timedOut;
    if (ready > 0 && entries[1].revents != 0) return Wait::stopped;
    if (ready > 0) return Wait::ready;
    // A return of 0 before the deadline comes from the 100 ms or 60 s cap, and the loop waits
    // again.
    if (ready == 0 && millisecondsLeft(deadline) == 0) return Wait::timedOut;
  }
}

constexpr const char* kStopping = "VOK is stopping";

std::string describe(const RotatorAddress& address) {
  // A colon in the host can only come from IPv6 here, so it is bracketed as in "[::1]:4533".
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

UniqueFd connectOne(const addrinfo& info, Clock::time_point deadline, const StopSignal* stop,
                    int& error) {
  // A non-blocking socket makes connect return EINPROGRESS, so the wait for it can be bounded by
  // the deadline.
  UniqueFd fd(::socket(info.ai_family, info.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                       info.ai_protocol));
  if (!fd) {
    error = errno;
    return {};
  }
  // An immediate success needs no wait.
  if (::connect(fd.get(), info.ai_addr, info.ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    error = errno;
    return {};
  }
  if (const Wait wait = waitFor(fd.get(), POLLOUT, deadline, stop); wait != Wait::ready) {
    error = wait == Wait::stopped ? ECANCELED : ETIMEDOUT;
    return {};
  }
  socklen_t length = sizeof error;
  // A writable socket alone does not mean connected; SO_ERROR gives the outcome, and 0 is success.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) return {};
  return fd;
}

}  // namespace

std::optional<LineConnection> LineConnection::open(const RotatorAddress& address,
                                                   Clock::time_point deadline,
                                                   const StopSignal* stop, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is given as digits, so no service lookup is made.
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
    UniqueFd fd = connectOne(*info, deadline, stop, lastError);
    if (fd) {
      ::freeaddrinfo(found);
      return LineConnection(std::move(fd), stop);
    }
    // Timeout and stop end the loop because the deadline is shared: later addresses would have no
    // time left.
    if (lastError == ETIMEDOUT || lastError == ECANCELED) break;
  }
  ::freeaddrinfo(found);
  // A stop gets its own message, without the address.
  if (lastError == ECANCELED) {
    error = kStopping;
    return std::nullopt;
  }
  error = "cannot connect to " + describe(address) + ": " +
          (lastError == ETIMEDOUT ? std::string("no answer in time") : std::strerror(lastError));
  return std::nullopt;
}

bool LineConnection::send(std::string_view bytes, Clock::time_point deadline, std::string& error) {
  closedByPeer_ = false;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer return EPIPE instead of raising SIGPIPE.
    const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const Wait wait = waitFor(fd_.get(), POLLOUT, deadline, stop_);
      if (wait == Wait::ready) continue;
      error = wait == Wait::stopped ? kStopping : "the rotator took no command in time";
      return false;
    }
    // Any other failure counts as the peer gone, which callers can use to reconnect.
    closedByPeer_ = true;
    error = std::string("the rotator's connection failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

std::optional<std::string> LineConnection::readLine(Clock::time_point deadline, std::string& error) {
  closedByPeer_ = false;
  while (true) {
    // A line already buffered is returned before the socket is read again.
    if (const std::size_t feed = pending_.find('\n'); feed != std::string::npos) {
      std::string line = pending_.substr(0, feed);
      pending_.erase(0, feed + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // The size is checked only when no line feed is buffered, so pending_ can pass 4096 by less
    // than one chunk before this refuses it.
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
      const Wait wait = waitFor(fd_.get(), POLLIN, deadline, stop_);
      if (wait == Wait::ready) continue;
      error = wait == Wait::stopped ? kStopping : "the rotator did not answer in time";
      return std::nullopt;
    }
    closedByPeer_ = true;
    // A zero return is an orderly close by the peer.
    error = received == 0 ? std::string("the rotator closed the connection")
                          : std::string("the rotator's connection failed: ") + std::strerror(errno);
    return std::nullopt;
  }
}

}  // namespace vok
