#pragma once
// One worker thread running submitted work in FIFO order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace vok {

class SerialQueue {
 public:
  SerialQueue();
  // Runs what was submitted before, then joins the worker.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Does not wait. An exception thrown by work is reported on stderr and dropped.
  void async(std::function<void()> work);

  // Runs fn on the worker and returns its result; what fn throws is rethrown here.
  // Calling it from the worker itself would deadlock: that aborts with a message.
  template <class Fn>
  auto sync(Fn&& fn) -> std::invoke_result_t<Fn&>;

  bool isCurrent() const { return std::this_thread::get_id() == workerId_; }

 private:
  void run();
  [[noreturn]] static void syncFromWorker();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::thread::id workerId_;
  std::thread worker_;
};

template <class Fn>
auto SerialQueue::sync(Fn&& fn) -> std::invoke_result_t<Fn&> {
  using R = std::invoke_result_t<Fn&>;
  if (isCurrent()) syncFromWorker();
  // std::function needs a copyable target; the task itself is move-only.
  auto task = std::make_shared<std::packaged_task<R()>>([&fn]() -> R { return fn(); });
  auto result = task->get_future();
  async([task] { (*task)(); });
  return result.get();
}

}  // namespace vok
