#pragma once
// A temporary file that SIGINT, SIGTERM and SIGHUP remove before the process dies of them
// as it would have without; one file at a time.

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
