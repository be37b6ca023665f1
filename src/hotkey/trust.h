#pragma once
// Whether this process may read other programs' selections and type into them.

#include <string>

namespace vok::hotkey {

struct Trust {
  bool trusted = false;
  std::string missing;  // what this system lacks when not trusted, for the user to read
};

// Trusted on an X11 display with the XTest extension (empty name: $DISPLAY).
Trust queryX11Trust(const std::string& display = {});

}  // namespace vok::hotkey
