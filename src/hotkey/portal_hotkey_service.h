#pragma once
// The global hotkey on Wayland: a shortcut bound through the desktop portal's GlobalShortcuts,
// in a portal session of our own, replaced whole on every grab. Signals arrive on the main
// thread's GLib context, which Qt's event loop runs.

#include <functional>
#include <memory>
#include <string>

#include "hotkey/hotkey_service.h"

namespace vok::hotkey {

// The one shortcut's id: the same name as the application action it runs.
inline constexpr const char* kPortalShortcutId = "lookup-selection";

class PortalHotkeyService : public HotkeyService {
 public:
  // Null when the session bus has no portal offering GlobalShortcuts.
  static std::unique_ptr<PortalHotkeyService> open();
  ~PortalHotkeyService() override;
  PortalHotkeyService(const PortalHotkeyService&) = delete;
  PortalHotkeyService& operator=(const PortalHotkeyService&) = delete;

  // Asks the portal to bind; the outcome arrives later (a refusal is logged). False only for
  // a key the portal has no name for.
  bool grab(std::uint16_t keyCode, std::uint32_t modifiers, std::function<void()> onPress) override;
  void ungrab() override;

  // The trigger as the desktop describes it, once a bind was answered (main thread).
  std::function<void(const std::string&)> onBound;

  struct State;

 private:
  explicit PortalHotkeyService(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vok::hotkey
