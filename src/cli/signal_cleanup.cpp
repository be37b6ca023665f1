#include "cli/signal_cleanup.h"

#include <limits.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace vok::cli {

namespace {

// SIGXFSZ among them: a write past `ulimit -f` ends the process as surely as a kill.
constexpr int kSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE,
                            SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                            SIGPROF, SIGIO,   SIGPWR};

// The real-time signals end a process by default too; glibc keeps the first few for itself.
template <typename Each>
void forEachSignal(Each each) {
  for (const int number : kSignals) each(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) each(number);
}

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
  forEachSignal([&](int number) { sigaddset(&set, number); });
  return set;
}

void install() {
  forEachSignal([](int number) {
    struct sigaction current {};
    // Only over the default: one ignored since the start (nohup) stays ignored, and a
    // handler someone else set stays theirs.
    if (::sigaction(number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL) {
      return;
    }
    struct sigaction action {};
    action.sa_handler = removeAndDie;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
  });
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
