#pragma once
// The global hotkey on X11: a key grab on the root window on a connection of our own, read on
// the main thread's event loop.

#include <memory>
#include <string>

#include "hotkey/hotkey_service.h"
#include "hotkey/x11_connection.h"

class QSocketNotifier;

namespace vok::hotkey {

class X11HotkeyService : public HotkeyService {
 public:
  // Null without an X11 display (empty name: $DISPLAY). Needs a QCoreApplication.
  static std::unique_ptr<X11HotkeyService> open(const std::string& display = {});
  ~X11HotkeyService() override;

  bool grab(std::uint16_t keyCode, std::uint32_t modifiers, std::function<void()> onPress) override;
  void ungrab() override;

 private:
  explicit X11HotkeyService(X11Connection connection);
  void readEvents();
  std::uint16_t numLockMask();

  X11Connection connection_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onPress_;
  std::uint8_t keycode_ = 0;
  std::uint16_t mask_ = 0;
  std::uint16_t lockMasks_[4] = {};
  bool grabbed_ = false;
  bool down_ = false;
};

}  // namespace vok::hotkey
