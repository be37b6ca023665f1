// Cache-hit lookups over the lookup socket beside a minimal echo server on the same kind
// of socket: one connection ping-pong (median and p99 round trip) and 16 connections at
// once (lookups per second). The ratios to the echo baseline are printed at the end.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "cache/cache.h"
#include "lookup/lookup_service.h"
#include "settings/config_dir.h"
#include "settings/settings.h"
#include "socket/socket_server.h"
#include "support/fake_service.h"
#include "support/sample_record.h"
#include "support/temp_config.h"

namespace {

using Clock = std::chrono::steady_clock;

// strncpy into a zeroed struct with one byte held back always leaves sun_path NUL-terminated; a
// longer path is cut short.
sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// The floor: accept thread, a thread per connection, every line sent straight back.
class EchoServer {
 public:
  explicit EchoServer(std::string path) : path_(std::move(path)) {
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path_);
    ::unlink(path_.c_str());
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0) {
      throw std::runtime_error("echo server cannot listen");
    }
    // Accepts until accept fails, which the destructor causes by shutting the listening socket
    // down.
    acceptThread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        std::lock_guard lock(lock_);
        connections_.push_back(fd);
        // Each connection gets its own thread running echo; its descriptor is recorded so the
        // destructor can shut it down and close it.
        workers_.emplace_back([fd] { echo(fd); });
      }
    });
  }
  // Order matters: shutting the listener down ends the accept loop before it is joined, and
  // shutting each connection down makes its worker's recv return so the join cannot hang.
  // Descriptors are closed only after every worker has exited, so none is closed under a running
  // recv.
  ~EchoServer() {
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    ::close(listenFd_);
    for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    for (auto& worker : workers_) worker.join();
    for (const int fd : connections_) ::close(fd);
    ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  // Buffers bytes and sends back each complete line with its newline, keeping any partial line:
  // receiving "N0CALL\nN0" sends "N0CALL\n" and keeps "N0". It returns on end of stream, a receive
  // error, or a failed send.
  static void echo(int fd) {
    std::string pending;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      pending.append(chunk, static_cast<std::size_t>(n));
      std::size_t feed;
      while ((feed = pending.find('\n')) != std::string::npos) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        if (::send(fd, pending.data(), feed + 1, MSG_NOSIGNAL) <= 0) return;
        pending.erase(0, feed + 1);
      }
    }
  }

  std::string path_;
  int listenFd_;
  std::thread acceptThread_;
  std::mutex lock_;
  std::vector<int> connections_;
  std::list<std::thread> workers_;
};

// The lookup socket as vok-daemon runs it, with one record in the cache.
class LookupServer {
 public:
  // Members are built in declaration order: the temporary config directory, the fake service, the
  // lookup service, then the socket server. They are torn down in reverse, so the socket stops
  // before the service it uses goes away.
  LookupServer() {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    fake_.addAccount("demo", "demo");
    fake_.addRecord("N0CALL", vok::test::sampleRecord());
    setenv("VOK_SERVICE_URL", fake_.baseUrl().c_str(), 1);
    vok::ensureConfigDirectory();
    // Written before the settings are loaded on the service's construction below.
    std::ofstream(config_.path("config.json"))
        << R"({"username":"demo","password":"demo","hotkeyKeyCode":0,"hotkeyModifiers":0,)"
        << R"("qthLat":51.5,"qthLon":-0.12})";
    service_ = std::make_unique<vok::LookupService>(vok::loadSettings(), vok::Cache::open());
    server_ = std::make_unique<vok::SocketServer>(config_.path("vok.sock"), *service_,
                                                  [](std::function<void()>) {});
    if (!server_->start()) throw std::runtime_error("lookup socket did not start");
  }
  const std::string& path() const { return server_->path(); }


 private:
  vok::test::TempConfig config_;
  vok::test::FakeService fake_;
  std::unique_ptr<vok::LookupService> service_;
  std::unique_ptr<vok::SocketServer> server_;
};

class Connection {
 public:
  explicit Connection(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    const sockaddr_un address = addressOf(path);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to " + path);
    }
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One request line out, one reply line back.
  bool roundTrip(std::string_view line) {
    // A short send counts as failure; nothing resends the rest.
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      return false;
    }
    for (;;) {
      // A reply may already be buffered from an earlier recv. Only the bytes up to and including
      // the first newline are dropped; anything after it stays for the next call.
      if (const auto feed = pending_.find('\n'); feed != std::string::npos) {
        pending_.erase(0, feed + 1);
        return true;
      }
      char chunk[8192];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

struct Servers {
  LookupServer lookup;
  // Declared after lookup, so lookup is constructed first and its path exists to derive this one.
  EchoServer echo{lookup.path() + ".echo"};
  Servers() {
    Connection warm(lookup.path());
    // The first lookup fetches N0CALL from the fake service and stores it in the cache.
    warm.roundTrip("N0CALL\n");  // fetched once; every lookup below is a cache hit
  }
};

Servers& servers() {
  static Servers instance;
  return instance;
}

const std::string& pathFor(int which) {
  return which == 0 ? servers().echo.path() : servers().lookup.path();
}

const char* nameOf(int which) { return which == 0 ? "echo" : "lookup"; }

std::mutex resultsLock;
// Written by the benchmarks and the reporter under resultsLock, and read by printRatios after all
// runs.
std::map<std::string, double> results;  // "<measure>/<server>" -> value

struct Spread {
  double median;
  double p99;
};

// Sorts in place, then takes index size/2 as the median and min(size-1, size*99/100) as p99: for
// 1000 samples, indices 500 and 990; for one sample, both are index 0.
Spread spreadOf(std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)]};
}

// One round trip to each server per iteration, alternating, so both baselines see the
// same machine: on a busy host the ratio stays meaningful where absolute times do not.
void BM_PingPong(benchmark::State& state) {
  // Connections are opened before the timed loop, so connect time is not counted.
  Connection echo(servers().echo.path());
  Connection lookup(servers().lookup.path());
  std::vector<double> echoMicros;
  std::vector<double> lookupMicros;
  // The elapsed time is recorded even when the round trip fails.
  const auto timed = [](Connection& connection, std::vector<double>& micros) {
    const auto start = Clock::now();
    const bool ok = connection.roundTrip("N0CALL\n");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    return ok;
  };
  for (auto _ : state) {
    if (!timed(echo, echoMicros) || !timed(lookup, lookupMicros)) {
      state.SkipWithError("round trip failed");
      return;
    }
  }
  const Spread e = spreadOf(echoMicros);
  const Spread l = spreadOf(lookupMicros);
  state.counters["echo_median_us"] = e.median;
  state.counters["echo_p99_us"] = e.p99;
  state.counters["lookup_median_us"] = l.median;
  state.counters["lookup_p99_us"] = l.p99;
  // The lock is needed because the reporter writes to the same map.
  std::lock_guard lock(resultsLock);
  results["median/echo"] = e.median;
  results["median/lookup"] = l.median;
  results["p99/echo"] = e.p99;
  results["p99/lookup"] = l.p99;
}
BENCHMARK(BM_PingPong)->Unit(benchmark::kMicrosecond);

// With Threads(16), each thread opens its own connection, so the server handles 16 at once. Arg 0
// runs against echo and Arg 1 against lookup, as separate runs.
void BM_Concurrent16(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  Connection connection(pathFor(which));
  for (auto _ : state) {
    if (!connection.roundTrip("N0CALL\n")) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  // kIsRate divides the iteration count by the elapsed time. The threads' counters are summed, so
  // the figure is total lookups per second.
  state.counters["lookups_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(nameOf(which));
}
// UseRealTime measures the rate over wall-clock time rather than the threads' CPU time.
BENCHMARK(BM_Concurrent16)->Arg(0)->Arg(1)->Threads(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Remembers the 16-connection rates for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Only the concurrent runs carry lookups_per_s, and their labels ("echo" or "lookup") complete
  // the key, such as "rate/lookup". Console output then proceeds as usual.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const auto rate = run.counters.find("lookups_per_s");
      if (rate != run.counters.end()) {
        std::lock_guard lock(resultsLock);
        results["rate/" + run.report_label] = rate->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// A ratio is 0.0 when either side was not run, for example under a filter, or when echo is zero. A
// median of 30 µs against 20 µs prints 1.50x.
void printRatios() {
  const auto ratio = [](const std::string& measure) {
    const auto lookup = results.find(measure + "/lookup");
    const auto echo = results.find(measure + "/echo");
    return lookup != results.end() && echo != results.end() && echo->second > 0
               ? lookup->second / echo->second
               : 0.0;
  };
  std::printf("cache-hit lookup vs echo: median round trip %.2fx, p99 %.2fx, "
              "16-connection throughput %.2fx (goals: median within 1.5x, throughput at least 0.5x)\n",
              ratio("median"), ratio("p99"), ratio("rate"));
}

}  // namespace

// The custom reporter must be the one used for the run so the rates reach results before
// printRatios reads them.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios();
  benchmark::Shutdown();
  return 0;
}
