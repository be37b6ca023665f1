#include "support/stand_in_rotctld.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vok::test {

namespace {

constexpr int kPollMs = 20;  // how soon a stop is noticed

// Six fixed decimals, for example 180 becomes "180.000000", the same form as the literal limits in
// the dump_state reply.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

}  // namespace

StandInRotctld::StandInRotctld(Script script) : script_(std::move(script)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0 from value-initialization, so bind picks a free port and getsockname reads it
  // back into address.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // If any of socket, bind, listen or getsockname fails, the process prints errno's text and
  // aborts.
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenFd_, 4) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("stand-in rotctld");
    std::abort();
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread(&StandInRotctld::serve, this);
}

StandInRotctld::~StandInRotctld() {
  // The flag has to be set before join, or the thread would keep polling forever. The listening
  // socket is closed only after join, because the thread still polls it until then.
  stopping_ = true;
  thread_.join();
  ::close(listenFd_);
}

std::string StandInRotctld::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> StandInRotctld::commands() const {
  std::lock_guard guard(lock_);
  return commands_;
}

void StandInRotctld::serve() {
  while (!stopping_) {
    pollfd entry{listenFd_, POLLIN, 0};
    // A timeout or an error both loop back so that stopping_ is checked again.
    if (::poll(&entry, 1, kPollMs) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The count rises before serving, so connections() includes a connection that is still open.
    ++connections_;
    serveConnection(fd);
    ::close(fd);
  }
}

// One client at a time, as the tests need no more.
void StandInRotctld::serveConnection(int fd) {
  std::string pending;
  while (!stopping_) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, kPollMs) <= 0) continue;
    char chunk[512];
    const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
    // Zero means the client closed the connection and a negative value means an error. Either one
    // ends this connection, and serve() then closes fd.
    if (received <= 0) return;
    pending.append(chunk, static_cast<std::size_t>(received));
    // One recv may hold several lines or only part of one. For example, "p\nP 1" yields the
    // command "p" and keeps "P 1" pending until its newline arrives.
    for (std::size_t feed; (feed = pending.find('\n')) != std::string::npos;) {
      const std::string command = pending.substr(0, feed);
      pending.erase(0, feed + 1);
      {
        std::lock_guard guard(lock_);
        // The command is recorded before the script runs, so commands answered with silence or a
        // close still appear in commands().
        commands_.push_back(command);
      }
      const Answer answer = script_(command);
      // MSG_NOSIGNAL turns a write to a vanished client into an error return instead of SIGPIPE.
      if (!answer.bytes.empty()) ::send(fd, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
      if (answer.close) return;
    }
  }
}

StandInRotctld::Answer StandInRotator::answer(const std::string& command) {
  if (command == "\\dump_state") {
    return {"1\n1\nmin_az=" + number(minAzimuth) + "\nmax_az=" + number(maxAzimuth) +
            "\nmin_el=0.000000\nmax_el=90.000000\nsouth_zero=0\nrot_type=AzEl\ndone\n"};
  }
  if (command == "p") return {number(azimuth) + "\n" + number(elevation) + "\n"};
  double az = 0, el = 0;
  // "P 10 20" fills both values. Anything that yields fewer than two numbers falls through to RPRT
  // -1.
  if (std::sscanf(command.c_str(), "P %lf %lf", &az, &el) == 2) {
    azimuth = az;
    elevation = el;
    return {"RPRT 0\n"};
  }
  return {"RPRT -1\n"};
}

}  // namespace vok::test
