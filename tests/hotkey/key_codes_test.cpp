// The stored key codes against Linux key codes, and the modifier bits against X11 masks.

#include <gtest/gtest.h>

#include <set>

#include "hotkey/key_codes.h"

namespace vok::hotkey {
namespace {

TEST(KeyCodesTest, EveryMappedCodeRoundTripsAndNoTwoShareALinuxKey) {
  std::set<std::uint32_t> seen;
  int mapped = 0;
  for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
    const auto evdev = evdevFromKeyCode(static_cast<std::uint16_t>(code));
    if (!evdev) continue;
    ++mapped;
    EXPECT_TRUE(seen.insert(*evdev).second) << code;
    EXPECT_EQ(keyCodeFromEvdev(*evdev), code);
  }
  EXPECT_GE(mapped, 36 + 11 + 5 + 12 + 4);  // letters, digits, punctuation, named keys, F keys, arrows
}

TEST(KeyCodesTest, KnownKeys) {
  struct Case {
    std::uint16_t stored;
    std::uint32_t evdev;
  };
  const Case cases[] = {
      {0, 30},    // A
      {12, 16},   // Q
      {40, 37},   // K
      {8, 46},    // C
      {29, 11},   // 0
      {18, 2},    // 1
      {27, 12},   // minus
      {41, 39},   // semicolon
      {50, 41},   // grave
      {36, 28},   // Return
      {48, 15},   // Tab
      {49, 57},   // Space
      {51, 14},   // Delete = backspace
      {53, 1},    // Escape
      {122, 59},  // F1
      {96, 63},   // F5
      {111, 88},  // F12
      {123, 105}, {124, 106}, {125, 108}, {126, 103},  // arrows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(evdevFromKeyCode(c.stored), c.evdev);
  }
  EXPECT_FALSE(evdevFromKeyCode(52));  // unused on every keyboard
  EXPECT_FALSE(keyCodeFromEvdev(0));
}

TEST(KeyCodesTest, ModifierMaskKeepsOnlyTheFourModifiers) {
  struct Case {
    std::uint32_t modifiers;
    std::uint16_t mask;
  };
  const Case cases[] = {
      {0, 0},
      {kShift, 1},
      {kControl | kOption, 4 | 8},
      {kCommand, 64},
      {kShift | kControl | kOption | kCommand, 1 | 4 | 8 | 64},
      {kControl | kOption | kCapsLock | 0x800000 | 0x200000 | 0xFFFF, 4 | 8},  // caps, function, pad
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modifiers);
    EXPECT_EQ(xModifierMask(c.modifiers), c.mask);
  }
  EXPECT_EQ(modifiersFromXState(1 | 2 | 4 | 8 | 16 | 64), kShift | kCapsLock | kControl | kOption | kCommand);
}

}  // namespace
}  // namespace vok::hotkey
