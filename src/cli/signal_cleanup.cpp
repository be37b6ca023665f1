#include "cli/signal_cleanup.h"

#include <limits.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace vok::cli {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler: a fixed buffer, switched on and off while the signals are held.
char removing[PATH_MAX];
volatile sig_atomic_t armed = 0;

extern "C" void removeAndDie(int number) {
  if (armed) ::unlink(removing);
  // SA_RESETHAND put the default action back: the signal, held until this returns, then
  // ends the process, and its parent sees which one did.
  ::raise(number);
}

sigset_t cleanupSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kSignals) sigaddset(&set, number);
  return set;
}

void install() {
  for (const int number : kSignals) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removeAndDie;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
  }
}

}  // namespace

SignalsHeld::SignalsHeld() {
  const sigset_t held = cleanupSignals();
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void removeOnSignal(const std::string& path) {
  static const bool installed = (install(), true);
  (void)installed;
  SignalsHeld held;
  armed = 0;
  // A longer name could not have been made.
  if (path.empty() || path.size() >= sizeof removing) return;
  std::memcpy(removing, path.c_str(), path.size() + 1);
  armed = 1;
}

}  // namespace vok::cli
