// Key combinations as written, with keymaps compiled from layout names (no display needed).

#include <gtest/gtest.h>

#include "hotkey/key_codes.h"
#include "hotkey/key_names.h"

namespace vok::hotkey {
namespace {

constexpr std::uint32_t kAll = kControl | kOption | kShift | kCommand;

TEST(KeyNamesTest, DisplayStrings) {
  const auto us = XkbKeyLayout::fromNames("us");
  const auto fr = XkbKeyLayout::fromNames("fr");
  ASSERT_TRUE(us && fr);
  struct Case {
    const KeyLayout* layout;
    std::uint16_t keyCode;
    std::uint32_t modifiers;
    const char* text;
  };
  const Case cases[] = {
      {us.get(), 0, kCommand, "Not set"},
      {us.get(), 0, 0, "Not set"},
      {us.get(), 40, kAll, "\u2303\u2325\u21E7\u2318K"},
      {us.get(), 40, kCommand | kShift, "\u21E7\u2318K"},
      {us.get(), 40, kControl | kOption | kCapsLock | 0xFFFF, "\u2303\u2325K"},
      {us.get(), 96, 0, "F5"},
      {us.get(), 53, 0, "\u238B"},
      {us.get(), 49, 0, "Space"},
      {us.get(), 36, kControl, "\u2303\u21A9"},
      {us.get(), 126, 0, "\u2191"},
      {us.get(), 12, 0, "Q"},
      {fr.get(), 12, 0, "A"},
      {us.get(), 0, 0, "Not set"},
      {us.get(), 19, 0, "2"},
      {fr.get(), 19, 0, "\u00C9"},  // é, upper-cased
      {fr.get(), 33, 0, "^"},       // a dead key
      {us.get(), 43, kOption, "\u2325,"},
      {us.get(), 117, 0, "Key117"},   // forward delete types a control character
      {us.get(), 1000, 0, "Key1000"}, // no such key
      {nullptr, 40, kControl, "\u2303Key40"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hotkeyDisplayString(cases[i].keyCode, cases[i].modifiers, cases[i].layout),
              cases[i].text);
  }
}

TEST(KeyNamesTest, EveryLetterKeyOfTheUsLayoutIsItsLetter) {
  const auto us = XkbKeyLayout::fromNames("us");
  ASSERT_TRUE(us);
  const std::uint16_t letters[26] = {0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46,
                                     45, 31, 35, 12, 15, 1,  17, 32, 9,  13, 7,  16, 6};
  // A's code is 0, which stands for no key at all.
  for (int i = 1; i < 26; ++i) {
    EXPECT_EQ(hotkeyDisplayString(letters[i], 0, us.get()), std::string(1, static_cast<char>('A' + i)));
  }
}

}  // namespace
}  // namespace vok::hotkey
