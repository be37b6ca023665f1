#include "lookup/serial_queue.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/log.h"

namespace vok {

SerialQueue::SerialQueue() {
  worker_ = std::thread([this] { run(); });
  workerId_ = worker_.get_id();
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_one();
  worker_.join();
}

void SerialQueue::async(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
  }
  ready_.notify_one();
}

void SerialQueue::run() {
  for (;;) {
    std::function<void()> next;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      if (work_.empty()) return;  // stopping, and everything submitted has run
      next = std::move(work_.front());
      work_.pop_front();
    }
    try {
      next();
    } catch (const std::exception& e) {
      logLine("lookup", std::string("queued work failed: ") + e.what());
    } catch (...) {
      logLine("lookup", "queued work failed");
    }
  }
}

void SerialQueue::syncFromWorker() {
  std::fputs("SerialQueue::sync called from its own worker thread: it would wait for itself forever\n",
             stderr);
  std::abort();
}

}  // namespace vok
