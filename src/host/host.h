#pragma once
// The running service every program hosts: settings, record cache, lookup service, the
// socket "vok.sock", the discovery file, the WSJT-X/JTDX listener and the rotator. vok-daemon
// and vok-app differ only in how they run their main loop and show what goes wrong.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/log.h"
#include "host/adi_log_file.h"
#include "host/auto_lookup_quota.h"
#include "host/wsjtx_companion.h"
#include "host/prefix_answer.h"
#include "host/turn_queue.h"
#include "lookup/lookup_service.h"
#include "posix/unique_fd.h"
#include "prefix/country_file.h"
#include "socket/socket_server.h"

namespace vok {

class Host {
 public:
  // post runs work on the program's main thread; log becomes the process's log sink.
  // Loads the settings and opens the cache; starts nothing yet. missingCredentials is the
  // lookup failure's text when no user name or password is set (empty: the app's).
  Host(SocketServer::Post post, LogSink log, std::string missingCredentials = {});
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
  // The last WSJT-X/JTDX pick found the quota of automatic lookups spent: picks are answered
  // from the cache (and the country file) only. Any thread.
  bool automaticLookupsPaused() const { return autoQuota_.paused(); }
  // The WSJT-X listener's port while it runs, else 0.
  std::uint16_t wsjtxPort() const { return wsjtx_ ? wsjtx_->port() : 0; }

  // Turns the antenna toward the response's bearing on the given path through the rotctld of
  // the "rotator" setting. Blocks for the host name's lookup, a connect (2 s) and a few
  // commands (5 s each), so never call it from the main thread; callable from any other,
  // turns run one at a time, and at most one waits: a newer one, or the stop, answers it.
  // Used by the socket ("turn" in a request), the app's menu and alert, and the WSJT-X
  // listener's DX call when "rotatorFollowWsjtx" is set. Failures are also logged.
  TurnResult turnFor(const LookupResponse& response, TurnPath path);
  // The "rotator" setting in force; empty when turning is off.
  std::string rotatorAddress() const;

  struct Position {
    double lat;
    double lon;
  };

  // The country file's answer for a call as typed, with the heading from the own position.
  // Any thread.
  std::optional<PrefixAnswer> prefixFor(std::string_view input);

  // What a result's card needs of the settings in force. Any thread.
  struct CardSettings {
    std::optional<Position> own;
    std::string distanceUnit;  // "km" or "mi"
  };
  CardSettings cardSettings();

  // Where the station of a successful lookup is, as its bearing was computed: the record's
  // position, its grid's centre, or the country file's position of the entity a designator
  // puts it in. Nothing when it has none (maritime mobile, no coordinates). Any thread.
  std::optional<StationPosition> stationPositionOf(const LookupResponse& response);
  // The entity a lookup's call works from when a designator puts it outside its home call's
  // ("Fed. Rep. of Germany" for DL/W1AW, whose record is W1AW's); empty otherwise. Any thread.
  std::string operatingFrom(std::string_view input);

 private:
  Host(SocketServer::Post post, VOKSettings settings, std::string missingCredentials);
  OperatingPlace operatingPlace(std::string_view call);
  void startWsjtx();
  void configureRotator(const VOKSettings& settings);
  void followWithAntenna(const LookupResponse& response);
  void addTurn(const LookupRequest& request, const LookupResponse& response, nlohmann::json& reply);

  SocketServer::Post post_;
  std::string wsjtxListen_;
  AdiLogFile wsjtxLog_;
  AutoLookupQuota autoQuota_;  // outlives the companions that count against it
  WsjtxCallbacks wsjtxCallbacks_;

  prefix::CountryFile countries_;
  std::mutex ownLock_;
  std::optional<Position> own_;  // guarded by ownLock_
  std::string distanceUnit_;     // guarded by ownLock_
  LookupService service_;
  mutable std::mutex rotatorLock_;  // guards rotatorAddress_ and followWsjtx_ only
  std::string rotatorAddress_;
  bool followWsjtx_ = false;
  TurnQueue turns_;
  SocketServer server_;
  std::unique_ptr<WsjtxCompanion> wsjtx_;  // after the service its lookups use
  UniqueFd lock_;  // "vok.lock", flock'ed while started
  bool started_ = false;
  std::string directoryRisk_;
};

}  // namespace vok
