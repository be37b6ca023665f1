#pragma once
// The running service every program hosts: settings, record cache, lookup service, the
// socket "vok.sock" and the discovery file. vok-daemon and vok-app differ only in how
// they run their main loop and show what goes wrong.

#include <memory>
#include <string>

#include "core/log.h"
#include "lookup/lookup_service.h"
#include "posix/unique_fd.h"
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
  // file. False when other users can write the directory, another process holds the lock or
  // the socket could not start; the reason has been logged and the caller shows the failure
  // its own way.
  bool start();
  // Why the last start refused the configuration directory; empty when it did not.
  const std::string& directoryRisk() const { return directoryRisk_; }
  // Closes the socket, removes the socket file and the discovery file where they are still
  // this host's, and releases the lock. Safe to repeat.
  void stop();

  // Every lookup submitted after this uses the new settings (and a fresh session).
  void apply(VOKSettings settings);
  // Receives, on the main thread, every response the socket answered. Set before start.
  void setOnLookup(SocketServer::OnLookup onLookup);

  const std::string& socketPath() const { return server_.path(); }
  LookupService& service() { return service_; }

 private:
  LookupService service_;
  SocketServer server_;
  UniqueFd lock_;  // "vok.lock", flock'ed while started
  bool started_ = false;
  std::string directoryRisk_;
};

}  // namespace vok
