// 64 clients with pipelined bursts of mixed requests against a real vok-daemon: every
// reply arrives once, in order, and the daemon does not grow with the number of requests.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "load/load_client.h"
#include "load/load_environment.h"

namespace vok::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 64;
constexpr int kLinesPerClient = 2000;
constexpr int kWarmUpLinesPerClient = 400;
// Each client writes 50 lines per write and keeps at most 2 bursts unanswered, so up to 100
// requests are in flight per connection, 6400 across the 64 clients.
constexpr std::size_t kBurst = 50;
constexpr std::size_t kWindow = 2;
// Each over-long connection gets the tag "QLONG" plus 'A' + i, so the 8 of the run are QLONGA to
// QLONGH.
constexpr int kOverlongConnections = 8;
// Growth allowed between the RSS after the warm-up and after the run.
constexpr long kRssMarginKiB = 4096;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator keeps freed memory in quarantine and caches: the RSS would measure that.
// Leaks are LeakSanitizer's, at the daemon's exit.
constexpr bool kCompareRss = false;
#else
constexpr bool kCompareRss = true;
#endif

// Totals of the ClientReports of one runLoad; quitClosed counts clients, overlongClosed counts
// over-long connections whose check returned "".
struct RunFigures {
  std::size_t lines = 0;
  std::size_t expected = 0;
  std::size_t replies = 0;
  std::size_t wrong = 0;
  std::size_t extra = 0;
  std::size_t quitClosed = 0;
  std::size_t overlongClosed = 0;
  double seconds = 0;
  std::vector<std::string> problems;
};

// Every client on a thread of its own; over-long lines on throw-away connections meanwhile.
RunFigures runLoad(const std::string& socketPath, int linesPerClient, unsigned seedBase, int overlong,
                   std::chrono::seconds within) {
  std::vector<std::vector<Request>> plans;
  // Client c uses seed seedBase + c, so each client sends a different stream and each run repeats
  // exactly; with 64 clients, seeds 1000..1063 of the warm-up and 2000..2063 of the run do not
  // overlap.
  for (int c = 0; c < kClients; ++c) plans.push_back(makeRequests(seedBase + static_cast<unsigned>(c), linesPerClient));
  std::vector<ClientReport> reports(kClients);
  std::vector<std::string> overlongProblems(static_cast<std::size_t>(overlong));

  const auto start = Clock::now();
  const auto deadline = start + within;
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    // Each thread writes only its own reports[c], so no locking is needed; the reports are read
    // only after the joins below.
    threads.emplace_back([&, c] { reports[c] = runClient(socketPath, plans[c], kBurst, kWindow, deadline); });
  }
  // One more thread runs the over-long connections one after another while the clients are busy,
  // all against the same deadline.
  threads.emplace_back([&] {
    for (int i = 0; i < overlong; ++i) {
      overlongProblems[static_cast<std::size_t>(i)] =
          checkOverlongLine(socketPath, "QLONG" + std::string(1, static_cast<char>('A' + i)), deadline);
    }
  });
  for (auto& thread : threads) thread.join();

  RunFigures figures;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int c = 0; c < kClients; ++c) {
    const auto& r = reports[c];
    figures.lines += r.linesSent;
    figures.expected += r.expected;
    figures.replies += r.replies;
    figures.wrong += r.wrong;
    figures.extra += r.extra;
    figures.quitClosed += r.quitClosed ? 1 : 0;
    for (const auto& p : r.problems) {
      // Client problems stop at 20; over-long problems are added after them without that cap, at
      // most one per connection.
      if (figures.problems.size() < 20) figures.problems.push_back("client " + std::to_string(c) + ": " + p);
    }
  }
  for (int i = 0; i < overlong; ++i) {
    const auto& p = overlongProblems[static_cast<std::size_t>(i)];
    if (p.empty()) {
      ++figures.overlongClosed;
    } else {
      figures.problems.push_back("over-long line " + std::to_string(i) + ": " + p);
    }
  }
  return figures;
}

void expectClean(const RunFigures& f, std::size_t overlong, const char* what) {
  std::string problems;
  for (const auto& p : f.problems) problems += "\n  " + p;
  EXPECT_EQ(f.replies, f.expected) << what << problems;
  EXPECT_EQ(f.wrong, 0u) << what << problems;
  EXPECT_EQ(f.extra, 0u) << what << problems;
  // Every one of the 64 clients must have seen "quit" close its connection without a reply.
  EXPECT_EQ(f.quitClosed, static_cast<std::size_t>(kClients)) << what << problems;
  EXPECT_EQ(f.overlongClosed, overlong) << what << problems;
}

std::size_t summaryLines(const std::string& output) {
  std::size_t lines = 0;
  std::size_t start = 0;
  for (std::size_t feed; (feed = output.find('\n', start)) != std::string::npos; start = feed + 1) {
    if (output.compare(start, 12, "vok-daemon: ") != 0) ++lines;
  }
  return lines;
}

TEST(Load, PipelinedClientsGetEveryReplyOnceInOrderAndTheDaemonDoesNotGrow) {
  LoadEnvironment env;
  const auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);

  ASSERT_TRUE(env.warmCache());

  const RunFigures warm = runLoad(env.socketPath(), kWarmUpLinesPerClient, 1000, 1, 100s);
  expectClean(warm, 1, "warm-up");
  // The baseline is taken after the warm-up, so memory the daemon takes on first use is not
  // counted as growth during the run.
  const long rssWarm = daemon->rssKiB();
  const std::size_t fetchesWarm = env.fake->requestCount();

  const RunFigures run = runLoad(env.socketPath(), kLinesPerClient, 2000, kOverlongConnections, 100s);
  expectClean(run, kOverlongConnections, "run");
  const long rssAfter = daemon->rssKiB();
  // Subtracting the count after the warm-up leaves only the requests that reached the data service
  // during the run.
  const std::size_t fetches = env.fake->requestCount() - fetchesWarm;

  std::printf(
      "load: %d clients x %d lines (bursts of %zu, %zu in flight) + %d over-long-line connections\n"
      "load: lines sent %zu, replies due %zu, replies received %zu, wrong %zu, extra %zu\n"
      "load: %.2f s, %.0f lines/s; %zu requests reached the data service\n"
      "load: VmRSS after warm-up (%zu lines) %ld KiB, after the run %ld KiB (%+ld KiB)\n",
      kClients, kLinesPerClient, kBurst, kWindow, kOverlongConnections, run.lines, run.expected, run.replies,
      run.wrong, run.extra, run.seconds, static_cast<double>(run.lines) / run.seconds, fetches, warm.lines, rssWarm,
      rssAfter, rssAfter - rssWarm);
  // A reading of 0 or less means the RSS could not be read, and the comparison below would be
  // meaningless.
  ASSERT_GT(rssWarm, 0);
  if (kCompareRss) {
    EXPECT_LE(rssAfter, rssWarm + kRssMarginKiB) << "the daemon grew with the number of requests";
  } else {
    std::printf("load: RSS not compared in a sanitizer build (LeakSanitizer checks the daemon at its exit)\n");
  }

  // One summary line per answer: the two warm lookups and the first line of each over-long connection too.
  const std::size_t answers = 2 + warm.replies + 1 + run.replies + kOverlongConnections;
  // Waiting for at least the due count and then checking equality also catches extra summary
  // lines; with 8 over-long connections the due count is 2 + warm.replies + 1 + run.replies + 8,
  // where the lone 1 is the warm-up's single over-long connection.
  EXPECT_TRUE(daemon->waitForOutput([&](const std::string& out) { return summaryLines(out) >= answers; }, 30s));
  EXPECT_EQ(summaryLines(daemon->output()), answers);

  daemon->signal(SIGTERM);
  // Exit status 0 after SIGTERM; only the first 4000 characters of the output go into the failure
  // message.
  EXPECT_EQ(daemon->waitForExit(30s), 0) << daemon->output().substr(0, 4000);
}

}  // namespace
}  // namespace vok::test
