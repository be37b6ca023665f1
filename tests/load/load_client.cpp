/*
 * Builds seeded mixes of request lines of several kinds, each paired with the input and call the
 * daemon is expected to echo, then plays them to the daemon and checks every reply. makeRequests
 * chooses each line's kind and text. runClient sends the lines in bursts over a nonblocking Unix
 * socket, with at most `window` bursts waiting for replies. It matches replies in order to the
 * requests that are due one, using checkReply, then sends QuIt and expects the daemon to close the
 * connection. checkOverlongLine sends an oversized line between two requests and expects exactly
 * one reply before the connection is closed. Problems go into a ClientReport, whose text list is
 * capped.
 */
#include "load/load_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <random>

#include <nlohmann/json.hpp>

#include "core/service_host.h"
#include "load/load_environment.h"

namespace vok::test {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Only the first five problem texts are kept. The counters still count every problem.
constexpr std::size_t kMaxProblems = 5;

// Letters only, so the tag never wins over the call when the input is normalised.
std::string tagFor(unsigned seed, int index) {
  // Appends the digits of seed*100000+index in base 26, least significant first, as letters after
  // "Q". Seed 0, index 27 gives "QBB". The product wraps around in unsigned arithmetic.
  unsigned n = seed * 100000u + static_cast<unsigned>(index);
  std::string tag = "Q";
  do {
    tag.push_back(static_cast<char>('A' + n % 26));
    n /= 26;
  } while (n != 0);
  return tag;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A JSON text for s (the tags and calls hold nothing that needs escaping).
std::string quoted(const std::string& s) { return json(s).dump(); }

// Five spellings of a lookup of one of the two warmed calls. Each is paired with the trimmed input
// the daemon should echo, and all must be cache hits.
Request cacheHit(std::mt19937& random, const std::string& tag) {
  const std::string call = warmCall(static_cast<int>(random() % 2));
  const std::string input = tag + "/" + call;
  switch (random() % 5) {
    case 0: return {RequestKind::cacheHit, input, input, call};
    // Lower case with surrounding spaces and a carriage return. The expected echo is the trimmed
    // lower-case input.
    case 1: return {RequestKind::cacheHit, "  " + lower(input) + " \r", lower(input), call};
    // Ideographic space around, and letters whose upper case is longer (ß) or not ASCII.
    case 2: return {RequestKind::cacheHit, "\u3000\u00df\u00e4" + input + "\u3000", "\u00df\u00e4" + input, call};
    case 3: {
      const std::string sent = lower(input);
      // The "op" member is not a refresh flag, so this lookup is still expected to be answered
      // from the cache.
      return {RequestKind::cacheHit, R"({"call":)" + quoted(sent) + R"(,"timeout":10,"op":"refresh"})", sent, call};
    }
    default:
      return {RequestKind::cacheHit, R"(  {"refresh":false,"call":)" + quoted(input) + "}\t", input, call};
  }
}

// Six broken shapes: an unterminated object, a non-string call, no call, an empty call string, a
// trailing extra brace, and text that is not JSON. Each expects bad_request with the raw line
// echoed as input and an empty call.
Request malformed(std::mt19937& random, const std::string& tag) {
  std::string line;
  switch (random() % 6) {
    case 0: line = R"({"call":")" + tag + R"(/N0CALL")"; break;
    case 1: line = R"({"call":7,"id":")" + tag + R"("})"; break;
    case 2: line = R"({"id":")" + tag + R"("})"; break;
    case 3: line = R"({"call":"","id":")" + tag + R"("})"; break;
    case 4: line = R"({"call":")" + tag + R"(/N0CALL"}})"; break;
    default: line = "{not json " + tag + "}"; break;
  }
  return {RequestKind::malformed, line, line, ""};
}

// One of five byte sequences is put before or after an otherwise valid input. Such lines get no
// reply, so input and call are left empty.
Request invalidUtf8(std::mt19937& random, const std::string& tag) {
  static const char* const kBad[] = {"\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"};
  const std::string bad = kBad[random() % 5];
  const std::string line = random() % 2 == 0 ? bad + tag + "/N0CALL" : tag + "/N0CALL" + bad;
  return {RequestKind::invalidUtf8, line, "", ""};
}

int connectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminator in sun_path.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A full backlog makes connect wait; not forever.
  const timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  // Connect is retried after EINTR. The descriptor becomes nonblocking only after connecting, so
  // the connect itself may block for up to 20 s.
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Capped at 1000 ms so poll wakes at least once a second to recheck the deadline. 3500 ms left
  // gives 1000, and a passed deadline gives 0.
  return left > 0 ? static_cast<int>(std::min<long>(left, 1000)) : 0;
}

// Closes the descriptor when it leaves scope, on every return path of the functions below.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Blank lines and lines with invalid UTF-8 get no reply. Every other kind gets exactly one.
bool isAnswered(RequestKind kind) { return kind != RequestKind::blank && kind != RequestKind::invalidUtf8; }

// pick from 0 to 99 chooses the kind: below 55 a cache hit, 55–58 fetched, 59–60 not found, 61–72
// malformed, 73–74 empty call, 75–87 blank, 88 and above invalid UTF-8. Without the service, 55–60
// also become cache hits. The same seed always gives the same list.
std::vector<Request> makeRequests(unsigned seed, int count, bool withService) {
  std::mt19937 random(seed);
  std::vector<Request> requests;
  requests.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string tag = tagFor(seed, i);
    const unsigned pick = random() % 100;
    if (pick < 55 || (!withService && pick < 61)) {
      requests.push_back(cacheHit(random, tag));
    } else if (pick < 59) {
      const std::string call = fetchedCall(static_cast<int>(random() % kFetchedCalls));
      const std::string input = tag + "/" + call;
      requests.push_back({RequestKind::fetched, R"({"call":)" + quoted(input) + R"(,"refresh":1,"timeout":10})", input, call});
    } else if (pick < 61) {
      const std::string call = unknownCall(static_cast<int>(random() % 8));
      const std::string input = tag + "/" + call;
      requests.push_back({RequestKind::notFound, R"({"call":)" + quoted(input) + R"(,"timeout":10})", input, call});
    } else if (pick < 73) {
      requests.push_back(malformed(random, tag));
    } else if (pick < 75) {
      static const char* const kEmpty[] = {"/", "/P", "/QRP"};
      const std::string input = kEmpty[random() % 3];
      // Sent with a leading space. The trimmed text, such as "/P", is expected as both input and
      // call.
      requests.push_back({RequestKind::emptyCall, " " + input, input, input});
    } else if (pick < 88) {
      static const char* const kBlank[] = {"", "   ", "\t\r", "\u3000", "\u00a0 \r"};
      requests.push_back({RequestKind::blank, kBlank[random() % 5], "", ""});
    } else {
      requests.push_back(invalidUtf8(random, tag));
    }
  }
  return requests;
}

std::string checkReply(const Request& request, const std::string& reply) {
  const json r = json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (!r.is_object()) return "not a JSON object: " + reply;
  // A missing member yields null, so the comparisons fail instead of reading absent keys.
  const auto member = [&r](const char* name) { return r.contains(name) ? r[name] : json(); };
  // Every reply must echo input and call, whatever its kind.
  if (member("input") != request.input) return "expected input " + quoted(request.input) + ", got " + reply;
  if (member("call") != request.call) return "expected call " + quoted(request.call) + ", got " + reply;
  switch (request.kind) {
    case RequestKind::cacheHit:
      if (member("ok") != true || member("cached") != true || member("source") != "cache" ||
          !r.contains("fields") || r["fields"].value("call", "") != request.call) {
        return "expected a cache hit: " + reply;
      }
      return "";
    case RequestKind::fetched:
      if (member("ok") != true || member("cached") != false || member("source") != std::string(liveSourceName) ||
          !r.contains("fields") || r["fields"].value("call", "") != request.call) {
        return "expected a fetched record: " + reply;
      }
      return "";
    case RequestKind::notFound:
      if (member("ok") != false || member("error") != "not_found" ||
          member("message") != "No VOK record for " + request.call) {
        return "expected not_found: " + reply;
      }
      return "";
    case RequestKind::malformed:
      if (member("ok") != false || member("error") != "bad_request" || member("message") != "could not parse request") {
        return "expected a malformed request: " + reply;
      }
      return "";
    case RequestKind::emptyCall:
      if (member("ok") != false || member("error") != "bad_request" || member("message") != "empty callsign") {
        return "expected empty callsign: " + reply;
      }
      return "";
    case RequestKind::blank:
    case RequestKind::invalidUtf8:
      break;
  }
  // Reached only for kinds that get no reply, so any reply to them is wrong.
  return "a reply to a line that gets none: " + reply;
}

void ClientReport::problem(std::string text) {
  if (problems.size() < kMaxProblems) problems.push_back(std::move(text));
}

ClientReport runClient(const std::string& socketPath, const std::vector<Request>& requests, std::size_t burst,
                       std::size_t window, Clock::time_point deadline) {
  // Example with burst 2 and kinds hit, blank, hit, hit, blank: due is {0, 2, 3} and dueAfterBurst
  // is {1, 3, 3}.
  ClientReport report;
  // Positions of the requests that are due a reply, in the order sent, and the number of
  // replies due once each burst is answered.
  std::vector<std::size_t> due;
  std::vector<std::size_t> dueAfterBurst;
  for (std::size_t first = 0; first < requests.size(); first += burst) {
    for (std::size_t i = first; i < std::min(first + burst, requests.size()); ++i) {
      if (isAnswered(requests[i].kind)) due.push_back(i);
    }
    dueAfterBurst.push_back(due.size());
  }
  report.expected = due.size();

  const Fd socket{connectTo(socketPath)};
  if (socket.fd < 0) {
    report.problem("cannot connect: " + std::string(std::strerror(errno)));
    return report;
  }

  std::string out;           // bytes not yet written
  std::size_t nextBurst = 0;
  std::string in;            // bytes of a reply line not yet complete
  bool quitSent = false;
  char buffer[65536];
  for (;;) {
    // Complete bursts are those whose replies have all arrived.
    const std::size_t answered =
        static_cast<std::size_t>(std::upper_bound(dueAfterBurst.begin(), dueAfterBurst.end(), report.replies) -
                                 dueAfterBurst.begin());
    // New bursts are queued only after the previous bytes are all written, and only while fewer
    // than window bursts are unanswered.
    while (out.empty() && nextBurst < dueAfterBurst.size() && nextBurst < answered + window) {
      const std::size_t first = nextBurst * burst;
      for (std::size_t i = first; i < std::min(first + burst, requests.size()); ++i) {
        out += requests[i].line;
        out += '\n';
        ++report.linesSent;
      }
      ++nextBurst;
    }
    if (out.empty() && !quitSent && report.replies >= report.expected) {
      // Mixed case with CRLF. It is sent only after every due reply, and the daemon is then
      // expected to close the connection.
      out = "QuIt\r\n";
      quitSent = true;
    }
    if (Clock::now() >= deadline) {
      report.problem("deadline passed with " + std::to_string(report.replies) + " of " +
                     std::to_string(report.expected) + " replies");
      return report;
    }
    pollfd watched{socket.fd, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
    const int ready = ::poll(&watched, 1, millisecondsLeft(deadline));
    if (ready < 0 && errno != EINTR) {
      report.problem("poll failed");
      return report;
    }
    // A timeout or EINTR goes back to the deadline check.
    if (ready <= 0) continue;
    if ((watched.revents & POLLOUT) != 0) {
      const ssize_t sent = ::send(socket.fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        out.erase(0, static_cast<std::size_t>(sent));
      } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
        report.problem("send failed: " + std::string(std::strerror(errno)));
        return report;
      }
    }
    if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t received = ::recv(socket.fd, buffer, sizeof buffer, 0);
    if (received < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // 0 means the peer closed the connection, and a negative value is an error. The close counts
    // as quitClosed only if QuIt was sent, everything was written, and no partial line is left.
    if (received <= 0) {
      if (!in.empty()) report.problem("bytes after the last reply: " + in.substr(0, 200));
      if (quitSent && out.empty() && in.empty()) {
        report.quitClosed = true;
      } else {
        report.problem("connection closed after " + std::to_string(report.replies) + " of " +
                       std::to_string(report.expected) + " replies");
      }
      return report;
    }
    in.append(buffer, static_cast<std::size_t>(received));
    std::size_t start = 0;
    // Takes each complete line and keeps the unfinished tail in `in` for the next recv.
    for (std::size_t feed; (feed = in.find('\n', start)) != std::string::npos; start = feed + 1) {
      const std::string line = in.substr(start, feed - start);
      if (report.replies >= due.size()) {
        ++report.extra;
        report.problem("reply beyond those due: " + line.substr(0, 200));
        continue;
      }
      // Replies are matched by position: the n-th reply belongs to the n-th request that is due
      // one.
      const std::string wrong = checkReply(requests[due[report.replies]], line);
      ++report.replies;
      if (!wrong.empty()) {
        ++report.wrong;
        report.problem(wrong.substr(0, 400));
      }
    }
    in.erase(0, start);
  }
}

std::string checkOverlongLine(const std::string& socketPath, const std::string& tag, Clock::time_point deadline) {
  const Fd socket{connectTo(socketPath)};
  if (socket.fd < 0) return "cannot connect: " + std::string(std::strerror(errno));
  // One valid request, then a line of 1 MiB plus 4096 'A's, then another request. Only the first
  // request should be answered before the daemon closes the connection.
  std::string out = tag + "/N0CALL\n" + std::string((std::size_t{1} << 20) + 4096, 'A') + "\n" + tag + "B/Q0TEST\n";
  std::string in;
  bool closed = false;
  char buffer[4096];
  while (!closed) {
    if (Clock::now() >= deadline) return "not closed before the deadline; received: " + in;
    pollfd watched{socket.fd, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
    if (::poll(&watched, 1, millisecondsLeft(deadline)) <= 0) continue;
    if ((watched.revents & POLLOUT) != 0) {
      const ssize_t sent = ::send(socket.fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (sent > 0) out.erase(0, static_cast<std::size_t>(sent));
      // The server may close while we still write: that is the point.
      if (sent < 0 && errno != EAGAIN && errno != EINTR) out.clear();
    }
    if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t received = ::recv(socket.fd, buffer, sizeof buffer, 0);
    if (received < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (received <= 0) {
      // End of input, or a reset because the server left our bytes unread.
      closed = true;
    } else {
      in.append(buffer, static_cast<std::size_t>(received));
    }
  }
  // The expected reply to the first line: a cache hit for N0CALL that echoes the tagged input.
  const Request first{RequestKind::cacheHit, "", tag + "/N0CALL", "N0CALL"};
  const std::size_t feed = in.find('\n');
  // Exactly one line must arrive, and it must end at the last byte received.
  if (feed == std::string::npos || feed + 1 != in.size()) return "expected exactly one reply, got: " + in;
  return checkReply(first, in.substr(0, feed));
}

}  // namespace vok::test
