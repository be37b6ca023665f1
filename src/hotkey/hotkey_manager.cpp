#include "hotkey/hotkey_manager.h"

#include <utility>

namespace vok::hotkey {

HotkeyManager::HotkeyManager(std::unique_ptr<HotkeyService> service, Post post)
    : service_(std::move(service)), post_(std::move(post)),
      self_(std::make_shared<HotkeyManager*>(this)) {}

HotkeyManager::~HotkeyManager() {
  unregisterHotkey();
  onTrigger = nullptr;
}

void HotkeyManager::registerHotkey() {
  unregisterHotkey();
  if (keyCode == 0) return;
  registered_ = true;
  // A refused grab has been logged by the service; the manager stays registered regardless.
  if (service_) service_->grab(keyCode, modifiers, [this] { handleFired(); });
}

void HotkeyManager::unregisterHotkey() {
  if (!registered_) return;
  registered_ = false;
  if (service_) service_->ungrab();
}

// A later pass of the main loop runs the trigger, outside the service's event dispatch.
void HotkeyManager::handleFired() {
  post_([weak = std::weak_ptr<HotkeyManager*>(self_)] {
    const auto self = weak.lock();
    if (self && (*self)->onTrigger) (*self)->onTrigger();
  });
}

}  // namespace vok::hotkey
