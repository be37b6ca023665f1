#pragma once
// The lookups of one vok run: connects on the first CALL, then one request and one reply
// per CALL on that connection, printing each result as it arrives.

#include <optional>
#include <string>
#include <string_view>

#include "cli/daemon_connection.h"
#include "cli/options.h"
#include "cli/reply_format.h"

namespace vok::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitLookupFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDaemon = 3;

// The daemon's timeout for a fetch when the request names none.
inline constexpr double kDaemonDefaultTimeout = 30;
// How much longer than the daemon's own limits vok waits for an answer.
inline constexpr double kAnswerSlackSeconds = 10;

// How long to wait for the daemon's answer to one request.
DaemonConnection::Clock::duration answerWait(std::optional<double> timeout);

// The daemon's connection; nothing, having said why on stderr as program, when unreachable.
std::optional<DaemonConnection> connectToDaemon(const char* program);

class LookupSession {
 public:
  explicit LookupSession(const Options& options) : options_(options) {}

  // False when the daemon cannot be reached (any more); the run ends then.
  bool lookup(std::string_view rawCall);
  int exitStatus() const;

 private:
  bool connect();
  // Sends one request and reads its reply; false, having said why, when none came.
  bool exchange(const std::string& request, std::string_view call, std::string& reply);

  const Options& options_;
  std::optional<DaemonConnection> connection_;
  bool unreachable_ = false;
  bool anyFailed_ = false;
  bool printedOne_ = false;
  std::optional<CardContext> cardContext_;  // read from the settings on the first human reply
};

}  // namespace vok::cli
