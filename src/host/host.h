#pragma once
// The running service every program hosts: settings, record cache, lookup service, the
// socket "vok.sock" and the discovery file. vok-daemon and vok-app differ only in how
// they run their main loop and show what goes wrong.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/log.h"
#include "host/prefix_answer.h"
#include "lookup/lookup_service.h"
#include "posix/unique_fd.h"
#include "prefix/country_file.h"
#include "socket/socket_server.h"

namespace vok {

class Host {
 public:
  // post runs work on the program's main thread; log becomes the process's log sink.
  // Loads the settings and opens the cache; starts nothing yet.
  Host(SocketServer::Post post, LogSink log);
  ~Host();  // stops
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Takes the configuration directory's lock, listens on the socket and writes the discovery
  // file. False when another process holds the lock or the socket could not start; the
  // reason has been logged and the caller shows the failure its own way.
  bool start();
  // Closes the socket, removes the socket file and the discovery file where they are still
  // this host's, and releases the lock. Safe to repeat.
  void stop();

  // Every lookup submitted after this uses the new settings (and a fresh session).
  void apply(VOKSettings settings);
  // Receives, on the main thread, every response the socket answered. Set before start.
  void setOnLookup(SocketServer::OnLookup onLookup);

  const std::string& socketPath() const { return server_.path(); }
  LookupService& service() { return service_; }

  struct Position {
    double lat;
    double lon;
  };

  // The country file's answer for a call as typed, with the heading from the own position.
  // Any thread.
  std::optional<PrefixAnswer> prefixFor(std::string_view input);

 private:
  static VOKSettings loadSettings(LogSink log, std::optional<Position>& own);

  prefix::CountryFile countries_;
  std::mutex ownLock_;
  std::optional<Position> own_;  // guarded by ownLock_
  LookupService service_;
  SocketServer server_;
  UniqueFd lock_;  // "vok.lock", flock'ed while started
  bool started_ = false;
};

}  // namespace vok
