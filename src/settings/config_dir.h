#pragma once
// Where every file of VOK lives: $VOK_CONFIG_DIR (tilde expanded) or ~/.config/vok.

#include <string>

namespace vok {

std::string configDirectory();
// Creates ~/.config and the configuration directory (0700); true when the latter exists.
bool ensureConfigDirectory();
// configDirectory() joined with a file name.
std::string configPath(const std::string& name);

}  // namespace vok
