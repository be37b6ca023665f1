#include "lookup/serial_queue.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace vok {
namespace {

TEST(SerialQueue, RunsWorkInSubmissionOrderOnOneThread) {
  SerialQueue queue;
  std::vector<int> order;  // touched only on the worker
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 1000; ++i) {
    queue.async([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  }
  const auto seen = queue.sync([&] { return order; });
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
  const auto worker = queue.sync([&] {
    EXPECT_TRUE(queue.isCurrent());
    return std::this_thread::get_id();
  });
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_FALSE(queue.isCurrent());
  for (const auto& id : queue.sync([&] { return threads; })) EXPECT_EQ(id, worker);
}

TEST(SerialQueue, SyncHandsBackResultsAndExceptions) {
  SerialQueue queue;
  EXPECT_EQ(queue.sync([] { return std::string("answer"); }), "answer");
  int ran = 0;
  queue.sync([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("inside"); }), std::runtime_error);
  // The worker survives what work throws, from sync and from async alike.
  testing::internal::CaptureStderr();
  queue.async([] { throw std::runtime_error("dropped"); });
  EXPECT_EQ(queue.sync([] { return 2; }), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("dropped"), std::string::npos);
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

TEST(SerialQueueDeathTest, SyncFromItsOwnWorkerFailsLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SerialQueue queue;
        queue.sync([&] { return queue.sync([] { return 1; }); });
      },
      "own worker thread");
}

}  // namespace
}  // namespace vok
