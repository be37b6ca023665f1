#include "lookup/serial_queue.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/log.h"

namespace vok {

// Invariant while mutex_ is free: when nothing runs, the front entry is not a waiter;
// handOn() keeps it by giving a waiter its turn the moment the queue falls idle.

thread_local const SerialQueue::Frame* SerialQueue::innermost_ = nullptr;

SerialQueue::SerialQueue() { worker_ = std::thread([this] { run(); }); }

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    handOn();
  }
  worker_.join();
}

void SerialQueue::async(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  entries_.push_back(Entry{std::move(work), nullptr});
  handOn();
}

bool SerialQueue::isCurrent() const {
  for (const Frame* frame = innermost_; frame != nullptr; frame = frame->outer) {
    if (frame->queue == this) return true;
  }
  return false;
}

// Called with mutex_ held. Notifying under the lock lets the destructor free the
// condition variables as soon as the worker has seen the last release.
void SerialQueue::handOn() {
  if (busy_) return;
  if (entries_.empty()) {
    if (stopping_) workReady_.notify_one();
    return;
  }
  if (Waiter* waiter = entries_.front().waiter) {
    entries_.pop_front();
    busy_ = true;  // held for the waiter from here on: nothing can slip in before it
    waiter->turn = true;
    waiter->granted.notify_one();
    return;
  }
  workReady_.notify_one();
}

void SerialQueue::release() {
  std::lock_guard lock(mutex_);
  busy_ = false;
  handOn();
}

void SerialQueue::run() {
  const Frame frame{this, nullptr};
  innermost_ = &frame;
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [this] { return !busy_ && (!entries_.empty() || stopping_); });
    if (entries_.empty()) return;  // stopping, and everything submitted has run
    std::function<void()> next = std::move(entries_.front().work);
    entries_.pop_front();
    busy_ = true;
    lock.unlock();
    try {
      next();
    } catch (const std::exception& e) {
      logLine("lookup", std::string("queued work failed: ") + e.what());
    } catch (...) {
      logLine("lookup", "queued work failed");
    }
    next = nullptr;  // what the work captured goes before the next one starts
    lock.lock();
    busy_ = false;
    handOn();
  }
}

SerialQueue::Turn::Turn(SerialQueue& queue) : queue_(queue), frame_{&queue, innermost_} {
  if (queue.isCurrent()) syncFromOwnWork();
  std::unique_lock lock(queue.mutex_);
  if (queue.busy_ || !queue.entries_.empty()) {
    Waiter waiter;
    queue.entries_.push_back(Entry{{}, &waiter});
    waiter.granted.wait(lock, [&] { return waiter.turn; });
  } else {
    queue.busy_ = true;
  }
  innermost_ = &frame_;
}

SerialQueue::Turn::~Turn() {
  innermost_ = frame_.outer;
  queue_.release();
}

void SerialQueue::syncFromOwnWork() {
  std::fputs("SerialQueue::sync called from the queue's own work: it would wait for itself forever\n", stderr);
  std::abort();
}

}  // namespace vok
