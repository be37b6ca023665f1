// Which Qt formats give back which X targets.

#include <gtest/gtest.h>

#include "hotkey/clipboard.h"

namespace vok::hotkey {
namespace {

// Each case hands qtFormatsFor the X targets a selection offers and expects the Qt formats back;
// the case label is streamed on a failure.
TEST(ClipboardTest, TheTextGoesInOnceAsPlainTextAndEveryOtherTargetAsItIs) {
  struct Case {
    const char* what;
    ClipboardContents targets;
    ClipboardContents formats;
  };
  // TARGETS and TIMESTAMP are dropped, and STRING's bytes come back re-encoded under text/plain.
  // UTF8_STRING's bytes win text/plain even though a text/plain target comes earlier. A repeated
  // image/png keeps its first value, while PIXMAP, DELETE and the Qt image target vanish.
  const Case cases[] = {
      {"X text only", {{"TARGETS", "atoms"}, {"UTF8_STRING", "\xC3\xA9t\xC3\xA9"}}, {{"text/plain", "\xC3\xA9t\xC3\xA9"}}},
      {"Latin-1 only", {{"STRING", "\xE9t\xE9"}}, {{"text/plain", "\xC3\xA9t\xC3\xA9"}}},
      {"UTF-8 wins over the rest",
       {{"TIMESTAMP", "t"},
        {"COMPOUND_TEXT", "ct"},
        {"STRING", "?"},
        {"text/plain;charset=utf-8", "u8"},
        {"text/plain", "plain"},
        {"UTF8_STRING", "utf8"},
        {"TEXT", "?"}},
       {{"COMPOUND_TEXT", "ct"}, {"text/plain", "utf8"}, {"text/plain;charset=utf-8", "u8"}}},
      {"password hint and image kept",
       {{"text/plain", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}, {"application/x-qt-image", "png"},
        {"image/png", "png"}, {"PIXMAP", "id"}, {"DELETE", ""}, {"image/png", "again"}},
       {{"text/plain", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}, {"image/png", "png"}}},
  };
  for (const auto& [what, targets, formats] : cases) EXPECT_EQ(qtFormatsFor(targets), formats) << what;
}

}  // namespace
}  // namespace vok::hotkey
