/*
 * Starts a forked session dbus-daemon, reads its bus address and pid from its first two lines of
 * output, and points the environment at it; on destruction it sends SIGTERM to the daemon and
 * restores the earlier address, or unsets the variable.
 */
#pragma once
// A session bus of the test's own: DBUS_SESSION_BUS_ADDRESS points at it while it lives.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vok::test {

class PrivateBus {
 public:
  PrivateBus() {
    saved_ = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    std::FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    // If popen fails, pid_ stays 0 and address_ stays empty, so running() is false and the
    // environment is left untouched.
    if (!out) return;
    char line[512];
    if (std::fgets(line, sizeof line, out)) address_ = trimmed(line);
    if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    ::pclose(out);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    // An empty saved_ means the variable was unset or empty before, so it is removed rather than
    // set to an empty string.
    if (saved_.empty()) {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_.c_str(), 1);
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool running() const { return pid_ > 0 && !address_.empty(); }

 private:
  static std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
  std::string address_;
  std::string saved_;
  int pid_ = 0;
};

}  // namespace vok::test
