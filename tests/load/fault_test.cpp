// The real vok-daemon while its data service misbehaves, after kill -9, and beside clients
// that send nothing or read nothing.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/service_host.h"
#include "load/load_client.h"
#include "load/load_environment.h"
#include "posix/unique_fd.h"
#include "socket/test_client.h"

namespace vok::test {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Builds one JSON request line. refresh defaults to true, and the tests expect a refresh lookup to
// be answered live by the data service rather than from the cache, so each lookup reaches wherever
// the fault was placed.
std::string lookupLine(const std::string& call, double timeout, bool refresh = true) {
  return json{{"call", call}, {"refresh", refresh}, {"timeout", timeout}}.dump();
}

// The reply of one ask and the time from just before the send to just after the read.
struct Timed {
  json reply;  // null when none came
  double seconds = 0;
};

// The transport's own description of its timeout, or the fixed text of the overall deadline.
bool isTimeoutMessage(const std::string& message) {
  // Accepts the exact text "timeout", or any message that contains "timed out".
  return message == "timeout" || message.find("timed out") != std::string::npos;
}

// Returns a null reply with 0 seconds when the send fails. A read that times out or finds the
// connection closed also leaves the reply null. Text that is not valid JSON parses to a discarded
// value instead of throwing, so callers test is_object before using the reply.
Timed ask(TestClient& client, const std::string& line, std::chrono::milliseconds within = 30s) {
  const auto start = Clock::now();
  if (!client.send(line + "\n")) return {};
  const Received received = client.readLine(within);
  Timed timed;
  timed.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (received.isLine()) timed.reply = json::parse(received.text, nullptr, false);
  return timed;
}

// Live means ok is true, cached is present and false (a missing cached counts as true here), the
// source is liveSourceName, and the call is echoed. Any other reply is rejected.
bool isLive(const json& reply, const std::string& call) {
  return reply.is_object() && reply.value("ok", false) && reply.value("cached", true) == false &&
         reply.value("source", "") == liveSourceName && reply.value("call", "") == call;
}

// A service that takes connections and never answers: a listening socket nobody accepts on.
class SilentService {
 public:
  // Bound to loopback on the given port and listening with a backlog of 64, but accept is never
  // called. Connections complete in the kernel queue and no byte is ever read or written, so a
  // client can only give up at its own timeout.
  explicit SilentService(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The fake service's sockets, some still closing, use SO_REUSEPORT.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // listen runs only when bind succeeded. Either failure leaves listening_ false, which callers
    // assert on.
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 64) == 0;
  }
  // Closing the listener frees the port, so the restore step's startService can bind it again.
  ~SilentService() { ::close(fd_); }
  bool listening() const { return listening_; }
  // Until a client's connection waits to be accepted: a fetch has begun.
  bool waitForConnection(std::chrono::milliseconds within) const {
    // On a listening socket, POLLIN means a connection waits in the accept queue. Since nothing
    // accepts, it stays ready once the first fetch connects. A timeout (0) and an error (-1) both
    // give false.
    pollfd pending{fd_, POLLIN, 0};
    return ::poll(&pending, 1, static_cast<int>(within.count())) == 1;
  }

 private:
  int fd_;
  bool listening_ = false;
};

// Fields of a scripted record answer, so a delayed or cut reply still carries a well-formed record
// for the call.
Pairs recordOf(const std::string& call) { return {{"call", call}, {"name", "Scripted"}}; }

// A marker rather than literal text: a FaultCase whose message equals it is checked with
// isTimeoutMessage.
constexpr const char* kTimedOut = "(timed out)";

struct FaultCase {
  const char* name;
  // Runs before the lookups to put the fault in place. restore, when set, runs after them and
  // before the lookup that must succeed again.
  std::function<void(LoadEnvironment&)> arrange;
  int lookups;  // how many lookups in a row meet the fault
  // The error code every faulty lookup of the case must carry.
  const char* error;
  const char* message;  // nullptr: the transport's own text, not checked
  std::function<void(LoadEnvironment&)> restore;
};

// Cache hits on a few connections the whole time, none of which needs the service.
class BackgroundClients {
 public:
  // Each thread runs rounds of 300 requests on its own connection until stop_ is set. The seed is
  // 7000 + c*1000 + round, so client 2 in round 3 uses seed 9003. withService is false, so no
  // request needs the data service and faults cannot reach these clients.
  BackgroundClients(const std::string& socketPath, int clients) {
    for (int c = 0; c < clients; ++c) {
      threads_.emplace_back([this, socketPath, c] {
        for (unsigned round = 0; !stop_; ++round) {
          const auto requests = makeRequests(7000 + static_cast<unsigned>(c) * 1000 + round, 300, false);
          // Bursts of 50 lines with at most 2 unanswered at a time. Each round has its own 90 s
          // deadline.
          ClientReport report = runClient(socketPath, requests, 50, 2, Clock::now() + 90s);
          std::lock_guard lock(lock_);
          reports_.push_back(std::move(report));
        }
      });
    }
  }
  // Stops after the current rounds; every report.
  std::vector<ClientReport> finish() {
    // stop_ is only checked between rounds, so the joins wait for each thread's current round to
    // finish.
    stop_ = true;
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    return reports_;
  }
  // Joins the threads even when an ASSERT ends the test early. After an explicit finish, threads_
  // is empty and nothing is joined twice.
  ~BackgroundClients() { finish(); }

 private:
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<ClientReport> reports_;
  std::vector<std::thread> threads_;
};

TEST(Faults, EveryFaultOfTheServiceAnswersInTimeAndTheNextLookupSucceeds) {
  LoadEnvironment env;
  const auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  ASSERT_TRUE(env.warmCache());
  TestClient client(env.socketPath());
  ASSERT_TRUE(client.connected());

  // Optional because only the "stops answering" case creates it, and its restore resets it. The
  // lambdas capture it by reference.
  std::optional<SilentService> silent;
  const std::vector<FaultCase> cases = {
      {"answers after its timeout", [](auto& e) { Reply r{200, recordAnswer(recordOf("LD1X"), "k")}; r.delay = 4s; e.fake->enqueue(r); },
       1, "network_error", kTimedOut, nullptr},
      {"trickles its answer", [](auto& e) { Reply r{200, recordAnswer(recordOf("LD2X"), "k")}; r.trickle = 50ms; e.fake->enqueue(r); },
       1, "network_error", kTimedOut, nullptr},
      {"never answers", [](auto& e) { Reply r; r.never = true; e.fake->enqueue(r); },
       1, "network_error", kTimedOut, nullptr},
      {"answers garbage", [](auto& e) { e.fake->enqueue(Reply{200, std::string("\x01\xff<VOKDatabase><<garbage&;")}); },
       1, "not_found", "No VOK record for ", nullptr},
      {"answers HTTP 500 with garbage", [](auto& e) { e.fake->enqueue(Reply{500, "\xfe\xff oops"}); },
       1, "network_error", "HTTP 500", nullptr},
      {"rate-limits", [](auto& e) { e.fake->enqueue(Reply{429, "slow down"}); },
       1, "rate_limited", "HTTP 429", nullptr},
      {"closes the connection mid-answer", [](auto& e) { Reply r{200, recordAnswer(recordOf("LD7X"), "k")}; r.cutOff = true; e.fake->enqueue(r); },
       1, "network_error", nullptr, nullptr},
      {"is down", [](auto& e) { e.stopService(); },
       2, "network_error", nullptr, [](auto& e) { e.startService(); }},
      {"stops answering", [&silent](auto& e) { e.stopService(); silent.emplace(e.port()); },
       3, "network_error", kTimedOut, [&silent](auto& e) { silent.reset(); e.startService(); }},
      {"answers the login with garbage",
       [](auto& e) {
         e.stopService();
         e.startService();  // knows no session: the daemon logs in again
         // The queued replies are served in order. The lookup meets the rejected session, and the
         // login that follows gets the HTML page, which should end in auth_failed.
         e.fake->enqueue(Reply{200, errorAnswer("Invalid session key")});
         e.fake->enqueue(Reply{200, "<html>maintenance</html>"});
       },
       1, "auth_failed", "login failed", nullptr},
  };

  // Started after the cache is warm and before the first fault, so the cache hits run on four
  // connections while every fault is active.
  BackgroundClients background(env.socketPath(), 4);
  // n also counts the check lookup after each fault. Every lookup therefore uses a different
  // fetchedCall, and none can be answered from a cache entry that an earlier lookup filled.
  int n = 0;  // lookups so far, each of its own call
  int faulty = 0;
  for (const auto& fault : cases) {
    SCOPED_TRACE(std::string("the service ") + fault.name);
    fault.arrange(env);
    // silent is only engaged by the "stops answering" case. A failed bind would otherwise be
    // reported as a wrong reply.
    if (silent) {
      ASSERT_TRUE(silent->listening());
    }
    // faulty counts only the lookups that met a fault, for the summary line.
    for (int i = 0; i < fault.lookups; ++i, ++n, ++faulty) {
      // Alternates between 1 s for even n and 2 s for odd n, so both timeouts meet every kind of
      // fault.
      const double timeout = 1 + n % 2;
      const std::string call = fetchedCall(n);
      const Timed answer = ask(client, lookupLine(call, timeout));
      ASSERT_TRUE(answer.reply.is_object()) << "no reply";
      EXPECT_EQ(answer.reply.value("ok", true), false) << answer.reply;
      EXPECT_EQ(answer.reply.value("error", ""), fault.error) << answer.reply;
      if (fault.message != nullptr) {
        const std::string message = fault.message;
        if (message == kTimedOut) {
          EXPECT_TRUE(isTimeoutMessage(answer.reply.value("message", ""))) << answer.reply;
        } else {
          // An expected message ending in a space gets the call appended. "No VOK record for "
          // becomes "No VOK record for " followed by the call.
          EXPECT_EQ(answer.reply.value("message", ""), message.ends_with(' ') ? message + call : message) << answer.reply;
        }
      } else {
        // With no fixed text, only a non-empty message is required.
        EXPECT_FALSE(answer.reply.value("message", "").empty()) << answer.reply;
      }
      // Allows 5 s beyond the lookup's own timeout: a 2 s lookup must answer within 7 s, even when
      // the service never answers.
      EXPECT_LE(answer.seconds, timeout + 5) << answer.reply;
    }
    // Restore first, then a fresh call with a 10 s timeout must be answered live. This shows the
    // fault left nothing behind in the daemon.
    if (fault.restore) fault.restore(env);
    const std::string call = fetchedCall(n++);
    const Timed after = ask(client, lookupLine(call, 10));
    EXPECT_TRUE(isLive(after.reply, call)) << "after the fault: " << after.reply;
  }

  std::size_t replies = 0;
  // Each background round must get every reply it was due, none wrong or extra, and a close after
  // QuIt.
  for (const auto& report : background.finish()) {
    replies += report.replies;
    EXPECT_EQ(report.replies, report.expected);
    EXPECT_EQ(report.wrong + report.extra, 0u);
    EXPECT_TRUE(report.quitClosed);
    for (const auto& p : report.problems) ADD_FAILURE() << "background client: " << p;
  }
  // Requires at least one background reply, so the clients really ran during the faults.
  EXPECT_GT(replies, 0u);
  std::printf("faults: %zu kinds, %d lookups that met them; %zu cache hits answered on 4 connections meanwhile\n",
              cases.size(), faulty, replies);

  // A clean stop must exit with status 0. On failure, the first 4000 characters of the daemon
  // output are shown.
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->waitForExit(30s), 0) << daemon->output().substr(0, 4000);
}

// Refresh lookups of distinct calls on a few connections; every live answer is recorded.
class CacheWriters {
 public:
  // Writer w takes calls w, w+writers, w+2*writers and so on, in bursts of 50. With 4 writers,
  // writer 1 sends 1, 5, …, 197 in one write, and its next burst starts at 201. The writers never
  // share a call.
  CacheWriters(const std::string& socketPath, int writers, int calls) {
    for (int w = 0; w < writers; ++w) {
      threads_.emplace_back([=, this] {
        TestClient client(socketPath);
        // Stops when the calls run out or the connection is lost.
        for (int first = w; first < calls && client.connected(); first += writers * 50) {
          std::vector<std::string> burst;
          std::string lines;
          for (int n = first; n < calls && n < first + writers * 50; n += writers) {
            burst.push_back(extraCall(n));
            lines += lookupLine(extraCall(n), 10) + "\n";
          }
          // The whole burst goes out in one send, and its replies are then read in the order sent.
          // A failed send ends the thread.
          if (!client.send(lines)) return;
          for (const auto& call : burst) {
            const Received received = client.readLine();
            if (!received.isLine()) return;  // killed
            const json reply = json::parse(received.text, nullptr, false);
            std::lock_guard lock(lock_);
            // Live answers are kept by call. Any other reply goes into unexpected_.
            if (isLive(reply, call)) {
              stored_[call] = reply;
            } else {
              unexpected_.push_back(received.text);
            }
            // Notifies after every reply so waitForStored rechecks the count.
            answered_.notify_all();
          }
        }
      });
    }
  }
  ~CacheWriters() {
    for (auto& thread : threads_) thread.join();
  }
  // True as soon as at least n live answers are stored. False when within passes first.
  bool waitForStored(std::size_t n, std::chrono::milliseconds within) {
    std::unique_lock lock(lock_);
    return answered_.wait_for(lock, within, [&] { return stored_.size() >= n; });
  }
  // Once the writers have ended.
  std::map<std::string, json> stored() {
    // Waits for every writer to end. After the kill, each writer ends when its read finds the
    // connection closed.
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    return stored_;
  }
  std::vector<std::string> unexpected() const { return unexpected_; }

 private:
  std::mutex lock_;
  std::condition_variable answered_;
  std::map<std::string, json> stored_;
  std::vector<std::string> unexpected_;
  std::vector<std::thread> threads_;
};

// 4000 records are far more than the writers get through before the kill, so the kill lands while
// writes are still going on.
TEST(Faults, KillDuringCacheWritesKeepsEveryAnswerStoredAndTheStaleSocketIsReplaced) {
  constexpr int kCalls = 4000;
  LoadEnvironment env;
  env.addRecords(*env.fake, kCalls);
  auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);

  std::map<std::string, json> stored;
  std::size_t fetchedBeforeKill = 0;
  {
    CacheWriters writers(env.socketPath(), 4, kCalls);
    // The kill waits for 300 stored answers, so there is real data to find after the restart.
    ASSERT_TRUE(writers.waitForStored(300, 60s)) << daemon->output().substr(0, 4000);
    daemon->signal(SIGKILL);
    // waitForExit gives no status for a process ended by a signal, so nullopt is the expected
    // result.
    EXPECT_EQ(daemon->waitForExit(30s), std::nullopt);
    EXPECT_TRUE(daemon->killedBySignal(SIGKILL));
    // Read after the kill, so it counts every request that reached the service before the daemon
    // died.
    fetchedBeforeKill = env.fake->requestCount();
    stored = writers.stored();
    EXPECT_EQ(writers.unexpected(), std::vector<std::string>{});
  }
  // If all 4000 were stored, the kill came after the last write and the test shows nothing.
  ASSERT_LT(stored.size(), static_cast<std::size_t>(kCalls)) << "the kill came after the last write";

  struct stat status {};
  // lstat checks the socket file itself. A SIGKILL gives the daemon no chance to remove it.
  ASSERT_EQ(::lstat(env.socketPath().c_str(), &status), 0) << "kill -9 leaves the socket file";
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  // Whatever is not in the cache now fails: the data service is gone.
  env.stopService();

  // The new daemon must start although the old socket file is still in its place.
  daemon = env.startDaemon();
  ASSERT_TRUE(daemon) << "the stale socket was not replaced";
  std::ifstream discovery(env.config.path("vok-daemon.json"));
  // The discovery file must name the new process.
  EXPECT_EQ(json::parse(discovery, nullptr, false).value("pid", 0), daemon->pid());

  TestClient client(env.socketPath());
  std::size_t served = 0;
  for (const auto& [call, live] : stored) {
    // Sent without refresh, so the cache must answer. The service is stopped, so a live fetch
    // would fail.
    const Timed answer = ask(client, json{{"call", call}, {"timeout", 1}}.dump());
    const json& cached = answer.reply;
    // The answer must come from the cache with the same fetchedAt and fields as the live answer
    // from before the kill, so no stored entry was lost or rewritten.
    const bool same = cached.is_object() && cached.value("ok", false) && cached.value("cached", false) &&
                      cached.value("source", "") == "cache" && cached["fetchedAt"] == live["fetchedAt"] &&
                      cached["fields"] == live["fields"];
    served += same ? 1 : 0;
    EXPECT_TRUE(same) << "answered as stored before the kill: " << live << "\nafter the restart: " << cached;
  }
  std::printf("kill -9: %zu requests reached the data service, %zu answers stored before the kill, "
              "%zu of them served from the cache after the restart\n",
              fetchedBeforeKill, stored.size(), served);

  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->waitForExit(30s), 0) << daemon->output().substr(0, 4000);
}

// A connection whose replies nobody reads: requests written until the daemon stops taking them.
int stuckConnection(const std::string& path, std::size_t& linesWritten) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string lines;
  // 1000 lines of 7 bytes each, so the bytes sent divided by 7 counts lines. 7000 bytes are 1000
  // lines.
  for (int i = 0; i < 1000; ++i) lines += "N0CALL\n";
  // The daemon reads until its replies fill the socket; then our writes back up.
  const auto deadline = Clock::now() + 60s;
  while (Clock::now() < deadline) {
    const ssize_t sent = ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      linesWritten += static_cast<std::size_t>(sent) / 7;
      continue;
    }
    // EAGAIN means the daemon has stopped reading. The open descriptor is returned, and the caller
    // closes it.
    if (sent < 0 && errno == EAGAIN) return fd;
    if (sent < 0 && errno == EINTR) continue;
    // Any other failure, or a send of 0 bytes, closes the socket and returns -1. Running past the
    // deadline does the same.
    break;
  }
  ::close(fd);
  return -1;
}

TEST(Faults, ClientsThatSendNothingOrReadNothingHoldNobodyUp) {
  LoadEnvironment env;
  const auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  ASSERT_TRUE(env.warmCache());
  // silent never sends anything. unfinished sends a line with no newline. Neither must delay other
  // clients.
  TestClient silent(env.socketPath());
  TestClient unfinished(env.socketPath());
  ASSERT_TRUE(silent.connected() && unfinished.connected());
  ASSERT_TRUE(unfinished.send("N0CA"));

  std::size_t written = 0;
  const int stuck = stuckConnection(env.socketPath(), written);
  ASSERT_GE(stuck, 0) << "the daemon never stopped taking requests";

  // Far less than the 120 s a blocked reply may wait.
  const auto within = 20s;
  const auto requests = makeRequests(42, 400);
  // A separate client must get all its replies within 20 s while the three connections above stay
  // open.
  const ClientReport report = runClient(env.socketPath(), requests, 50, 2, Clock::now() + within);
  EXPECT_EQ(report.replies, report.expected);
  EXPECT_TRUE(report.quitClosed);
  for (const auto& p : report.problems) ADD_FAILURE() << p;
  std::printf("stuck reader: %zu requests written and left unread; %zu replies to another client meanwhile\n",
              written, report.replies);

  // Stopping does not wait for the reader either.
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->waitForExit(30s), 0) << daemon->output().substr(0, 4000);
  ::close(stuck);
}

// A stop does not wait for the data service: the running fetch is cut short and the
// lookups queued behind it end with it, far sooner than their 30 s timeouts.
TEST(Faults, StopIsBoundedWhateverTheQueueHolds) {
  LoadEnvironment env;
  const auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  // The port of the stopped service is taken by a listener that never answers, so a fetch connects
  // and then hangs.
  env.stopService();
  SilentService silent(env.port());
  ASSERT_TRUE(silent.listening());

  std::vector<std::unique_ptr<TestClient>> clients;
  // Four lookups of different calls, each allowed 30 s.
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<TestClient>(env.socketPath()));
    ASSERT_TRUE(clients.back()->send(lookupLine(fetchedCall(i), 30) + "\n"));
  }
  // Waits until the first fetch has connected to the service before stopping the daemon.
  ASSERT_TRUE(silent.waitForConnection(20s)) << "no lookup reached the service";

  const auto stopping = Clock::now();
  daemon->signal(SIGTERM);
  // The daemon must exit with status 0 within 15 s, well short of the 30 s lookup timeouts.
  EXPECT_EQ(daemon->waitForExit(15s), 0) << daemon->output().substr(0, 4000);
  std::printf("stopped %.2f s after SIGTERM with four 30 s lookups running or queued\n",
              std::chrono::duration<double>(Clock::now() - stopping).count());
  for (auto& client : clients) {
    // A failure reply, or the connection closed: never a wait for the lookup's timeout.
    const Received received = client->readLine(5s);
    // Each client must see a line or a closed connection within 5 s, never a read timeout.
    EXPECT_NE(received.kind, Received::Kind::timedOut);
    if (received.isLine()) {
      // Matches the compact JSON text, so any failure reply passes.
      EXPECT_NE(received.text.find(R"("ok":false)"), std::string::npos) << received.text;
    }
  }
  // A clean stop removes both the socket file and the discovery file.
  EXPECT_FALSE(std::filesystem::exists(env.socketPath()));
  EXPECT_FALSE(std::filesystem::exists(env.config.path("vok-daemon.json")));
}

// A connection whose connect waits for room in the backlog until `within`, like one sent
// while the daemon is not accepting.
UniqueFd connectWithin(const std::string& path, std::chrono::seconds within) {
  // SO_SNDTIMEO also bounds a blocking connect on a Unix socket, so the wait for room in a full
  // backlog ends after within seconds. On failure, an empty UniqueFd is returned and errno is left
  // for the caller to report.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const timeval timeout{static_cast<time_t>(within.count()), 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

std::size_t openDescriptors(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  // Counts the entries of /proc/<pid>/fd. The directory iterator skips "." and "..", and it throws
  // when the directory cannot be read.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(Faults, AcceptingGoesOnOnceDescriptorsAreFreeAgain) {
  LoadEnvironment env;
  const auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  ASSERT_TRUE(env.warmCache());  // the last lookup needs no descriptor for the service

  // Room for a few connections more than it holds now, as under a low ulimit -n.
  rlimit limit{};
  // Reads the current limits and then lowers only the soft limit. With 12 descriptors open, the
  // new soft limit is 16.
  ASSERT_EQ(::prlimit(daemon->pid(), RLIMIT_NOFILE, nullptr, &limit), 0) << std::strerror(errno);
  limit.rlim_cur = openDescriptors(daemon->pid()) + 4;
  ASSERT_EQ(::prlimit(daemon->pid(), RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);

  std::vector<UniqueFd> excess;
  // 25 nonblocking connects. Those that succeed are accepted or waiting in the backlog, and they
  // are kept open so the daemon runs out of descriptors.
  for (int i = 0; i < 25; ++i) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, env.socketPath().c_str(), sizeof address.sun_path - 1);
    // Once the backlog is full too, a connection is refused at once (EAGAIN).
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      excess.push_back(std::move(fd));
    }
  }
  // More than the 4 spare descriptors must connect, so accept really failed.
  EXPECT_GE(excess.size(), 5u);
  ASSERT_TRUE(daemon->waitForOutput("accept(): Too many open files", 30s)) << daemon->output();
  // Closing them all frees descriptors in the daemon once it sees the connections close.
  excess.clear();

  const UniqueFd client = connectWithin(env.socketPath(), 20s);
  ASSERT_TRUE(client) << "the daemon stopped accepting: " << std::strerror(errno);
  const std::string request = "N0CALL\n";
  ASSERT_EQ(::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  pollfd readable{client.get(), POLLIN, 0};
  // The reply must come within 20 s, so accepting really resumed.
  ASSERT_EQ(::poll(&readable, 1, 20'000), 1) << "no answer";
  // The buffer is zero-filled and at most 511 bytes are read, so the reply stays a terminated
  // string.
  char reply[512] = {};
  EXPECT_GT(::recv(client.get(), reply, sizeof reply - 1, 0), 0);
  EXPECT_NE(std::string(reply).find(R"("ok":true)"), std::string::npos) << reply;

  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->waitForExit(30s), 0) << daemon->output().substr(0, 4000);
}

}  // namespace
}  // namespace vok::test
