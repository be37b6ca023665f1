/*
 * Wraps a libxkbcommon keymap in XkbKeyLayout. Each layout owns one context reference and one
 * keymap reference and releases them in its destructor. A layout is built either from the X
 * server's current keyboard or from rule names. keyText goes from stored code to evdev to X
 * keycode, then names the key's unshifted keysym, dead keys by their accent and other keys by
 * their UTF-8 text. hotkeyDisplayString puts the modifier symbols in front of a fixed name, the
 * layout's text or a numeric fallback.
 */
#include "hotkey/key_names.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QString>

#include <array>
#include <utility>

#include "hotkey/key_codes.h"

namespace vok::hotkey {

namespace {

// These names are checked before any layout, so Return, Tab, Space, Delete, Escape, F1-F12 and the
// arrows read the same on every layout.
constexpr std::array<std::pair<std::uint16_t, const char*>, 21> kSpecialKeyNames = {{
    {36, "\u21A9"}, {48, "\u21E5"}, {49, "Space"}, {51, "\u232B"}, {53, "\u238B"},
    {122, "F1"},    {120, "F2"},    {99, "F3"},    {118, "F4"},    {96, "F5"},
    {97, "F6"},     {98, "F7"},     {100, "F8"},   {101, "F9"},    {109, "F10"},
    {103, "F11"},   {111, "F12"},   {126, "\u2191"}, {125, "\u2193"}, {123, "\u2190"},
    {124, "\u2192"},
}};

// Dead keys type nothing by themselves; they are named by the accent they put on.
constexpr std::array<std::pair<xkb_keysym_t, const char*>, 6> kDeadKeyNames = {{
    {XKB_KEY_dead_grave, "`"},
    {XKB_KEY_dead_acute, "\u00B4"},
    {XKB_KEY_dead_circumflex, "^"},
    {XKB_KEY_dead_tilde, "~"},
    {XKB_KEY_dead_diaeresis, "\u00A8"},
    {XKB_KEY_dead_cedilla, "\u00B8"},
}};

// Closes the connection on every return from fromDisplay; only the keymap is kept.
struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

}  // namespace

XkbKeyLayout::XkbKeyLayout(xkb_context* context, xkb_keymap* keymap)
    : context_(context), keymap_(keymap) {}

XkbKeyLayout::~XkbKeyLayout() {
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

std::unique_ptr<XkbKeyLayout> XkbKeyLayout::fromDisplay(const std::string& display) {
  std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(
      xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr));
  // xcb_connect returns a connection object even on failure, so the error is checked here, and the
  // closer still disconnects it.
  if (xcb_connection_has_error(connection.get())) return nullptr;
  if (!xkb_x11_setup_xkb_extension(connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                   XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                   nullptr, nullptr, nullptr, nullptr)) {
    return nullptr;
  }
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context) return nullptr;
  // A negative id means no core keyboard device, which leaves keymap null and takes the failure
  // path below.
  const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection.get());
  xkb_keymap* keymap = device < 0 ? nullptr
                                  : xkb_x11_keymap_new_from_device(context, connection.get(), device,
                                                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
  // The layout has not taken the context yet, so on failure it is released here.
  if (!keymap) {
    xkb_context_unref(context);
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it. The new object takes over both
  // references.
  return std::unique_ptr<XkbKeyLayout>(new XkbKeyLayout(context, keymap));
}

std::unique_ptr<XkbKeyLayout> XkbKeyLayout::fromNames(const std::string& layout,
                                                      const std::string& variant) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context) return nullptr;
  // Uses the evdev rules and the pc105 model with the caller's layout and variant; null options
  // means none.
  const xkb_rule_names names{"evdev", "pc105", layout.c_str(), variant.c_str(), nullptr};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) {
    xkb_context_unref(context);
    return nullptr;
  }
  return std::unique_ptr<XkbKeyLayout>(new XkbKeyLayout(context, keymap));
}

std::optional<std::string> XkbKeyLayout::keyText(std::uint16_t keyCode) const {
  const auto evdev = evdevFromKeyCode(keyCode);
  if (!evdev) return std::nullopt;
  // X keycodes are evdev codes plus 8, the form libxkbcommon keymaps use.
  const xkb_keycode_t key = *evdev + kXKeycodeOffset;
  const xkb_keysym_t* syms = nullptr;
  // First group, first level: the key without modifiers.
  if (xkb_keymap_key_get_syms_by_level(keymap_, key, 0, 0, &syms) < 1) return std::nullopt;
  for (const auto& [dead, name] : kDeadKeyNames) {
    if (syms[0] == dead) return name;
  }
  // Zero-filled, and xkb_keysym_to_utf8 writes a terminating NUL, so the string built from
  // text.data() below ends correctly.
  std::array<char, 16> text{};
  const int length = xkb_keysym_to_utf8(syms[0], text.data(), text.size());
  // 0: no text; 1: only the terminating NUL. Control characters name nothing.
  if (length <= 1 || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7f) {
    return std::nullopt;
  }
  return std::string(text.data());
}

std::string hotkeyDisplayString(std::uint16_t keyCode, std::uint32_t modifiers,
                                const KeyLayout* layout) {
  // Key code 0 is checked before any table or layout lookup.
  if (keyCode == 0) return "Not set";
  std::string text;
  // The symbols always come in the order Control, Option, Shift, Command, whatever bits are set.
  // Example: kControl | kShift with key code 49 gives "⌃⇧Space".
  if (modifiers & kControl) text += "\u2303";
  if (modifiers & kOption) text += "\u2325";
  if (modifiers & kShift) text += "\u21E7";
  if (modifiers & kCommand) text += "\u2318";
  for (const auto& [code, name] : kSpecialKeyNames) {
    if (code == keyCode) return text + name;
  }
  if (layout) {
    if (const auto key = layout->keyText(keyCode)) {
      // Upper-casing goes through QString, so letters outside ASCII are upper-cased too.
      return text + QString::fromStdString(*key).toUpper().toStdString();
    }
  }
  // Reached when there is no layout or it gives no text. Example: key code 200 gives "Key200".
  return text + "Key" + std::to_string(keyCode);
}

}  // namespace vok::hotkey
