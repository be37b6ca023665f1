/*
 * Converts between stored key codes and evdev codes by a linear search of one table, in either
 * direction, returning nothing for codes the table lacks. Converts modifier flags to and from the
 * X11 core modifier state bits.
 */
#include "hotkey/key_codes.h"

#include <array>
#include <utility>

namespace vok::hotkey {

namespace {

// {stored virtual key code, evdev code}: letters, digits, punctuation, Return, Tab, Space,
// Delete, Escape, keypad, F1-F15, navigation and arrows.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 94> kKeys = {{
    {0, 30}, {1, 31}, {2, 32}, {3, 33}, {4, 35}, {5, 34}, {6, 44}, {7, 45}, {8, 46}, {9, 47},
    {10, 86}, {11, 48}, {12, 16}, {13, 17}, {14, 18}, {15, 19}, {16, 21}, {17, 20}, {18, 2},
    {19, 3}, {20, 4}, {21, 5}, {22, 7}, {23, 6}, {24, 13}, {25, 10}, {26, 8}, {27, 12}, {28, 9},
    {29, 11}, {30, 27}, {31, 24}, {32, 22}, {33, 26}, {34, 23}, {35, 25}, {36, 28}, {37, 38},
    {38, 36}, {39, 40}, {40, 37}, {41, 39}, {42, 43}, {43, 51}, {44, 53}, {45, 49}, {46, 50},
    {47, 52}, {48, 15}, {49, 57}, {50, 41}, {51, 14}, {53, 1}, {65, 83}, {67, 55}, {69, 78},
    {75, 98}, {76, 96}, {78, 74}, {81, 117}, {82, 82}, {83, 79}, {84, 80}, {85, 81}, {86, 75},
    {87, 76}, {88, 77}, {89, 71}, {91, 72}, {92, 73}, {96, 63}, {97, 64}, {98, 65}, {99, 61},
    {100, 66}, {101, 67}, {103, 87}, {105, 183}, {107, 184}, {109, 68}, {111, 88}, {113, 185},
    {115, 102}, {116, 104}, {117, 111}, {118, 62}, {119, 107}, {120, 60}, {121, 109}, {122, 59},
    {123, 105}, {124, 106}, {125, 108}, {126, 103},
}};

}  // namespace

// Returns the first pair whose stored code matches.
std::optional<std::uint32_t> evdevFromKeyCode(std::uint16_t keyCode) {
  for (const auto& [stored, evdev] : kKeys) {
    if (stored == keyCode) return evdev;
  }
  return std::nullopt;
}

// Inverse of evdevFromKeyCode; callers pass the X keycode minus kXKeycodeOffset.
std::optional<std::uint16_t> keyCodeFromEvdev(std::uint32_t evdev) {
  for (const auto& [stored, code] : kKeys) {
    if (code == evdev) return stored;
  }
  return std::nullopt;
}

namespace {
// Bits of the X11 core modifier state: Shift, Lock, Control, Mod1 and Mod4.
constexpr std::uint16_t kXShift = 1;
constexpr std::uint16_t kXLock = 2;
constexpr std::uint16_t kXControl = 4;
constexpr std::uint16_t kXMod1 = 8;
constexpr std::uint16_t kXMod4 = 64;
}  // namespace

// Example: kShift | kOption gives 1 | 8 = 9. Caps lock and any other stored bit add nothing.
std::uint16_t xModifierMask(std::uint32_t modifiers) {
  std::uint16_t mask = 0;
  if (modifiers & kShift) mask |= kXShift;
  if (modifiers & kControl) mask |= kXControl;
  if (modifiers & kOption) mask |= kXMod1;
  if (modifiers & kCommand) mask |= kXMod4;
  return mask;
}

// Example: state 5 (Shift and Control) gives kShift | kControl = 0x60000. Bits other than these
// five are dropped.
std::uint32_t modifiersFromXState(std::uint16_t state) {
  std::uint32_t modifiers = 0;
  if (state & kXShift) modifiers |= kShift;
  if (state & kXLock) modifiers |= kCapsLock;
  if (state & kXControl) modifiers |= kControl;
  if (state & kXMod1) modifiers |= kOption;
  if (state & kXMod4) modifiers |= kCommand;
  return modifiers;
}

}  // namespace vok::hotkey
