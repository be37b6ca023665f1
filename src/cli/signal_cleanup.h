#pragma once
// A temporary file that the signals which end a process by default remove before the
// process dies of them as it would have without; one file at a time. Left to their default
// are SIGKILL, which cannot be caught, and the faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGTRAP, SIGSYS): a process that took one is in no state to trust, and the sanitizers
// report them.

#include <signal.h>

#include <string>

namespace vok::cli {

// The file to remove; empty: none. A signal ignored since the start (nohup) stays ignored.
void removeOnSignal(const std::string& path);

// Holds those signals back while it lives: one that came meanwhile strikes at its end, so
// a step such as a rename and the change of the file to remove happen together.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace vok::cli
