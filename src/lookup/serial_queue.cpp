/*
 * One worker thread takes entries_ in FIFO order under mutex_, and busy_ is set while any work of
 * the queue runs, whether on the worker or on a sync caller that found the queue idle. A sync
 * caller with work ahead of it queues a Waiter and blocks on that Waiter's atomic until the worker
 * has run its job. A thread-local chain of Frames records whose work the current thread is
 * running, which is how a sync call from the queue's own work is caught.
 */
#include "lookup/serial_queue.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/log.h"

namespace vok {

// Per thread, so nested work of different queues stacks up through outer; null on a thread that
// runs no queue's work.
thread_local const SerialQueue::Frame* SerialQueue::innermost_ = nullptr;

SerialQueue::SerialQueue() { worker_ = std::thread([this] { run(); }); }

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    // The worker returns only once entries_ is empty, so everything queued before this still runs
    // before join returns.
    stopping_ = true;
    workReady_.notify_one();
  }
  worker_.join();
}

void SerialQueue::async(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  entries_.push_back(Entry{std::move(work), nullptr});
  // While busy_ is set no wake is needed: the worker rechecks its predicate after clearing busy_,
  // and runSync notifies when it finishes.
  if (!busy_) workReady_.notify_one();
}

bool SerialQueue::isCurrent() const {
  for (const Frame* frame = innermost_; frame != nullptr; frame = frame->outer) {
    if (frame->queue == this) return true;
  }
  return false;
}

void SerialQueue::runAsCurrent(Job job) {
  // The frame lives on this stack and is unlinked after the job returns; the job catches its own
  // exceptions, so the unlink is always reached.
  const Frame frame{this, innermost_};
  innermost_ = &frame;
  job.run(job.context);
  innermost_ = frame.outer;
}

void SerialQueue::runSync(Job job) {
  // Checked before locking: otherwise the caller would wait on a busy_ that its own running work
  // had set.
  if (isCurrent()) syncFromOwnWork();
  std::unique_lock lock(mutex_);
  // Example: busy_ is false but two async entries are queued; the caller still queues behind them
  // rather than jumping ahead.
  if (busy_ || !entries_.empty()) {
    // Behind other work: the worker runs it in turn, so the queue never idles while the
    // scheduler gets round to waking this thread.
    auto waiter = std::make_shared<Waiter>(job);
    entries_.push_back(Entry{{}, waiter});
    if (!busy_) workReady_.notify_one();
    lock.unlock();
    waiter->done.wait(0, std::memory_order_acquire);
    return;
  }
  // busy_ keeps the worker's predicate false while the caller runs the job outside the lock.
  busy_ = true;
  lock.unlock();
  runAsCurrent(job);
  lock.lock();
  busy_ = false;
  // async does not notify while busy_ is set, so work queued during the job would otherwise wait.
  if (!entries_.empty()) workReady_.notify_one();
}

void SerialQueue::run() {
  const Frame frame{this, nullptr};
  innermost_ = &frame;
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [this] { return !busy_ && (!entries_.empty() || stopping_); });
    if (entries_.empty()) return;  // stopping, and everything submitted has run
    Entry next = std::move(entries_.front());
    entries_.pop_front();
    busy_ = true;
    lock.unlock();
    if (next.waiter) {
      next.waiter->job.run(next.waiter->job.context);
      // Release pairs with the acquire in runSync, so the job's result is visible to the waiter
      // when it wakes.
      next.waiter->done.store(1, std::memory_order_release);
      next.waiter->done.notify_one();
      next.waiter.reset();
    } else {
      try {
        next.work();
      } catch (const std::exception& e) {
        logLine("lookup", std::string("queued work failed: ") + e.what());
      } catch (...) {
        logLine("lookup", "queued work failed");
      }
      next.work = nullptr;  // what the work captured goes before the next one starts
    }
    lock.lock();
    busy_ = false;
  }
}

void SerialQueue::syncFromOwnWork() {
  std::fputs("SerialQueue::sync called from the queue's own work: it would wait for itself forever\n", stderr);
  std::abort();
}

}  // namespace vok
