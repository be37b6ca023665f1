#include "support/fake_service.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "client/query.h"

namespace vok::test {

namespace {

// Splits at ';' or '&' and keeps the order. "s=k1;callsign=N0CALL&x" gives (s,k1),
// (callsign,N0CALL), (x,""). Two separators in a row add a pair with an empty name.
Pairs splitQuery(std::string_view query) {
  Pairs params;
  while (!query.empty()) {
    std::size_t end = query.find_first_of(";&");
    std::string_view part = query.substr(0, end);
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      params.emplace_back(percentDecode(part), "");
    } else {
      params.emplace_back(percentDecode(part.substr(0, eq)), percentDecode(part.substr(eq + 1)));
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return params;
}

// Escapes the four characters listed. An apostrophe passes through unchanged.
std::string escapeXml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<VOKDatabase version=\"1.0\">\n";
constexpr std::string_view kTail = "</VOKDatabase>\n";

std::string sessionBlock(std::string_view key, std::string_view error) {
  std::string out = "<Session>\n";
  // An empty key or error leaves its element out.
  if (!key.empty()) out += "<Key>" + escapeXml(key) + "</Key>\n";
  if (!error.empty()) out += "<Error>" + escapeXml(error) + "</Error>\n";
  out += "</Session>\n";
  return out;
}

}  // namespace

std::string loginAnswer(std::string_view key) {
  return std::string(kHead) + sessionBlock(key, "") + std::string(kTail);
}

std::string errorAnswer(std::string_view error) {
  return std::string(kHead) + sessionBlock("", error) + std::string(kTail);
}

std::string recordAnswer(const Pairs& fields, std::string_view key) {
  std::string out(kHead);
  out += "<Callsign>\n";
  for (const auto& [name, value] : fields) {
    // Field names are written as element names without escaping; only the values are escaped.
    out += "<" + name + ">" + escapeXml(value) + "</" + name + ">\n";
  }
  out += "</Callsign>\n";
  out += sessionBlock(key, "");
  out += kTail;
  return out;
}

constexpr std::string_view kHamqthHead = "<?xml version=\"1.0\"?>\n<HamQTH version=\"2.7\" xmlns=\"https://www.hamqth.com\">\n";
constexpr std::string_view kHamqthTail = "</HamQTH>\n";

std::string hamqthSession(std::string_view id) {
  return std::string(kHamqthHead) + "<session>\n<session_id>" + escapeXml(id) + "</session_id>\n</session>\n" +
         std::string(kHamqthTail);
}

std::string hamqthError(std::string_view error) {
  return std::string(kHamqthHead) + "<session>\n<error>" + escapeXml(error) + "</error>\n</session>\n" +
         std::string(kHamqthTail);
}

std::string hamqthRecord(const Pairs& fields) {
  std::string out(kHamqthHead);
  out += "<search>\n";
  for (const auto& [name, value] : fields) out += "<" + name + ">" + escapeXml(value) + "</" + name + ">\n";
  out += "</search>\n";
  out += kHamqthTail;
  return out;
}

std::string callookAnswer(std::string_view status, const Pairs& fields) {
  nlohmann::json doc = nlohmann::json::object();
  doc["status"] = status;
  for (const auto& [path, value] : fields) {
    nlohmann::json* node = &doc;
    std::string_view rest = path;
    // Each dotted prefix becomes a nested object. "address.line1" stores its value at
    // doc["address"]["line1"], and a field named "status" overwrites the status set above.
    for (auto dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
      node = &(*node)[std::string(rest.substr(0, dot))];
      rest.remove_prefix(dot + 1);
    }
    (*node)[std::string(rest)] = value;
  }
  return doc.dump();
}

std::string SeenRequest::param(std::string_view name) const {
  for (const auto& [n, v] : params) {
    // The first pair with that name wins; later duplicates are ignored.
    if (n == name) return v;
  }
  return {};
}

bool SeenRequest::isLogin() const {
  for (const auto& p : params) {
    // Both spellings count in every dialect.
    if (p.first == "username" || p.first == "u") return true;
  }
  return false;
}

struct FakeService::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // a request arrived, or the service is stopping
  bool stopping = false;

  std::map<std::string, std::string> accounts;
  std::map<std::string, Pairs> records;
  std::map<std::string, bool> keys;  // key -> expired
  // One counter serves all dialects, so issued keys run "key1", "key2"… or "hq1", "hq2"….
  int keysIssued = 0;
  // Scripted replies, consumed first in first out by handle, one per request.
  std::deque<Reply> script;
  // Every request in arrival order, scripted or simulated.
  std::vector<SeenRequest> seen;

  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  // Set by the server thread once listen_after_bind returns. The constructor uses it to notice a
  // loop that ended without ever running.
  std::atomic<bool> listenEnded{false};
  int port = 0;
  std::string scheme;

  // Waits for d unless the service stops first; false when it stops.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    // The predicate makes wait_for return true once stopping is set, and the negation turns that
    // into false. A stop during a 5 s delay therefore returns false at once.
    return !changed.wait_for(lock, d, [&] { return stopping; });
  }

  Dialect dialect = Dialect::dataService;

  // Runs with mutex held, because simulate takes it before dispatching here.
  Reply simulateHamqth(const SeenRequest& req) {
    if (req.isLogin()) {
      auto it = accounts.find(req.param("u"));
      if (it == accounts.end() || it->second != req.param("p")) return {200, hamqthError("Wrong user name or password")};
      std::string id = "hq" + std::to_string(++keysIssued);
      keys[id] = false;
      return {200, hamqthSession(id)};
    }
    auto k = keys.find(req.param("id"));
    // An unknown id and an expired one get the same error.
    if (k == keys.end() || k->second) return {200, hamqthError("Session does not exist or expired")};
    auto r = records.find(req.param("callsign"));
    if (r == records.end()) return {200, hamqthError("Callsign not found")};
    return {200, hamqthRecord(r->second)};
  }

  Reply simulateCallook(const SeenRequest& req) {
    // "/<CALL>/json"
    std::string_view path = req.path;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const auto slash = path.find('/');
    // "/W1XYZ/json" yields the call "W1XYZ". "/W1XYZ/json/x" is a 404 because everything from the
    // first slash must be exactly "/json".
    if (slash == std::string_view::npos || path.substr(slash) != "/json") return {404, "not found"};
    auto r = records.find(std::string(path.substr(0, slash)));
    if (r == records.end()) return {200, callookAnswer("INVALID")};
    return {200, callookAnswer("VALID", r->second)};
  }

  Reply simulate(const SeenRequest& req) {
    // The lock covers the dialect helpers too, so they read the maps without locking themselves.
    std::lock_guard lock(mutex);
    if (dialect == Dialect::hamqth) return simulateHamqth(req);
    if (dialect == Dialect::callook) return simulateCallook(req);
    if (req.isLogin()) {
      auto it = accounts.find(req.param("username"));
      if (it == accounts.end() || it->second != req.param("password")) {
        return {200, errorAnswer("Username/password incorrect")};
      }
      std::string key = "key" + std::to_string(++keysIssued);
      keys[key] = false;
      return {200, loginAnswer(key)};
    }
    std::string key = req.param("s");
    auto k = keys.find(key);
    // The check for an unknown key comes first, so only issued keys can report a timeout.
    if (k == keys.end()) return {200, errorAnswer("Invalid session key")};
    if (k->second) return {200, errorAnswer("Session Timeout")};
    std::string call = req.param("callsign");
    auto r = records.find(call);
    if (r == records.end()) {
      // A call that is not held still returns the session key, together with the error.
      return {200, std::string(kHead) + sessionBlock(key, "Not found: " + call) + std::string(kTail)};
    }
    return {200, recordAnswer(r->second, key)};
  }

  void handle(const httplib::Request& hreq, httplib::Response& res) {
    SeenRequest req;
    req.path = hreq.path;
    std::size_t q = hreq.target.find('?');
    if (q != std::string::npos) req.query = hreq.target.substr(q + 1);
    req.params = splitQuery(req.query);
    req.userAgent = hreq.get_header_value("User-Agent");
    // remote_port tells requests from different connections apart.
    req.clientPort = hreq.remote_port;

    std::optional<Reply> scripted;
    {
      // The reply is taken under the lock. Notifying after the lock is released wakes
      // waitForRequests with the new request already counted.
      std::lock_guard lock(mutex);
      seen.push_back(req);
      if (!script.empty()) {
        scripted = std::move(script.front());
        script.pop_front();
      }
    }
    changed.notify_all();
    // simulate takes the mutex itself, so it is called only after the block above has released it.
    Reply reply = scripted ? std::move(*scripted) : simulate(req);

    // Blocks this server thread until the destructor sets stopping, then answers 503.
    if (reply.never) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return stopping; });
      res.status = 503;
      return;
    }
    // A delay cut short by a stop also ends in 503.
    if (reply.delay.count() > 0 && !pause(reply.delay)) {
      res.status = 503;
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);

    // Shared because the providers below run after handle returns, possibly many times.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    if (reply.trickle.count() > 0) {
      auto interval = reply.trickle;
      // The full length is declared up front, and each call writes one byte at `offset` after one
      // interval. A stop makes the provider return false.
      res.set_content_provider(body->size(), "text/xml",
                               [this, body, interval](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (!pause(interval)) return false;
                                 sink.write(body->data() + offset, 1);
                                 return true;
                               });
    } else if (reply.endless) {
      // No length is declared. Each call writes the whole body again, until stopping is set.
      res.set_chunked_content_provider("text/xml", [this, body](std::size_t, httplib::DataSink& sink) {
        {
          std::lock_guard lock(mutex);
          if (stopping) return false;
        }
        return sink.write(body->data(), body->size());
      });
    } else if (reply.cutOff) {
      // Promises the full length but writes only the first half on the first call and refuses the
      // next, so a 10-byte body ends after 5 bytes.
      res.set_content_provider(body->size(), "text/xml",
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 sink.write(body->data(), body->size() / 2);
                                 return true;
                               });
    } else {
      res.set_content(*body, "text/xml; charset=utf-8");
    }
  }
};

// The order is fixed: create and configure the server, route every GET to handle, bind, start the
// loop thread, then wait until the loop runs.
FakeService::FakeService(FakeServiceOptions options) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.dialect = options.dialect;
  if (options.tls) {
    s.server = std::make_unique<httplib::SSLServer>(options.tls->certFile.c_str(), options.tls->keyFile.c_str());
    s.scheme = "https";
  } else {
    s.server = std::make_unique<httplib::Server>();
    s.scheme = "http";
  }
  if (!s.server->is_valid()) throw std::runtime_error("fake service: cannot set up the server");
  // Keep connections open across many requests, as a real service does; a short idle
  // timeout keeps shutdown quick when a client leaves its connection open. Without
  // TCP_NODELAY, headers and body written apart wait for a delayed ACK (40 ms a request).
  s.server->set_keep_alive_max_count(100000);
  // A 1 s idle timeout lets a connection left open by a client close quickly on shutdown.
  s.server->set_keep_alive_timeout(1);
  s.server->set_tcp_nodelay(true);
  // The handler holds a reference to the State, which state_ keeps alive until the destructor has
  // joined the thread.
  s.server->Get(".*", [&s](const httplib::Request& req, httplib::Response& res) { s.handle(req, res); });

  if (options.port == 0) {
    // Port 0 lets the system choose, and the chosen port is returned. With a fixed port, s.port is
    // set only when the bind succeeds, so a failure leaves it 0 and throws below.
    s.port = s.server->bind_to_any_port("127.0.0.1");
  } else if (s.server->bind_to_port("127.0.0.1", options.port)) {
    s.port = options.port;
  }
  if (s.port <= 0) throw std::runtime_error("fake service: cannot listen on 127.0.0.1");
  s.thread = std::thread([&s] {
    s.server->listen_after_bind();
    s.listenEnded = true;
  });
  // stop() only acts on a running server: wait until the loop has started.
  while (!s.server->is_running()) {
    // A loop that returned without running would otherwise keep this wait spinning forever.
    if (s.listenEnded) {
      s.thread.join();
      throw std::runtime_error("fake service: the server loop did not start");
    }
    std::this_thread::yield();
  }
}

FakeService::~FakeService() {
  {
    std::lock_guard lock(state_->mutex);
    // Setting stopping and notifying come first, so handlers held by never, pause, trickle or
    // endless return before the server is stopped and its thread joined.
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->server->stop();
  state_->thread.join();
}

int FakeService::port() const { return state_->port; }

std::string FakeService::baseUrl() const {
  const std::string root = state_->scheme + "://127.0.0.1:" + std::to_string(state_->port);
  switch (state_->dialect) {
    case Dialect::hamqth:
      return root + "/xml.php";
    case Dialect::callook:
      return root;
    case Dialect::dataService:
      break;
  }
  return root + "/xml/current/";
}

void FakeService::addAccount(std::string user, std::string password) {
  std::lock_guard lock(state_->mutex);
  state_->accounts[std::move(user)] = std::move(password);
}

void FakeService::addRecord(std::string callsign, Pairs fields) {
  std::lock_guard lock(state_->mutex);
  state_->records[std::move(callsign)] = std::move(fields);
}

void FakeService::expireSessions() {
  std::lock_guard lock(state_->mutex);
  // Only keys issued so far are marked; keys issued later start out valid.
  for (auto& [key, expired] : state_->keys) expired = true;
}

void FakeService::enqueue(Reply reply) {
  std::lock_guard lock(state_->mutex);
  state_->script.push_back(std::move(reply));
}

std::vector<SeenRequest> FakeService::requests() const {
  std::lock_guard lock(state_->mutex);
  // Returns a copy, so the caller can read it without holding the lock.
  return state_->seen;
}

std::size_t FakeService::requestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen.size();
}

bool FakeService::waitForRequests(std::size_t n, std::chrono::milliseconds within) const {
  std::unique_lock lock(state_->mutex);
  // Returns false when fewer than n requests were recorded within the timeout. handle notifies
  // after each recorded request.
  return state_->changed.wait_for(lock, within, [&] { return state_->seen.size() >= n; });
}

}  // namespace vok::test
