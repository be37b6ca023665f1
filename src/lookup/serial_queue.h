#pragma once
// One worker thread running submitted work in FIFO order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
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

  void async(std::function<void()> work);

  // Runs fn on the worker and returns its result. Calling it from the worker
  // itself would deadlock: that aborts in debug builds.
  template <class Fn>
  auto sync(Fn&& fn) -> std::invoke_result_t<Fn&>;

  bool isCurrent() const { return std::this_thread::get_id() == workerId_; }

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::thread::id workerId_;
  std::thread worker_;
};

}  // namespace vok
