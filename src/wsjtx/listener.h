#pragma once
// Receives WSJT-X/JTDX datagrams on a thread of its own and hands on each decoded message.
// A multicast group is joined on the loopback interface and on every interface that is up;
// the port is shared with other listeners (loggers, map tools).

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "posix/unique_fd.h"
#include "wsjtx/listen_address.h"
#include "wsjtx/message.h"

namespace vok::wsjtx {

class Listener {
 public:
  // Called on the listener's thread; the message's views live only during the call.
  using OnMessage = std::function<void(const Message& message)>;

  explicit Listener(OnMessage onMessage);
  ~Listener();  // stops
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // False, with one log line saying why, when the address cannot be bound.
  bool start(const ListenAddress& address);
  void stop();
  // The bound port (the setting's, or the one the system chose for port 0 in tests).
  std::uint16_t port() const { return port_; }

 private:
  void run();
  void ignored(Problem problem);

  OnMessage onMessage_;
  UniqueFd socket_;
  UniqueFd wake_;  // an eventfd: written to stop the thread
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Bad datagrams: counted, and told at most once a minute.
  std::chrono::steady_clock::time_point lastTold_{};
  bool toldOnce_ = false;
  unsigned long untold_ = 0;
};

}  // namespace vok::wsjtx
