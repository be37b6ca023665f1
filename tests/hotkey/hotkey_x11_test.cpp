// The global hotkey on a private X server, pressed with xdotool.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "hotkey/hotkey_manager.h"
#include "hotkey/key_codes.h"
#include "hotkey/key_names.h"
#include "hotkey/x11_connection.h"
#include "hotkey/x11_fixture.h"
#include "hotkey/x11_hotkey_service.h"
#include "support/log_capture.h"

namespace vok::hotkey {
namespace {

using test::runOnDisplay;

// Stored key codes; the X keycode is the evdev code plus kXKeycodeOffset.
constexpr std::uint16_t kK = 40;
constexpr std::uint16_t kL = 37;

// Queued onto the Qt event loop, so a press reaches onTrigger only while the test runs the loop,
// as waitFor and runFor do.
void post(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

class HotkeyX11Test : public test::X11Test<QCoreApplication> {
 protected:
  // Opens a real X11 service, wires the trigger to count, and registers. count must outlive the
  // manager because the trigger holds a reference to it.
  std::unique_ptr<HotkeyManager> manager(std::uint16_t keyCode, std::uint32_t modifiers, int& count) {
    auto service = X11HotkeyService::open();
    EXPECT_TRUE(service);
    auto result = std::make_unique<HotkeyManager>(std::move(service), post);
    result->onTrigger = [&count] { ++count; };
    result->keyCode = keyCode;
    result->modifiers = modifiers;
    result->registerHotkey();
    return result;
  }
  void TearDown() override {
    // The whole program shares one server, so any key a failed test left down is released and both
    // locks are turned off.
    runOnDisplay("xdotool keyup ctrl alt k l");
    setLocks(false, false);
  }
  // The lock modifiers in force, as the pointer's state reports them.
  static std::uint16_t lockState() {
    // Each query opens a new connection. The pointer's mask includes the lock modifiers, and a
    // failed query counts as 0.
    X11Connection connection;
    XcbReply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(
        connection.get(), xcb_query_pointer(connection.get(), connection.root()), nullptr));
    return reply ? reply->mask : 0;
  }
  static void setLocks(bool numLock, bool capsLock) {
    const std::uint16_t state = lockState();
    // The code treats Mod2 as NumLock. A lock key is pressed only when its state differs, because
    // each press flips it.
    if (((state & XCB_MOD_MASK_2) != 0) != numLock) runOnDisplay("xdotool key Num_Lock");
    if (((state & XCB_MOD_MASK_LOCK) != 0) != capsLock) runOnDisplay("xdotool key Caps_Lock");
    const std::uint16_t now = lockState();
    EXPECT_EQ((now & XCB_MOD_MASK_2) != 0, numLock);
    EXPECT_EQ((now & XCB_MOD_MASK_LOCK) != 0, capsLock);
  }
};

TEST_F(HotkeyX11Test, FiresOncePerPressWithAndWithoutLocks) {
  int count = 0;
  const auto hotkey = manager(kK, kControl | kOption, count);
  struct Locks {
    bool numLock;
    bool capsLock;
  };
  // Every NumLock and CapsLock combination: the lock bits in a press's state must not stop the
  // hotkey from firing.
  const Locks cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  int expected = 0;
  for (const auto& locks : cases) {
    SCOPED_TRACE(testing::Message() << "NumLock " << locks.numLock << " CapsLock " << locks.capsLock);
    setLocks(locks.numLock, locks.capsLock);
    for (int press = 0; press < 2; ++press) {
      ASSERT_EQ(runOnDisplay("xdotool key ctrl+alt+k"), 0);
      ++expected;
      // The exact comparison that follows catches a second fire that was already delivered.
      EXPECT_TRUE(waitFor([&] { return count >= expected; }));
      EXPECT_EQ(count, expected);
    }
  }
  // Without its modifiers the key is not the hotkey; the next real press is counted alone.
  ASSERT_EQ(runOnDisplay("xdotool key k ctrl+k ctrl+alt+k"), 0);
  EXPECT_TRUE(waitFor([&] { return count > expected; }));
  EXPECT_EQ(count, expected + 1);
}

TEST_F(HotkeyX11Test, AHeldCombinationFiresOnce) {
  int count = 0;
  const auto hotkey = manager(kK, kControl | kOption, count);
  // All three keys stay down, so the server's key repeat sends further K presses, and these must
  // not fire again.
  ASSERT_EQ(runOnDisplay("xdotool keydown ctrl+alt+k"), 0);
  EXPECT_TRUE(waitFor([&] { return count >= 1; }));
  runFor(1500);  // well past the server's repeat delay (660 ms) at 25 repeats a second
  ASSERT_EQ(runOnDisplay("xdotool keyup ctrl+alt+k"), 0);
  // After the release, a fresh press fires again, for 2 in total.
  ASSERT_EQ(runOnDisplay("xdotool key ctrl+alt+k"), 0);
  EXPECT_TRUE(waitFor([&] { return count >= 2; }));
  EXPECT_EQ(count, 2);
}

TEST_F(HotkeyX11Test, ANewCombinationReplacesTheOldAndKeyCodeZeroRemovesIt) {
  int count = 0;
  const auto hotkey = manager(kK, kControl | kOption, count);
  // Same modifiers, new key.
  hotkey->keyCode = kL;
  hotkey->registerHotkey();
  // A grab of its own marks when every press before it has been delivered.
  int marks = 0;
  // Its press comes last in each xdotool line below, so count can be checked as soon as marks
  // rises.
  const auto marker = manager(kK, kShift | kControl, marks);
  ASSERT_EQ(runOnDisplay("xdotool key ctrl+alt+k ctrl+alt+l shift+ctrl+k"), 0);
  EXPECT_TRUE(waitFor([&] { return marks == 1; }));
  // Only Ctrl+Alt+L was counted; Ctrl+Alt+K is no longer grabbed.
  EXPECT_EQ(count, 1);

  hotkey->keyCode = 0;
  hotkey->registerHotkey();
  // keyCode 0 drops the registration, so neither earlier combination fires.
  EXPECT_FALSE(hotkey->registered());
  ASSERT_EQ(runOnDisplay("xdotool key ctrl+alt+k ctrl+alt+l shift+ctrl+k"), 0);
  EXPECT_TRUE(waitFor([&] { return marks == 2; }));
  EXPECT_EQ(count, 1);
}

TEST_F(HotkeyX11Test, ACombinationHeldByAnotherProgramIsReportedOnceAndHarmless) {
  // The other program: a plain client grabbing Ctrl+Alt+K first.
  X11Connection other;
  ASSERT_TRUE(other.ok());
  // The same X keycode that kK turns into: evdev code plus offset.
  const auto keycode = static_cast<xcb_keycode_t>(*evdevFromKeyCode(kK) + kXKeycodeOffset);
  // A checked request, so the other client's grab is known to be in place before the manager tries
  // its own.
  std::unique_ptr<xcb_generic_error_t, FreeReply> error(xcb_request_check(
      other.get(), xcb_grab_key_checked(other.get(), 1, other.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                        keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
  ASSERT_FALSE(error);

  test::LogCapture log;
  int count = 0;
  auto hotkey = manager(kK, kControl | kOption, count);
  // It counts as registered despite the refused grab, and the checks below expect exactly one log
  // line.
  EXPECT_TRUE(hotkey->registered());
  const std::string text = log.text();
  EXPECT_NE(text.find("hotkey: "), std::string::npos) << text;
  EXPECT_NE(text.find("held by another program"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;  // one line

  // The other program lets go: registering again works.
  xcb_ungrab_key(other.get(), keycode, other.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
  // The reply forces a round trip, so the ungrab has reached the server before the grab is
  // retried.
  XcbReply<xcb_get_input_focus_reply_t> sync(
      xcb_get_input_focus_reply(other.get(), xcb_get_input_focus(other.get()), nullptr));
  // Registering again retries the grab, which now succeeds.
  hotkey->registerHotkey();
  ASSERT_EQ(runOnDisplay("xdotool key ctrl+alt+k"), 0);
  EXPECT_TRUE(waitFor([&] { return count == 1; }));
}

TEST_F(HotkeyX11Test, KeyNamesFollowTheServersLayout) {
  struct Case {
    const char* layout;
    const char* q;
    const char* two;
  };
  // us comes last again so the shared server keeps the layout the other tests expect.
  const Case cases[] = {{"us", "Q", "2"}, {"fr", "A", "\u00C9"}, {"us", "Q", "2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    ASSERT_EQ(runOnDisplay(std::string("setxkbmap ") + c.layout), 0);
    const auto layout = XkbKeyLayout::fromDisplay();
    ASSERT_TRUE(layout);
    // Codes 12 and 19 are named from the live server's keymap, which setxkbmap has just changed.
    EXPECT_EQ(hotkeyDisplayString(12, kCommand, layout.get()), std::string("\u2318") + c.q);
    EXPECT_EQ(hotkeyDisplayString(19, 0, layout.get()), c.two);
  }
}

}  // namespace
}  // namespace vok::hotkey
