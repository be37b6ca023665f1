/*
 * Makes the stop signal's eventfd and fires it: the flag is stored before the counter is written,
 * so whoever wakes on the descriptor already sees fired().
 */
#include "rotator/stop_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vok {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopSignal::fire() {
  fired_.store(true, std::memory_order_release);
  if (!fd_) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd_.get(), &one, sizeof one);
}

}  // namespace vok
