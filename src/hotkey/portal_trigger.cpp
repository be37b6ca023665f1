/*
 * Builds the trigger string that GlobalShortcuts asks for. The key's name is the keysym
 * libxkbcommon names for it on a fixed US keymap, so it depends only on the physical key and not
 * on the user's layout.
 */
#include "hotkey/portal_trigger.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "hotkey/key_codes.h"

namespace vok::hotkey {

namespace {

struct ContextFree {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapFree {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

}  // namespace

std::optional<std::string> portalTrigger(std::uint16_t keyCode, std::uint32_t modifiers) {
  const auto evdev = evdevFromKeyCode(keyCode);
  if (!evdev) return std::nullopt;
  // Ignoring the environment keeps the XKB_DEFAULT_* variables from changing the compiled keymap.
  std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (!context) return std::nullopt;
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  std::unique_ptr<xkb_keymap, KeymapFree> keymap(
      xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return std::nullopt;
  const xkb_keysym_t* syms = nullptr;
  // The X keycode is evdev plus 8; level 0 of group 0 gives the unshifted keysym.
  if (xkb_keymap_key_get_syms_by_level(keymap.get(), *evdev + kXKeycodeOffset, 0, 0, &syms) < 1) {
    return std::nullopt;
  }
  char name[64];
  // A return of 0 or less means the keysym has no name, and nothing is returned.
  if (xkb_keysym_get_name(syms[0], name, sizeof name) <= 0) return std::nullopt;

  std::string trigger;
  // Prefixes always come in the order CTRL, ALT, SHIFT, LOGO. Example: kControl | kShift gives
  // "CTRL+SHIFT+" followed by the keysym name.
  if (modifiers & kControl) trigger += "CTRL+";
  if (modifiers & kOption) trigger += "ALT+";
  if (modifiers & kShift) trigger += "SHIFT+";
  if (modifiers & kCommand) trigger += "LOGO+";
  return trigger + name;
}

}  // namespace vok::hotkey
