#pragma once
// The user's home directory and shell-style tilde expansion of a leading "~" or "~user".

#include <string>

namespace vok {

// $HOME when set and not empty, else the password database's entry for this uid, else "/".
std::string homeDirectory();
// "~" and "~/x" use homeDirectory(); "~user" and "~user/x" that user's home from the password
// database. Anything else, an unknown user included, comes back unchanged.
std::string expandTilde(const std::string& path);

}  // namespace vok
