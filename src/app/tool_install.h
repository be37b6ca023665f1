#pragma once
// Installing the `vok` program that ships beside vok-app onto the user's search path:
// /usr/local/bin/vok through pkexec, else ~/.local/bin/vok. Qt-free; blocks while pkexec asks
// for a password, so run it off the main thread.

#include <optional>
#include <string>

namespace vok::app {

inline constexpr const char* kSystemToolPath = "/usr/local/bin/vok";

struct ToolInstallOutcome {
  std::string message;
  bool failed = false;
};

// `vok` beside this executable, then in the installed package's libexec or bin folder.
std::optional<std::string> toolPathInBundle();

// pkexec from PATH, one run; 0: done system-wide; 126 (the user dismissed the dialog): cancelled,
// nothing else tried; any other status, or no pkexec: a copy under $HOME/.local/bin.
ToolInstallOutcome performToolInstall(const std::optional<std::string>& tool);
inline ToolInstallOutcome performToolInstall() { return performToolInstall(toolPathInBundle()); }

}  // namespace vok::app
