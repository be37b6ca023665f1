// Stored combinations in the desktop portal's trigger form (keymap compiled from names).

#include <gtest/gtest.h>

#include "hotkey/key_codes.h"
#include "hotkey/portal_trigger.h"

namespace vok::hotkey {
namespace {

// Modifiers come in CTRL, ALT, SHIFT, LOGO order, then the key's name. value_or turns a missing
// trigger into text, so a failure prints it.
TEST(PortalTriggerTest, ModifiersThenTheKeysymName) {
  struct Case {
    std::uint16_t keyCode;
    std::uint32_t modifiers;
    const char* trigger;
  };
  const Case cases[] = {
      {40, kControl | kOption, "CTRL+ALT+k"},
      {40, kControl | kOption | kShift | kCommand, "CTRL+ALT+SHIFT+LOGO+k"},
      {40, kControl | kCapsLock | 0xFFFF, "CTRL+k"},  // lock and device bits are not modifiers
      {96, 0, "F5"},
      {36, kCommand, "LOGO+Return"},
      {49, kShift, "SHIFT+space"},
      {19, kControl, "CTRL+2"},
      {43, kOption, "ALT+comma"},
      {126, kControl, "CTRL+Up"},
      {53, 0, "Escape"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portalTrigger(c.keyCode, c.modifiers).value_or("(none)"), c.trigger)
        << "key code " << c.keyCode << " modifiers " << std::hex << c.modifiers;
  }
}

TEST(PortalTriggerTest, KeysWithoutAPhysicalKeyHaveNoTrigger) {
  // With Control held, each of these codes gives no trigger at all, not a modifiers-only string;
  // 52 is also unmapped in the key code tests.
  for (const std::uint16_t keyCode : {std::uint16_t{0xFFFF}, std::uint16_t{52}, std::uint16_t{127}}) {
    EXPECT_FALSE(portalTrigger(keyCode, kControl)) << keyCode;
  }
}

}  // namespace
}  // namespace vok::hotkey
