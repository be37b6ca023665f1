#pragma once
// Installing the `vok` program that ships beside vok-app onto the user's search path:
// /usr/local/bin/vok through pkexec, else ~/.local/bin/vok. Qt-free; blocks while pkexec asks
// for a password, so run it off the main thread.

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>

namespace vok::app {

inline constexpr const char* kSystemToolPath = "/usr/local/bin/vok";

struct ToolInstallOutcome {
  std::string message;
  bool failed = false;
};

// Stops an install running on another thread, for the app's quit: the pkexec it waits for
// ends, and nothing more is installed.
class ToolInstallCancel {
 public:
  void cancel();
  bool cancelled() const;

  // The install's child, ended by cancel() until unwatched (at once when already cancelled).
  void watch(pid_t child);
  void unwatch();

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  pid_t child_ = 0;
};

// `vok` beside this executable, then in the installed package's libexec or bin folder.
std::optional<std::string> toolPathInBundle();

// pkexec from PATH, one run; 0: done system-wide; 126 (the user dismissed the dialog): cancelled,
// nothing else tried; any other status, or no pkexec: a copy under $HOME/.local/bin, which
// replaces the old one only once it is complete.
ToolInstallOutcome performToolInstall(const std::optional<std::string>& tool,
                                      ToolInstallCancel* cancel = nullptr);

}  // namespace vok::app
