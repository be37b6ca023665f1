// The rotator client against a rotctld on loopback that answers with the input's bytes (then
// ends its side). Whatever they are: each turn ends, an azimuth it reports is within the
// bounds, its error holds no control byte, and every "P" command it sends carries two numbers
// within the bounds and nothing else.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "check.h"
#include "posix/unique_fd.h"
#include "rotator/rotator_client.h"

namespace {

bool printable(std::string_view text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string_view word(std::string_view& rest) {
  const auto end = rest.find(' ');
  const std::string_view first = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return first;
}

double parsed(std::string_view text) {
  double value = NAN;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  VOK_CHECK(error == std::errc() && end == text.data() + text.size());
  return value;
}

void checkCommand(std::string_view line) {
  VOK_CHECK(printable(line));
  if (!line.starts_with("P ")) return;
  std::string_view rest = line.substr(2);
  const double azimuth = parsed(word(rest));
  const double elevation = parsed(word(rest));
  VOK_CHECK(rest.empty());
  VOK_CHECK(std::fabs(azimuth) <= vok::kMaxAzimuthDegrees);
  VOK_CHECK(elevation >= -90 && elevation <= 180);
}

// Serves one connection at a time: sends the current reply, ends its side, then reads the
// client's commands until it closes.
class Rotctld {
 public:
  Rotctld() {
    listen_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listen_ || ::bind(listen_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_.get(), 16) != 0 ||
        ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      vok::fuzz::fail("a loopback listener", __FILE__, __LINE__);
    }
    address_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    std::thread([this] { serve(); }).detach();  // lives as long as the fuzzing process
  }

  const std::string& address() const { return address_; }
  void setReply(std::string_view reply) {
    std::lock_guard guard(lock_);
    reply_.assign(reply);
  }

 private:
  void serve() {
    for (;;) {
      vok::UniqueFd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!fd) continue;
      std::string reply;
      {
        std::lock_guard guard(lock_);
        reply = reply_;
      }
      for (std::string_view rest = reply; !rest.empty();) {
        const ssize_t sent = ::send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;  // the client gave up reading
        rest.remove_prefix(static_cast<std::size_t>(sent));
      }
      ::shutdown(fd.get(), SHUT_WR);
      std::string received;
      char chunk[4096];
      for (ssize_t got; (got = ::recv(fd.get(), chunk, sizeof chunk, 0)) > 0;) {
        received.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t feed; (feed = received.find('\n')) != std::string::npos;) {
          checkCommand(std::string_view(received).substr(0, feed));
          received.erase(0, feed + 1);
        }
      }
    }
  }

  vok::UniqueFd listen_;
  std::string address_;
  std::mutex lock_;
  std::string reply_;
};

void checkOutcome(const vok::TurnOutcome& outcome) {
  VOK_CHECK(printable(outcome.error));
  if (!outcome.ok) {
    VOK_CHECK(!outcome.error.empty());
    return;
  }
  VOK_CHECK(std::isfinite(outcome.azimuth) && std::fabs(outcome.azimuth) <= vok::kMaxAzimuthDegrees);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Rotctld rotctld;
  rotctld.setReply(std::string_view(reinterpret_cast<const char*>(data), size));
  // The deadlines only bound a bug: the server's end of the stream always comes first.
  vok::RotatorClient client(rotctld.address(), 2, {std::chrono::seconds(5), std::chrono::seconds(5)});
  checkOutcome(client.turn(90));
  // A second turn reads on where the first left off, or opens a new connection.
  checkOutcome(client.turn(200));
  return 0;
}
