#include "cli/lookup_session.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/reply_format.h"
#include "cli/request_line.h"
#include "cli/socket_location.h"

namespace vok::cli {

bool LookupSession::connect() {
  const auto paths = socketCandidates();
  int firstError = 0;
  for (const auto& path : paths) {
    int error = 0;
    connection_ = DaemonConnection::open(path, error);
    if (connection_) return true;
    if (!firstError) firstError = error;
  }
  std::fprintf(stderr,
               "vok: cannot reach the VOK daemon at %s (%s); start it with \"vok-daemon &\" or "
               "\"systemctl --user start vok-daemon\"\n",
               paths.front().c_str(), std::strerror(firstError));
  return false;
}

bool LookupSession::lookup(std::string_view rawCall) {
  if (unreachable_) return false;
  if (!isValidUtf8(rawCall)) {
    std::fputs("vok: skipped a CALL that is not valid UTF-8\n", stderr);
    anyFailed_ = true;
    return true;
  }
  const std::string_view call = trimCall(rawCall);
  if (call.empty()) return true;
  if (!connection_ && !connect()) {
    unreachable_ = true;
    return false;
  }

  std::optional<std::string> reply;
  if (connection_->send(requestLine(call, options_.refresh, options_.timeout))) {
    reply = connection_->readLine();
  }
  if (!reply) {
    std::fputs("vok: the VOK daemon closed the connection before answering\n", stderr);
    unreachable_ = true;
    return false;
  }

  const RenderedReply rendered = renderReply(*reply, options_.json);
  if (!rendered.ok) anyFailed_ = true;
  if (printedOne_ && !options_.json) std::fputc('\n', stdout);
  std::fwrite(rendered.text.data(), 1, rendered.text.size(), stdout);
  std::fflush(stdout);
  printedOne_ = true;
  return true;
}

int LookupSession::exitStatus() const {
  if (unreachable_) return kExitNoDaemon;
  return anyFailed_ ? kExitLookupFailed : kExitOk;
}

}  // namespace vok::cli
