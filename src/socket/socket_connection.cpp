// One connection of the socket server: request lines in, reply lines out.

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "lookup/lookup_service.h"
#include "socket/line_buffer.h"
#include "socket/request.h"
#include "socket/socket_server.h"

namespace vok {

namespace {

// A closed peer fails the send instead of raising SIGPIPE.
bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

void SocketServer::serve(Connection& connection) {
  try {
    serveLines(connection.fd);
  } catch (...) {
    // Out of memory or a thread error: this connection ends, the server goes on.
  }
  std::lock_guard lock(connectionsLock_);
  ::close(connection.fd);
  connection.finished = true;
}

void SocketServer::serveLines(int fd) {
  const timeval sendTimeout{kSendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);

  LineBuffer lines(kMaxLineBytes);
  char chunk[4096];
  while (isRunning()) {
    const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return;
    lines.append(std::string_view(chunk, static_cast<std::size_t>(received)));
    while (const auto line = lines.nextLine()) {
      if (!isValidUtf8(*line)) continue;
      const std::string_view trimmed = trimWhitespace(*line);
      if (trimmed.empty()) continue;
      if (isQuitCommand(trimmed)) return;
      std::string reply = respond(trimmed);
      reply.push_back('\n');
      if (!sendAll(fd, reply)) return;
    }
    if (lines.overflowed()) return;
  }
}

std::string SocketServer::respond(std::string_view line) {
  const auto request = parseRequestLine(line);
  LookupResponse response =
      request ? service_.lookup(request->input, request->refresh, request->timeout)
              : malformedRequestResponse(trimWhitespace(line));
  if (onLookup_ && post_) {
    post_([onLookup = onLookup_, copy = response] { (*onLookup)(copy); });
  }
  // Building the object costs several times what writing the reply straight does.
  if (!request || !request->asksMore || !replyExtension_) return response.jsonText();
  try {
    nlohmann::json reply = response.jsonObject();
    (*replyExtension_)(*request, response, reply);
    return reply.dump();
  } catch (const std::exception&) {
    // Text that is not UTF-8, as jsonText answers it.
    return std::string(kJsonFallback);
  }
}

}  // namespace vok
