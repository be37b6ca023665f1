#pragma once
// Stored key codes are the other platform's virtual key codes, so a settings file means the
// same physical key on every system; X11 sees them as evdev codes + 8.

#include <cstdint>
#include <optional>

namespace vok::hotkey {

// Modifier flags as stored (device-independent bits).
inline constexpr std::uint32_t kShift = 0x20000;
inline constexpr std::uint32_t kControl = 0x40000;
inline constexpr std::uint32_t kOption = 0x80000;   // Alt, X11 Mod1
inline constexpr std::uint32_t kCommand = 0x100000; // Super, X11 Mod4
inline constexpr std::uint32_t kCapsLock = 0x10000;
inline constexpr std::uint32_t kDeviceIndependentMask = 0xFFFF0000;

std::optional<std::uint32_t> evdevFromKeyCode(std::uint16_t keyCode);
std::optional<std::uint16_t> keyCodeFromEvdev(std::uint32_t evdev);

inline constexpr std::uint32_t kXKeycodeOffset = 8;

// X11 modifier mask (Shift, Control, Mod1, Mod4) for the four modifiers; other bits ignored.
std::uint16_t xModifierMask(std::uint32_t modifiers);
// Stored flags for an X11 modifier state (Lock becomes the caps-lock bit).
std::uint32_t modifiersFromXState(std::uint16_t state);

}  // namespace vok::hotkey
