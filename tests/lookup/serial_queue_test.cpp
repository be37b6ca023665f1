#include "lookup/serial_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vok {
namespace {

using namespace std::chrono_literals;

// A one-shot event to wait for with a deadline.
class Event {
 public:
  void set() {
    std::lock_guard lock(mutex_);  // notified under the lock: a waiter may destroy it on return
    set_ = true;
    changed_.notify_all();
  }
  bool waitFor(std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

TEST(SerialQueue, WorkRunsInOrderOnTheWorkerAndSyncOnAnIdleQueueOnTheCaller) {
  SerialQueue queue;
  std::vector<int> order;  // touched only by the queue's work
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 1000; ++i) {
    queue.async([&, i] {
      EXPECT_TRUE(queue.isCurrent());
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  }
  // Behind pending work it runs on the worker in its turn; the worker may also have drained
  // the queue first, and then the caller runs it.
  const auto seen = queue.sync([&] {
    EXPECT_TRUE(queue.isCurrent());
    EXPECT_EQ(order.size(), 1000u);  // everything submitted before has run
    return std::make_pair(order, std::this_thread::get_id());
  });
  EXPECT_FALSE(queue.isCurrent());
  ASSERT_EQ(seen.first.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen.first[i], i);
  const auto workers = queue.sync([&] { return threads; });
  EXPECT_NE(workers.front(), std::this_thread::get_id());
  for (const auto& id : workers) EXPECT_EQ(id, workers.front());
  EXPECT_TRUE(seen.second == workers.front() || seen.second == std::this_thread::get_id());
  // On an idle queue there is no hand-off: the caller runs it.
  EXPECT_EQ(queue.sync([] { return std::this_thread::get_id(); }), std::this_thread::get_id());

  SerialQueue other;
  other.sync([&] {
    EXPECT_TRUE(other.isCurrent());
    EXPECT_FALSE(queue.isCurrent());
  });
}

TEST(SerialQueue, SyncHandsBackResultsAndExceptions) {
  SerialQueue queue;
  EXPECT_EQ(queue.sync([] { return std::string("answer"); }), "answer");
  int ran = 0;
  queue.sync([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("inside"); }), std::runtime_error);
  EXPECT_FALSE(queue.isCurrent());
  // The queue survives what work throws, from sync and from async alike.
  testing::internal::CaptureStderr();
  queue.async([] { throw std::runtime_error("dropped"); });
  EXPECT_EQ(queue.sync([] { return 2; }), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("dropped"), std::string::npos);
}

TEST(SerialQueue, SyncWaitsForEarlierWorkAndLaterWorkWaitsForSync) {
  Event release;
  Event syncRan;
  Event laterRan;
  SerialQueue queue;  // after the events: its work, which sets them, ends first
  queue.async([&] { release.waitFor(60s); });

  // Nothing in the queue may let a sync caller past the running work.
  std::thread caller([&] { queue.sync([&] { syncRan.set(); }); });
  EXPECT_FALSE(syncRan.waitFor(100ms));
  release.set();
  EXPECT_TRUE(syncRan.waitFor(60s));
  caller.join();

  // Work submitted while a sync runs, from any thread, waits until it returns.
  queue.sync([&] {
    std::thread([&] { queue.async([&] { laterRan.set(); }); }).join();
    queue.async([&] { laterRan.set(); });
    EXPECT_FALSE(laterRan.waitFor(100ms));
  });
  EXPECT_TRUE(laterRan.waitFor(60s));
}

// Many threads, each submitting a mix of async and sync work (some of which throws): no two
// pieces ever overlap, and each thread's pieces run in the order it submitted them.
TEST(SerialQueue, MixedWorkFromManyThreadsRunsOneAtATimeInEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kPieces = 300;
  SerialQueue queue;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::vector<int>> ran(kThreads);  // written only by the queue's work
  const auto piece = [&](int thread, int i) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    ran[thread].push_back(i);
    std::this_thread::yield();  // widens the window for an overlap
    inside.fetch_sub(1);
  };
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      --waiting;
      while (waiting > 0) std::this_thread::yield();  // start together
      for (int i = 0; i < kPieces; ++i) {
        if ((i + t) % 3 != 0) {
          queue.async([&, t, i] { piece(t, i); });
        } else if (i % 2 == 0) {
          EXPECT_EQ(queue.sync([&] {
            piece(t, i);
            return i;
          }), i);
        } else {
          EXPECT_THROW(queue.sync([&] {
            piece(t, i);
            throw std::runtime_error("thrown");
          }), std::runtime_error);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  queue.sync([] {});
  EXPECT_FALSE(overlapped);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(ran[t].size(), static_cast<std::size_t>(kPieces)) << t;
    for (int i = 0; i < kPieces; ++i) ASSERT_EQ(ran[t][i], i) << t;
  }
}

TEST(SerialQueue, DestructionRunsEverythingSubmittedFirst) {
  std::atomic<int> done{0};
  std::promise<void> go;
  {
    SerialQueue queue;
    queue.async([&, started = go.get_future().share()] { started.wait(); });
    for (int i = 0; i < 100; ++i) {
      queue.async([&] {
        ++done;
        if (done == 50) queue.async([&] { done += 1000; });  // submitted while draining
      });
    }
    go.set_value();
  }
  EXPECT_EQ(done, 1100);
}

TEST(SerialQueueDeathTest, SyncFromItsOwnWorkFailsLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // From async work on the worker.
  EXPECT_DEATH(
      {
        SerialQueue queue;
        std::promise<void> never;
        queue.async([&] { queue.sync([] {}); });
        never.get_future().wait();
      },
      "own work");
  // From a sync running on the caller, also beneath a sync of another queue.
  EXPECT_DEATH(
      {
        SerialQueue queue;
        queue.sync([&] { return queue.sync([] { return 1; }); });
      },
      "own work");
  EXPECT_DEATH(
      {
        SerialQueue queue;
        SerialQueue other;
        queue.sync([&] { other.sync([&] { queue.sync([] {}); }); });
      },
      "own work");
}

}  // namespace
}  // namespace vok
