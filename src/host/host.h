#pragma once
// The running service every program hosts: settings, record cache, lookup service, the
// socket "vok.sock" and the discovery file. vok-daemon and vok-app differ only in how
// they run their main loop and show what goes wrong.

#include <memory>
#include <mutex>
#include <string>

#include "core/log.h"
#include "lookup/lookup_service.h"
#include "lookup/serial_queue.h"
#include "posix/unique_fd.h"
#include "socket/socket_server.h"

namespace vok {

class RotatorClient;

enum class TurnPath { shortPath, longPath };

// What one turn of the antenna came to.
struct TurnResult {
  TurnPath path = TurnPath::shortPath;
  bool ok = false;
  double azimuth = 0;   // sent to the rotator (in its own range), or within the threshold of it
  std::string rotator;  // the "rotator" setting the turn went to; empty when none is set
  std::string error;    // when not ok: why, in words for the user
};

std::string_view pathName(TurnPath path);  // "short", "long"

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

  // Turns the antenna toward the response's bearing on the given path through the rotctld of
  // the "rotator" setting. Blocks for up to a connect (2 s) and a few commands (5 s each), so
  // never call it from the main thread; callable from any other, turns run one at a time.
  // Used by the socket ("turn" in a request), the app's menu and alert, and the WSJT-X
  // listener's DX call when "rotatorFollowWsjtx" is set. Failures are also logged.
  TurnResult turnFor(const LookupResponse& response, TurnPath path);
  // The "rotator" setting in force; empty when turning is off.
  std::string rotatorAddress() const;

 private:
  struct Loaded {};
  Host(SocketServer::Post post, VOKSettings settings, Loaded);
  void configureRotator(const VOKSettings& settings);

  LookupService service_;
  mutable std::mutex rotatorLock_;  // guards rotatorAddress_ only
  std::string rotatorAddress_;
  std::unique_ptr<RotatorClient> rotator_;  // on rotatorQueue_ only
  SerialQueue rotatorQueue_;                // after the client: its worker goes first
  SocketServer server_;
  UniqueFd lock_;  // "vok.lock", flock'ed while started
  bool started_ = false;
};

}  // namespace vok
