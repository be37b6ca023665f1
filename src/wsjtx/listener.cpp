/*
 * Listens for WSJT-X/JTDX UDP datagrams. start binds a shared, non-blocking socket, joins the
 * multicast group on each suitable interface, creates an eventfd and runs run on a thread of its
 * own. run polls both descriptors, drains the socket through decode and passes each message to
 * onMessage_. Undecodable datagrams go to ignored, which logs at most once a minute. stop signals
 * the eventfd, joins the thread and closes both descriptors; start calls stop first, so a restart
 * on a new address is a single call.
 */
#include "wsjtx/listener.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>

#include "core/log.h"

namespace vok::wsjtx {

namespace {

constexpr auto kTellEvery = std::chrono::minutes(1);
// Far above any message WSJT-X sends; a longer datagram is cut and then fails to decode.
constexpr std::size_t kMaxDatagram = 65536;

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The loopback interface and every interface that is up and can do multicast.
std::set<unsigned> multicastInterfaces() {
  std::set<unsigned> indexes;
  // Loopback is looked up by name first, so it stays in the set even when getifaddrs fails.
  if (unsigned lo = ::if_nametoindex("lo"); lo != 0) indexes.insert(lo);
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return indexes;
  for (const ifaddrs* it = list; it; it = it->ifa_next) {
    // Only IPv4 entries count; an interface with several addresses adds its index once, because
    // this is a set.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0) continue;
    // An interface that is up qualifies if it can do multicast or is loopback.
    if ((it->ifa_flags & (IFF_MULTICAST | IFF_LOOPBACK)) == 0) continue;
    if (unsigned index = ::if_nametoindex(it->ifa_name); index != 0) indexes.insert(index);
  }
  ::freeifaddrs(list);
  return indexes;
}

}  // namespace

Listener::Listener(OnMessage onMessage) : onMessage_(std::move(onMessage)) {}

Listener::~Listener() { stop(); }

bool Listener::start(const ListenAddress& address) {
  // Ends any earlier thread and closes its descriptors before the new socket is made.
  stop();
  char host[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &address.address, host, sizeof host);
  const std::string where = std::string(host) + ":" + std::to_string(address.port);
  const auto fail = [&](const std::string& why) {
    logLine("wsjtx", "cannot listen for WSJT-X/JTDX on " + where + " (" + why +
                         "); VOK runs on without it");
    socket_.reset();
    return false;
  };
  socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket_) return fail(errnoText("socket"));
  const int on = 1;
  // Loggers and map tools listen on the same port.
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  if (address.multicast) {
    // Only the groups this socket joined, not every group some process on the host joined.
    const int off = 0;
    ::setsockopt(socket_.get(), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
  }
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(address.port);
  bound.sin_addr = address.address;
  // The socket is bound to the given address itself, a group or a unicast address, on the given
  // port.
  if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
    return fail(errno == EADDRINUSE ? "the port is taken by a program that does not share it"
                                    : errnoText("bind"));
  }
  if (address.multicast) {
    bool joined = false;
    std::string why = "no interface to join the group on";
    // Each interface is tried in turn and one success is enough. When all fail, why holds the last
    // error.
    for (unsigned index : multicastInterfaces()) {
      ip_mreqn request{};
      request.imr_multiaddr = address.address;
      request.imr_ifindex = static_cast<int>(index);
      if (::setsockopt(socket_.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0) {
        joined = true;
      } else {
        why = errnoText("IP_ADD_MEMBERSHIP");
      }
    }
    if (!joined) return fail(why);
  }
  socklen_t length = sizeof bound;
  ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.sin_port);
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) return fail(errnoText("eventfd"));
  // The thread starts last, because run reads both descriptors.
  thread_ = std::thread([this] { run(); });
  return true;
}

void Listener::stop() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    // One write makes the eventfd readable and wakes poll; the write is retried only when a signal
    // interrupts it.
    while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  // The descriptors are closed only after the join, so run never polls a closed descriptor.
  socket_.reset();
  wake_.reset();
}

void Listener::run() {
  std::string buffer(kMaxDatagram, '\0');
  pollfd watched[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      logLine("wsjtx", errnoText("poll"));
      return;
    }
    // A stop request ends the thread at once, even with datagrams still queued.
    if (watched[1].revents != 0) return;
    for (;;) {
      const ssize_t got = ::recv(socket_.get(), buffer.data(), buffer.size(), 0);
      if (got < 0) break;  // drained (EAGAIN), or an error the next poll reports again
      // The message's views point into buffer, which the next recv overwrites; onMessage_ runs
      // before that.
      const Decoded decoded = decode(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      if (!decoded.message) {
        ignored(decoded.problem);
        continue;
      }
      try {
        onMessage_(*decoded.message);
      } catch (...) {
        // Nothing the receiver does may end the listener.
      }
    }
  }
}

void Listener::ignored(Problem problem) {
  ++untold_;
  const auto now = std::chrono::steady_clock::now();
  // The first bad datagram is logged at once. Later ones are counted and logged with the first one
  // that arrives a minute or more after the last report: five within 30 seconds and a sixth at 70
  // seconds give "ignored 6".
  if (toldOnce_ && now - lastTold_ < kTellEvery) return;
  logLine("wsjtx", "ignored " + std::to_string(untold_) +
                       " datagram(s) not in the WSJT-X message format (the last had " +
                       std::string(describe(problem)) + ")");
  toldOnce_ = true;
  lastTold_ = now;
  untold_ = 0;
}

}  // namespace vok::wsjtx
