#pragma once
// Submitted work runs one piece at a time in FIFO order on one worker thread; sync work
// submitted while the queue is idle runs on the thread that asks for it, with no hand-off.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace vok {

class SerialQueue {
 public:
  SerialQueue();
  // Runs what was submitted before (async and sync alike), then joins the worker.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Does not wait. An exception thrown by work is reported on stderr and dropped.
  void async(std::function<void()> work);

  // Runs fn after everything submitted before and waits for it: on this thread when the queue
  // is idle, else on the worker, which then runs the waiting work back to back. Work
  // submitted meanwhile waits for it. What fn throws is rethrown here. Calling it from the
  // queue's own work would wait for itself: that aborts with a message.
  template <class Fn>
  auto sync(Fn&& fn) -> std::invoke_result_t<Fn&>;

  // True while this thread runs work of this queue, async or sync.
  bool isCurrent() const;

 private:
  // Type-erased sync work: it catches what it throws itself.
  struct Job {
    void (*run)(void*);
    void* context;
  };
  // A sync caller whose work waits in line for the worker.
  struct Waiter {
    explicit Waiter(Job j) : job(j) {}
    Job job;
    std::atomic<int> done{0};  // waited on without the queue's lock; an int, so it is a bare futex
  };
  struct Entry {
    std::function<void()> work;  // empty for a waiter
    // Shared: the worker notifies after unlocking, when the waiter may already have returned.
    std::shared_ptr<Waiter> waiter;
  };
  // The queues whose work this thread is running, innermost first.
  struct Frame {
    const SerialQueue* queue;
    const Frame* outer;
  };

  static thread_local const Frame* innermost_;

  void run();
  void runSync(Job job);
  void runAsCurrent(Job job);
  [[noreturn]] static void syncFromOwnWork();

  std::mutex mutex_;
  std::condition_variable workReady_;
  std::deque<Entry> entries_;
  bool busy_ = false;  // some work of the queue runs, on the worker or on a sync caller
  bool stopping_ = false;
  std::thread worker_;
};

template <class Fn>
auto SerialQueue::sync(Fn&& fn) -> std::invoke_result_t<Fn&> {
  using Result = std::invoke_result_t<Fn&>;
  struct Context {
    Fn& fn;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    std::exception_ptr error;
  } context{fn, {}, {}};
  runSync({[](void* p) {
             auto& c = *static_cast<Context*>(p);
             try {
               if constexpr (std::is_void_v<Result>) {
                 c.fn();
               } else {
                 c.result.emplace(c.fn());
               }
             } catch (...) {
               c.error = std::current_exception();
             }
           },
           &context});
  if (context.error) std::rethrow_exception(context.error);
  if constexpr (!std::is_void_v<Result>) return std::move(*context.result);
}

}  // namespace vok
