#pragma once
// Submitted work runs one piece at a time in FIFO order: async work on one worker thread,
// sync work on the thread that asks for it, once everything submitted before has finished.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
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

  // Waits for everything submitted before, then runs fn on this thread while nothing else of
  // the queue runs; work submitted meanwhile waits for it. What fn throws is rethrown here.
  // Calling it from the queue's own work would wait for itself: that aborts with a message.
  template <class Fn>
  auto sync(Fn&& fn) -> std::invoke_result_t<Fn&>;

  // True while this thread runs work of this queue, async or sync.
  bool isCurrent() const;

 private:
  // A sync caller waiting in line.
  struct Waiter {
    std::condition_variable granted;
    bool turn = false;
  };
  struct Entry {
    std::function<void()> work;  // empty for a waiter
    Waiter* waiter = nullptr;
  };
  // The queues whose work this thread is running, innermost first.
  struct Frame {
    const SerialQueue* queue;
    const Frame* outer;
  };
  // Holds the queue for one sync call, from its turn until fn has returned or thrown.
  class Turn {
   public:
    explicit Turn(SerialQueue& queue);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    SerialQueue& queue_;
    Frame frame_;
  };

  static thread_local const Frame* innermost_;

  void run();
  void release();
  void handOn();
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
  Turn turn(*this);
  return fn();
}

}  // namespace vok
