/*
 * Turns SIGTERM and SIGINT into a readable signalfd by blocking their usual delivery, and ignores
 * SIGPIPE.
 */
#include "host/termination_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vok {

int takeTerminationSignals() {
  ::signal(SIGPIPE, SIG_IGN);  // a closed stderr must not end the service
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // If they were not blocked, either signal would take its default action and end the process
  // instead of waiting on the descriptor.
  if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
  return ::signalfd(-1, &signals, SFD_CLOEXEC);
}

void consumeSignal(int signalFd) {
  signalfd_siginfo info;
  [[maybe_unused]] const auto read = ::read(signalFd, &info, sizeof info);
}

}  // namespace vok
