#pragma once
// Fired once when VOK stops: every wait of a rotator connection that watches it ends at once,
// so a stop never waits for a silent rotator.

#include <atomic>

#include "posix/unique_fd.h"

namespace vok {

class StopSignal {
 public:
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void fire();
  bool fired() const { return fired_.load(std::memory_order_acquire); }
  // Readable once fired; -1 when no eventfd could be made (waits then look at fired() often).
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  std::atomic<bool> fired_{false};
};

}  // namespace vok
