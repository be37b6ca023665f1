/*
 * Hands closures from any thread to the one polling fd(): post queues under the mutex, then adds
 * one to the eventfd counter; drain resets the counter and runs the queue in order.
 */
#include "daemon/main_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>
#include <utility>

namespace vok::daemon {

MainQueue::MainQueue() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

MainQueue::~MainQueue() { ::close(fd_); }

void MainQueue::post(std::function<void()> work) {
  {
    std::lock_guard lock(lock_);
    work_.push_back(std::move(work));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

void MainQueue::drain() {
  std::uint64_t count;
  [[maybe_unused]] const auto read = ::read(fd_, &count, sizeof count);
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard lock(lock_);
    // The batch runs unlocked, so a closure may post again; that work lands in the next drain.
    ready.swap(work_);
  }
  for (auto& work : ready) work();
}

}  // namespace vok::daemon
