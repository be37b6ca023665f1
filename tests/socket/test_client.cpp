/*
 * Wraps one Unix stream socket for tests. The constructor connects once and keeps the errno of a
 * failed connect. send writes every byte. readLine turns received bytes into lines, and pending_
 * carries any bytes after the first line feed over to the next call. ask pairs one send with one
 * readLine and turns anything but a complete line into an empty string.
 */
#include "socket/test_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vok::test {

TestClient::TestClient(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The >= leaves room for the terminating NUL. Such a path never opens a socket, so fd_ stays -1
  // and connected() is false.
  if (socketPath.size() >= sizeof address.sun_path) {
    error_ = ENAMETOOLONG;
    return;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // When socket() itself fails, nothing is connected but error_ stays 0.
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error_ = errno;
    close();
  }
}

TestClient::~TestClient() { close(); }

void TestClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TestClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE, so
    // this loop returns false rather than ending the test process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void TestClient::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

Received TestClient::readLine(std::chrono::milliseconds within) {
  // The deadline is fixed once, so EINTR retries and partial reads never stretch the total wait
  // past `within`.
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (const auto feed = pending_.find('\n'); feed != std::string::npos) {
      Received line{Received::Kind::line, pending_.substr(0, feed)};
      pending_.erase(0, feed + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {Received::Kind::timedOut, pending_};
    pollfd watched{fd_, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll timeout goes back to the top, where the `left` check returns timedOut with the
    // partial text.
    if (ready == 0) continue;
    char buffer[65536];
    // A poll error other than EINTR is handled like a closed peer.
    const ssize_t received = ready > 0 ? ::recv(fd_, buffer, sizeof buffer, 0) : -1;
    if (received < 0 && errno == EINTR) continue;
    // End of stream or a receive error hands back the unterminated bytes and empties pending_.
    if (received <= 0) return {Received::Kind::closed, std::exchange(pending_, {})};
    pending_.append(buffer, static_cast<std::size_t>(received));
  }
}

std::string TestClient::ask(std::string_view line) {
  if (!send(std::string(line) + "\n")) return {};
  const Received reply = readLine();
  return reply.isLine() ? reply.text : std::string();
}

}  // namespace vok::test
