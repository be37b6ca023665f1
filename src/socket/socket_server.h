#pragma once
// The local lookup socket: a Unix-domain stream socket that answers every request line
// with one JSON reply line. One accept thread, one thread per connection.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json_fwd.hpp>

#include "core/lookup_response.h"
#include "socket/request.h"

namespace vok {

class LookupService;
struct LookupRequest;

class SocketServer {
 public:
  // Runs work later on the program's main thread; called from connection threads.
  using Post = std::function<void(std::function<void()>)>;
  using OnLookup = std::function<void(const LookupResponse&)>;
  // Adds what a request asked for beyond the lookup to its reply object; called on the
  // connection's thread, only for a request object with members beyond call, refresh and
  // timeout (LookupRequest::asksMore).
  using ReplyExtension =
      std::function<void(const LookupRequest&, const LookupResponse&, nlohmann::json& reply)>;

  static constexpr int kBacklog = 16;
  static constexpr int kSendTimeoutSeconds = 120;
  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxConnections = 256;
  // How long accepting rests after a failure the system may recover from (no descriptors
  // or memory left, a connection gone before it was taken).
  static constexpr std::chrono::milliseconds kAcceptPause{100};

  SocketServer(std::string path, LookupService& service, Post post);
  ~SocketServer();  // stops
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  // True when listening. Failures are reported on stderr. Call once.
  bool start();
  // Closes the listening socket and every connection, waits for their threads and
  // removes the socket file, unless it is no longer the one this server bound. Safe to repeat.
  void stop();

  const std::string& path() const { return path_; }
  // Receives, on the main thread, every response this server answered. Set before start.
  void setOnLookup(OnLookup onLookup);
  // Set before start. Without one, replies are written straight from the response.
  void setReplyExtension(ReplyExtension extension);

  // One trimmed, non-empty line that is not a quit command; the reply without line feed.
  std::string respond(std::string_view line);

 private:
  struct Connection {
    int fd;
    bool finished = false;  // fd closed; guarded by connectionsLock_
    std::thread thread;
  };

  bool refuseLiveServer();
  void acceptLoop(int listenFd);
  void admit(int fd);
  void serve(Connection& connection);
  void serveLines(int fd);
  bool isRunning();
  // False when the server stopped meanwhile.
  bool pauseAccepting();

  const std::string path_;
  LookupService& service_;
  const Post post_;
  std::shared_ptr<const OnLookup> onLookup_;
  std::shared_ptr<const ReplyExtension> replyExtension_;

  std::mutex stateLock_;  // guards running_ and listenFd_ only
  std::condition_variable stopped_;
  bool running_ = false;
  int listenFd_ = -1;
  // The socket file this server bound; main thread only. Another server may have replaced it.
  bool ownsFile_ = false;
  dev_t boundDevice_ = 0;
  ino_t boundInode_ = 0;

  std::thread acceptThread_;
  std::mutex connectionsLock_;
  std::list<Connection> connections_;
};

}  // namespace vok
