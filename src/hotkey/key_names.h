#pragma once
// How a key combination is written: modifier symbols, then the key's name on the current layout.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace vok::hotkey {

// What a key types without modifiers on a keyboard layout.
class KeyLayout {
 public:
  virtual ~KeyLayout() = default;
  // The key's text (UTF-8), or nothing when the layout gives none for it.
  virtual std::optional<std::string> keyText(std::uint16_t keyCode) const = 0;
};

// A layout read with libxkbcommon.
class XkbKeyLayout : public KeyLayout {
 public:
  // The X server's current keymap on the display named (empty: $DISPLAY); null without one.
  static std::unique_ptr<XkbKeyLayout> fromDisplay(const std::string& display = {});
  // A keymap compiled from rule names, e.g. layout "fr"; null when it does not compile.
  static std::unique_ptr<XkbKeyLayout> fromNames(const std::string& layout,
                                                 const std::string& variant = {});
  ~XkbKeyLayout() override;
  XkbKeyLayout(const XkbKeyLayout&) = delete;
  XkbKeyLayout& operator=(const XkbKeyLayout&) = delete;

  std::optional<std::string> keyText(std::uint16_t keyCode) const override;

 private:
  XkbKeyLayout(xkb_context* context, xkb_keymap* keymap);
  xkb_context* context_;
  xkb_keymap* keymap_;
};

// "Not set" for key code 0; otherwise ⌃⌥⇧⌘ for the modifiers held, then the special name, the
// layout's text upper-cased, or "Key" and the code.
std::string hotkeyDisplayString(std::uint16_t keyCode, std::uint32_t modifiers,
                                const KeyLayout* layout);

}  // namespace vok::hotkey
