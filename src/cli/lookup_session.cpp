#include "cli/lookup_session.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/own_position.h"
#include "cli/reply_format.h"
#include "cli/request_line.h"
#include "cli/socket_location.h"
#include "terminal/visible_text.h"

namespace vok::cli {

namespace {

using Clock = DaemonConnection::Clock;

// A CALL too long to print whole, cut to its first few dozen characters.
std::string shortened(std::string_view call) {
  constexpr std::size_t kShown = 40;
  if (call.size() <= kShown) return std::string(call);
  std::size_t end = kShown;
  while (end > 0 && (static_cast<unsigned char>(call[end]) & 0xC0) == 0x80) --end;
  return std::string(call.substr(0, end)) + "\u2026";
}

}  // namespace

// The daemon may spend the timeout on each of three requests to the data service (a
// lookup, a fresh login after an expired session, the lookup again); the rest is slack.
Clock::duration answerWait(std::optional<double> timeout) {
  const double seconds = std::clamp(timeout.value_or(kDaemonDefaultTimeout), 0.0, 24.0 * 3600);
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(3 * seconds + kAnswerSlackSeconds));
}

// A server that is not this user's may have been put there by another user who can write
// the directory; its answers could be forged. Another candidate may still be the real one.
// Root's is let through as the server lets root through: root could forge anything anyway.
std::optional<DaemonConnection> connectToDaemon(const char* program) {
  const auto paths = socketCandidates();
  int firstError = 0;
  std::string refused;
  for (const auto& path : paths) {
    int error = 0;
    auto connection = DaemonConnection::open(path, error);
    if (!connection) {
      if (!firstError) firstError = error;
      continue;
    }
    const auto uid = connection->serverUid();
    if (uid == ::geteuid() || uid == 0u) return connection;
    if (refused.empty()) {
      refused = "refusing the server at " + visibleText(path) + ": it runs as " +
                (uid ? "uid " + std::to_string(*uid) : std::string("an unknown user")) +
                ", not as you (uid " + std::to_string(::geteuid()) +
                "); another user may have put it there";
    }
  }
  if (!refused.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, refused.c_str());
    return std::nullopt;
  }
  std::fprintf(stderr,
               "%s: cannot reach the VOK daemon at %s (%s); start it with \"vok-daemon &\" or "
               "\"systemctl --user start vok-daemon\"\n",
               program, visibleText(paths.front()).c_str(), std::strerror(firstError));
  return std::nullopt;
}

bool LookupSession::exchange(const std::string& request, std::string_view call,
                             std::string& reply) {
  const auto wait = answerWait(options_.timeout);
  const auto deadline = Clock::now() + wait;
  auto status = connection_->send(request, deadline);
  if (status == DaemonConnection::Status::ok) status = connection_->readLine(reply, deadline);
  if (status == DaemonConnection::Status::closed) {
    std::fputs("vok: the VOK daemon closed the connection before answering\n", stderr);
  } else if (status == DaemonConnection::Status::timedOut) {
    std::fprintf(stderr, "vok: the VOK daemon did not answer %s within %.1f s; giving up\n",
                 visibleText(shortened(call)).c_str(), std::chrono::duration<double>(wait).count());
  }
  return status == DaemonConnection::Status::ok;
}

bool LookupSession::connect() {
  connection_ = connectToDaemon("vok");
  return connection_.has_value();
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

  // The human form shows the country file's answer under a failure.
  const std::string request = requestLine(call, options_.refresh, options_.timeout,
                                          options_.prefix || !options_.json, options_.turn);
  std::string reply;
  if (request.size() - 1 > kMaxRequestLineBytes) {
    // The daemon would close the connection, and every CALL after this one with it.
    reply = tooLongReply(options_.json ? call : shortened(call));
  } else if ((!connection_ && !connect()) || !exchange(request, call, reply)) {
    unreachable_ = true;
    return false;
  }

  if (!options_.json && !cardContext_) {
    const CardSettings settings = cardSettings();
    cardContext_ = CardContext{settings.own, settings.unit};
  }
  if (cardContext_) cardContext_->now = static_cast<std::int64_t>(std::time(nullptr));
  const RenderedReply rendered = renderReply(reply, options_.json, cardContext_.value_or(CardContext{}));
  if (!rendered.ok) anyFailed_ = true;
  if (printedOne_ && !options_.json) std::fputc('\n', stdout);
  std::fwrite(rendered.text.data(), 1, rendered.text.size(), stdout);
  if (!options_.turn.empty()) {
    const RenderedTurn turned = renderTurn(reply);
    if (!turned.ok) anyFailed_ = true;
    if (!options_.json) std::fputs(turned.text.c_str(), turned.ok ? stdout : stderr);
  }
  std::fflush(stdout);
  printedOne_ = true;
  return true;
}

int LookupSession::exitStatus() const {
  if (unreachable_) return kExitNoDaemon;
  return anyFailed_ ? kExitLookupFailed : kExitOk;
}

}  // namespace vok::cli
