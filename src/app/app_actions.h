#pragma once
// The menu's actions by name: for the session bus, the launcher and `vok-app --action`.

#include <array>
#include <string_view>

namespace vok::app {

inline constexpr std::array<std::string_view, 8> kActionNames = {
    "lookup", "settings", "check-updates", "copy-socket-path", "install-cli", "restart", "quit",
    "lookup-selection"};

inline bool isActionName(std::string_view name) {
  for (const auto known : kActionNames) {
    if (known == name) return true;
  }
  return false;
}

}  // namespace vok::app
