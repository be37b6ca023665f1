/*
 * Grabs one key combination on the root window over a connection of its own and calls onPress once
 * per physical press. A QSocketNotifier on the connection's socket runs readEvents from the Qt
 * event loop. readEvents drains the queued events and uses down_ to turn KeyPress and KeyRelease
 * on the grabbed keycode into a single call per press. grab first drops any previous grab, then
 * installs four grabs: the combination alone and with each lock modifier. ungrab releases all four
 * and clears the callback.
 */
#include "hotkey/x11_hotkey_service.h"

#include <xcb/xcb_keysyms.h>
// xkb.h names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <QSocketNotifier>

#include <utility>

#include "core/log.h"
#include "hotkey/key_codes.h"
#include "hotkey/key_names.h"

namespace vok::hotkey {

namespace {

constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;

}  // namespace

// Returns null when the display cannot be opened or has no root window; the service is never built
// half-connected.
std::unique_ptr<X11HotkeyService> X11HotkeyService::open(const std::string& display) {
  X11Connection connection(display);
  if (!connection.ok() || connection.root() == XCB_NONE) return nullptr;
  return std::unique_ptr<X11HotkeyService>(new X11HotkeyService(std::move(connection)));
}

X11HotkeyService::X11HotkeyService(X11Connection connection) : connection_(std::move(connection)) {
  xcb_connection_t* c = connection_.get();
  // Held keys then repeat as presses without releases, which tells a repeat from a new press.
  if (xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                  nullptr)) {
    // The reply is only awaited, not inspected. Without the flag, auto-repeat sends a release
    // before each repeated press, so a held key would fire again and again.
    XcbReply<xcb_xkb_per_client_flags_reply_t> reply(xcb_xkb_per_client_flags_reply(
        c,
        xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
  }
  notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
}

X11HotkeyService::~X11HotkeyService() {
  notifier_.reset();
  ungrab();
}

// Finds the modifier row holding NumLock's keycode and returns that row's bit. For example, a
// match in row 4 gives 1 << 4, which is Mod2. Falls back to Mod2 when NumLock has no keycode or
// the mapping query fails. Only the first keycode found for NumLock is compared.
std::uint16_t X11HotkeyService::numLockMask() {
  xcb_connection_t* c = connection_.get();
  std::uint16_t mask = XCB_MOD_MASK_2;  // where NumLock usually is
  std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
      xcb_key_symbols_alloc(c), &xcb_key_symbols_free);
  std::unique_ptr<xcb_keycode_t, FreeReply> numLock(
      symbols ? xcb_key_symbols_get_keycode(symbols.get(), kNumLockKeysym) : nullptr);
  XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
  if (!numLock || *numLock == XCB_NO_SYMBOL || !mapping) return mask;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
  const int perModifier = mapping->keycodes_per_modifier;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < perModifier; ++i) {
      if (codes[modifier * perModifier + i] == *numLock) return static_cast<std::uint16_t>(1 << modifier);
    }
  }
  return mask;
}

bool X11HotkeyService::grab(std::uint16_t keyCode, std::uint32_t modifiers,
                            std::function<void()> onPress) {
  ungrab();
  // The stored code is turned into an evdev code, and kXKeycodeOffset is added to get the X
  // keycode.
  const auto evdev = evdevFromKeyCode(keyCode);
  if (!evdev) {
    logLine("hotkey", "key code " + std::to_string(keyCode) + " has no key on this system; the hotkey has no effect");
    return false;
  }
  xcb_connection_t* c = connection_.get();
  keycode_ = static_cast<std::uint8_t>(*evdev + kXKeycodeOffset);
  mask_ = xModifierMask(modifiers);
  onPress_ = std::move(onPress);
  down_ = false;
  // Without the lock variants the combination would not fire while NumLock or CapsLock is on.
  const std::uint16_t numLock = numLockMask();
  // For example, with Ctrl+Alt and NumLock on Mod2, the grabs are Ctrl+Alt, Ctrl+Alt+Mod2,
  // Ctrl+Alt+Lock and Ctrl+Alt+Mod2+Lock.
  const std::uint16_t variants[4] = {0, numLock, XCB_MOD_MASK_LOCK,
                                     static_cast<std::uint16_t>(numLock | XCB_MOD_MASK_LOCK)};
  xcb_void_cookie_t cookies[4];
  for (int i = 0; i < 4; ++i) {
    lockMasks_[i] = static_cast<std::uint16_t>(mask_ | variants[i]);
    // Checked requests return their errors through xcb_request_check instead of the event queue.
    cookies[i] = xcb_grab_key_checked(c, 1, connection_.root(), lockMasks_[i], keycode_,
                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  }
  bool refused = false;
  for (const auto cookie : cookies) {
    // BadAccess: another program holds the combination.
    if (std::unique_ptr<xcb_generic_error_t, FreeReply> error{xcb_request_check(c, cookie)}) refused = true;
  }
  // Set even when a grab was refused, so the ungrab below releases whichever variants succeeded.
  grabbed_ = true;
  if (refused) {
    ungrab();
    onPress_ = nullptr;
    const auto layout = XkbKeyLayout::fromDisplay();
    logLine("hotkey", hotkeyDisplayString(keyCode, modifiers, layout.get()) +
                          " (key code " + std::to_string(keyCode) +
                          ") is held by another program; the hotkey has no effect");
  }
  // Events read during the blocking checks wait in xcb's queue, and the notifier reacts only to
  // new data on the socket.
  readEvents();  // events read while waiting for the checks
  return !refused;
}

void X11HotkeyService::ungrab() {
  if (!grabbed_) return;
  grabbed_ = false;
  xcb_connection_t* c = connection_.get();
  for (const auto mask : lockMasks_) xcb_ungrab_key(c, keycode_, connection_.root(), mask);
  xcb_flush(c);
  onPress_ = nullptr;
  down_ = false;
}

// Drains every queued event and drops all but key events. A press fires only when down_ is clear
// and a callback is set, and a release of the same keycode clears down_ again.
void X11HotkeyService::readEvents() {
  xcb_connection_t* c = connection_.get();
  while (std::unique_ptr<xcb_generic_event_t, FreeReply> event{xcb_poll_for_event(c)}) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
      const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event.get());
      if (press->detail == keycode_ && !down_ && onPress_) {
        down_ = true;
        // The callback runs synchronously on the event loop, inside this drain.
        onPress_();
      }
    } else if (type == XCB_KEY_RELEASE) {
      const auto* release = reinterpret_cast<xcb_key_release_event_t*>(event.get());
      if (release->detail == keycode_) down_ = false;
    }
  }
}

}  // namespace vok::hotkey
