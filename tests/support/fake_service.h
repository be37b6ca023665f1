#pragma once
// A stand-in for the callsign data service on 127.0.0.1 (ephemeral port by default).
// Without scripted replies it simulates the service: accounts, session keys, records.
// Queued replies take precedence, one per request. Every request is recorded.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/failure.h"

namespace vok::test {

struct SeenRequest {
  std::string path;       // e.g. "/xml/current/"
  std::string query;      // raw, as sent after "?"
  Pairs params;           // the query split at ";" and percent-decoded, in order
  std::string userAgent;
  int clientPort = 0;     // the same port on two requests means one reused connection

  std::string param(std::string_view name) const;  // first value of name, or ""
  bool isLogin() const;                            // carries a "username" (HamQTH: "u") parameter
};

struct Reply {
  Reply() = default;
  Reply(int code, std::string text = {}) : status(code), body(std::move(text)) {}

  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};    // wait before answering
  bool never = false;                    // hold the request until the service stops
  std::chrono::milliseconds trickle{0};  // > 0: send the body one byte per interval
  bool cutOff = false;                   // promise the whole body, close after half of it
  bool endless = false;                  // send the body again and again, chunked, no length
};

struct TlsFiles {
  std::string certFile;
  std::string keyFile;
};

// Which service it stands in for. HamQTH: accounts, session ids ("u"/"p", "id"), records as
// the search element's children. callook.info: no accounts, records under dotted JSON
// paths ("address.line1"); a call it does not hold is INVALID.
enum class Dialect { dataService, hamqth, callook };

struct FakeServiceOptions {
  int port = 0;                  // 0: ephemeral
  Dialect dialect = Dialect::dataService;
  std::optional<TlsFiles> tls;   // serve HTTPS
};

inline FakeServiceOptions speaking(Dialect dialect) {
  FakeServiceOptions options;
  options.dialect = dialect;
  return options;
}

class FakeService {
 public:
  explicit FakeService(FakeServiceOptions options = {});  // throws when it cannot listen
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const;
  // "http(s)://127.0.0.1:PORT/xml/current/"; HamQTH: ".../xml.php"; callook: no path.
  std::string baseUrl() const;

  // The simulated service.
  void addAccount(std::string user, std::string password);
  void addRecord(std::string callsign, Pairs fields);
  void expireSessions();  // every key issued so far is answered with "Session Timeout"

  // Scripted replies, first in first out.
  void enqueue(Reply reply);

  std::vector<SeenRequest> requests() const;
  std::size_t requestCount() const;
  bool waitForRequests(std::size_t n, std::chrono::milliseconds within) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// XML answers in the service's shape, for scripted replies.
std::string loginAnswer(std::string_view key);
std::string errorAnswer(std::string_view error);
std::string recordAnswer(const Pairs& fields, std::string_view key);
// HamQTH's answers.
std::string hamqthSession(std::string_view id);
std::string hamqthError(std::string_view error);
std::string hamqthRecord(const Pairs& fields);
// callook.info's: {"status":status} with the fields under their dotted paths.
std::string callookAnswer(std::string_view status, const Pairs& fields = {});

}  // namespace vok::test
