#pragma once
// The one hotkey of the app: registered from the settings, each press one onTrigger call on
// the main thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "hotkey/hotkey_service.h"

namespace vok::hotkey {

class HotkeyManager {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // post queues work on the main thread; service may be null (no hotkey on this system).
  HotkeyManager(std::unique_ptr<HotkeyService> service, Post post);
  ~HotkeyManager();
  HotkeyManager(const HotkeyManager&) = delete;
  HotkeyManager& operator=(const HotkeyManager&) = delete;

  std::function<void()> onTrigger;
  std::uint16_t keyCode = 0;   // 0: no hotkey
  std::uint32_t modifiers = 0; // only Shift, Control, Option and Command count

  // Releases any registration, then grabs keyCode + modifiers unless keyCode is 0. A
  // combination the system refuses leaves the manager registered without effect.
  void registerHotkey();
  void unregisterHotkey();
  bool registered() const { return registered_; }

 private:
  void handleFired();

  std::unique_ptr<HotkeyService> service_;
  Post post_;
  bool registered_ = false;
  std::shared_ptr<HotkeyManager*> self_;  // lets queued work see that the manager is gone
};

}  // namespace vok::hotkey
