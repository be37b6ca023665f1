/*
 * Starts rotctld with the dummy rotator on a loopback port that was free a moment earlier, then
 * reads the dummy's azimuth over a new line connection for each query. The constructor blocks
 * until a connection succeeds and sets address_ only then. An empty address therefore means
 * rotctld never became reachable, and the azimuth readers depend on that address.
 */
#include "rotator/rotctld_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "posix/unique_fd.h"
#include "rotator/line_connection.h"

namespace vok::test {

namespace {

constexpr const char* kRotctld = "/usr/bin/rotctld";

// A port the kernel just handed out and took back: free unless someone races for it.
int freePort() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Value-initialised, so sin_port is 0 and bind asks the kernel to choose a free port, which
  // getsockname then reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace

bool RotctldProcess::installed() { return ::access(kRotctld, X_OK) == 0; }

void RotctldProcess::pause() {
  // Polling a position the dummy changes a few times a second; nothing to wait on instead.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

RotctldProcess::RotctldProcess() {
  const int port = freePort();
  // With no port nothing is started and address_ stays empty.
  if (port == 0) return;
  process_ = std::make_unique<BackgroundProcess>(
      std::vector<std::string>{kRotctld, "-m", "1", "-T", "127.0.0.1", "-t", std::to_string(port)});
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::string error;
  // Tries every 50 ms for up to 10 s; each open is bounded by the same deadline, and a successful
  // connection is dropped at once.
  while (std::chrono::steady_clock::now() < deadline) {
    if (LineConnection::open({"127.0.0.1", static_cast<std::uint16_t>(port)}, deadline, nullptr, error)) {
      address_ = address;
      return;
    }
    pause();
  }
}

std::optional<double> RotctldProcess::azimuth() const {
  const auto parsed = parseRotatorAddress(address_);
  if (!parsed) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::string error;
  auto connection = LineConnection::open(*parsed, deadline, nullptr, error);
  // The "p" command asks for the position, and only the first reply line is read as the azimuth.
  if (!connection || !connection->send("p\n", deadline, error)) return std::nullopt;
  const auto line = connection->readLine(deadline, error);
  if (!line) return std::nullopt;
  try {
    // stod throws when the line starts with no number or with one out of range, and either case
    // gives nothing.
    return std::stod(*line);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace vok::test
