#pragma once
// The running service every program hosts: settings, record cache, lookup service, the
// socket "vok.sock", the discovery file and the WSJT-X/JTDX listener. vok-daemon and vok-app differ only in how
// they run their main loop and show what goes wrong.

#include <functional>
#include <memory>
#include <string>

#include "core/log.h"
#include "host/adi_log_file.h"
#include "host/wsjtx_companion.h"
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

  // Every lookup submitted after this uses the new settings (and a fresh session); the
  // WSJT-X listener and log file follow the new ones.
  void apply(VOKSettings settings);
  // Receives, on the main thread, every response the socket answered. Set before start.
  void setOnLookup(SocketServer::OnLookup onLookup);
  // On the main thread, for each new DX call WSJT-X or JTDX announces. Set before start.
  void setOnDxCall(std::function<void(const std::string& call)> onDxCall);
  // On the main thread, the answer to each DX call's lookup and the id of the program
  // ("WSJT-X", "JTDX", ...) that announced it. Set before start.
  void setOnWsjtxLookup(std::function<void(const std::string& client, const LookupResponse&)> onLookup);

  const std::string& socketPath() const { return server_.path(); }
  LookupService& service() { return service_; }
  // The WSJT-X listener's port while it runs, else 0.
  std::uint16_t wsjtxPort() const { return wsjtx_ ? wsjtx_->port() : 0; }

 private:
  Host(SocketServer::Post post, VOKSettings settings);
  void startWsjtx();

  SocketServer::Post post_;
  std::string wsjtxListen_;
  AdiLogFile wsjtxLog_;
  WsjtxCallbacks wsjtxCallbacks_;
  LookupService service_;
  SocketServer server_;
  std::unique_ptr<WsjtxCompanion> wsjtx_;  // after the service its lookups use
  UniqueFd lock_;  // "vok.lock", flock'ed while started
  bool started_ = false;
  std::string directoryRisk_;
};

}  // namespace vok
