#pragma once
// Where every file of VOK lives: $VOK_CONFIG_DIR (tilde expanded) or ~/.config/vok.

#include <string>

namespace vok {

std::string configDirectory();
// Creates ~/.config and the configuration directory (0700); true when the latter exists.
bool ensureConfigDirectory();
// Why no program may serve from the configuration directory: another user can write to it
// and so replace the socket. Empty when it is closed to them (or does not exist).
std::string configDirectoryRisk();
// configDirectory() joined with a file name.
std::string configPath(const std::string& name);

}  // namespace vok
