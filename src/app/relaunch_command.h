#pragma once
// The shell command that starts this program again once the running copy has quit.

#include <string>

namespace vok::app {

// "sleep 0.5; exec '<path>'", with every "'" in the path written as "'\''".
std::string relaunchCommand(const std::string& executablePath);

}  // namespace vok::app
