#pragma once
// A stored combination in the desktop portal's shortcut trigger form, e.g. "CTRL+ALT+k".

#include <cstdint>
#include <optional>
#include <string>

namespace vok::hotkey {

// Modifiers in the portal's names, then the key's keysym name on the US layout (the stored
// code names a physical key); nothing for a key without one.
std::optional<std::string> portalTrigger(std::uint16_t keyCode, std::uint32_t modifiers);

}  // namespace vok::hotkey
