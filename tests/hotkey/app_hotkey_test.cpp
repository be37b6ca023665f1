// The app's hotkey door end to end on a private X server: a selection in a real window, the
// key pressed with xdotool, the lookup against the fake data service, the alert or the prompt.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

#include "app/app_delegate.h"
#include "hotkey/key_codes.h"
#include "hotkey/x11_connection.h"
#include "hotkey/x11_fixture.h"
#include "settings/config_dir.h"
#include "support/fake_service.h"
#include "support/temp_config.h"

namespace vok::app {
namespace {

using test::runOnDisplay;

// Key code stored as hotkeyKeyCode in the settings. The tests expect xdotool's ctrl+alt+k to fire
// the hotkey set with it plus Control and Option. The last test turns it into an X keycode,
// through evdevFromKeyCode plus kXKeycodeOffset, so that another client can grab the same key.
constexpr std::uint16_t kK = 40;

// No keyring in tests: the legacy "password" member carries the password.
void writeSettings(int keyCode, std::uint32_t modifiers) {
  ensureConfigDirectory();
  const std::string path = configPath("config.json");
  // Mode "w" truncates any earlier config.json, so the app reads only these four members.
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) throw std::runtime_error("cannot write " + path);
  // keyCode is printed with %d and the modifier bit mask with %u. SetUp passes 40 and kControl |
  // kOption.
  std::fprintf(file, R"({"username":"demo","password":"demo","hotkeyKeyCode":%d,"hotkeyModifiers":%u})",
               keyCode, modifiers);
  std::fclose(file);
}

// Closes every modal box as it appears and keeps what it said.
class ModalWatcher : public QObject {
 public:
  // The timer fires inside whatever event loop is running, including a nested one that a modal box
  // may run. So boxes are closed while the test sits in waitFor.
  ModalWatcher() {
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
    timer_.start(10);
  }
  // One entry per closed box, in order. A message box is recorded as its text, a newline and its
  // informative text. Any other dialog is recorded as "dialog:" followed by each QLabel's text.
  std::vector<QString> seen;

 private:
  // QMessageBox is tested first because it is itself a QDialog and would otherwise fall into the
  // generic branch.
  void check() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(window)) {
        seen.push_back(box->text() + "\n" + box->informativeText());
        // done(0) hides the box, so the isVisible check keeps it from being recorded again on the
        // next tick.
        box->done(0);
      } else if (auto* dialog = qobject_cast<QDialog*>(window)) {
        QString text = "dialog:";
        for (const auto* label : dialog->findChildren<QLabel*>()) text += " " + label->text();
        seen.push_back(text);
        dialog->reject();
      }
    }
  }
  QTimer timer_;
};

class AppHotkeyTest : public test::X11Test<QApplication> {
 protected:
  void SetUp() override {
    test::X11Test<QApplication>::SetUp();
    // With no session bus address the launch finds no bus. The settings written below carry the
    // password themselves.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    fake_.addAccount("demo", "demo");
    fake_.addRecord("N0CALL", {{"call", "N0CALL"}, {"name", "Example"}, {"country", "United States"}});
    // Points the app's lookups at the fake service, which knows account demo/demo and one record
    // for N0CALL.
    setenv("VOK_SERVICE_URL", fake_.baseUrl().c_str(), 1);
    // The launch update check: a closed port, so it fails at once and shows nothing.
    setenv("VOK_UPDATE_URL", "http://127.0.0.1:1/version.json", 1);
    // Written before any test creates its AppDelegate, so launch reads this hotkey.
    writeSettings(kK, hotkey::kControl | hotkey::kOption);
    field_.setGeometry(100, 100, 400, 30);
    field_.show();
    // The window must have a native id before xdotool can focus it.
    ASSERT_TRUE(waitFor([&] { return field_.winId() != 0 && field_.isVisible(); }));
  }
  // Only the environment is restored here; config_, fake_ and field_ end with the fixture object.
  void TearDown() override {
    unsetenv("VOK_SERVICE_URL");
    unsetenv("VOK_UPDATE_URL");
  }

  // Selects with a real drag, from 2 to 395 pixels across the 400-pixel field at mid-height of its
  // 30. The X server then sees a mouse selection, which setText alone does not make.
  void selectWithTheMouse(const QString& text) {
    field_.setText(text);
    // --sync waits until the field has focus, so the drag and later keys reach it.
    ASSERT_EQ(runOnDisplay("xdotool windowfocus --sync " + std::to_string(field_.winId())), 0);
    const QPoint from = field_.mapToGlobal(QPoint(2, 15));
    const QPoint to = field_.mapToGlobal(QPoint(395, 15));
    ASSERT_EQ(runOnDisplay("xdotool mousemove " + std::to_string(from.x()) + " " + std::to_string(from.y()) +
                           " mousedown 1 mousemove " + std::to_string(to.x()) + " " + std::to_string(to.y()) +
                           " mouseup 1"),
              0);
    // Waits until Qt itself has seen the whole text selected.
    ASSERT_TRUE(waitFor([&] { return field_.selectedText() == text; }));
  }

  test::TempConfig config_;
  test::FakeService fake_;
  QLineEdit field_;
};

// The text holds "n0call" in lower case. The lookup must find it and ask for N0CALL, and the
// fake's record then shows its call and name in one box.
TEST_F(AppHotkeyTest, ASelectedCallsignIsLookedUpOnTheHotkey) {
  ModalWatcher watcher;
  AppDelegate delegate;
  ASSERT_TRUE(delegate.trustedAtLaunch());
  delegate.launch();
  int shown = 0;
  // Connected after launch, so shown counts only lookups this test triggers.
  QObject::connect(&delegate, &AppDelegate::resultShown, [&] { ++shown; });
  selectWithTheMouse("cq cq de n0call k");
  ASSERT_EQ(runOnDisplay("xdotool key ctrl+alt+k"), 0);
  ASSERT_TRUE(waitFor([&] { return shown == 1; }, 10000));
  // Exactly one box, which also shows that the launch update check against the closed port
  // displayed nothing.
  ASSERT_EQ(watcher.seen.size(), 1u);
  EXPECT_TRUE(watcher.seen[0].contains("N0CALL")) << watcher.seen[0].toStdString();
  EXPECT_TRUE(watcher.seen[0].contains("Example")) << watcher.seen[0].toStdString();
  // The result also lands as the last item of the delegate's entries.
  EXPECT_EQ(delegate.entries().lastItem->text().contains("N0CALL"), true);

  // The application action takes the same road.
  delegate.runAction("lookup-selection");
  // A second resultShown means the action reran the same lookup on the same selection.
  ASSERT_TRUE(waitFor([&] { return shown == 2; }, 10000));
  EXPECT_TRUE(watcher.seen.back().contains("N0CALL"));
}

TEST_F(AppHotkeyTest, WithoutACallsignSelectedThePromptOpens) {
  ModalWatcher watcher;
  AppDelegate delegate;
  delegate.launch();
  selectWithTheMouse("no callsign in here");
  field_.deselect();  // PRIMARY keeps the text; the copy finds nothing selected
  ASSERT_EQ(runOnDisplay("xdotool key ctrl+alt+k"), 0);
  // Neither method yields a callsign here: PRIMARY has none, and the copy finds nothing selected.
  // The app must therefore open its prompt, a dialog labelled "VOK Lookup".
  ASSERT_TRUE(waitFor([&] { return !watcher.seen.empty(); }, 10000));
  EXPECT_TRUE(watcher.seen[0].startsWith("dialog:")) << watcher.seen[0].toStdString();
  EXPECT_TRUE(watcher.seen[0].contains("VOK Lookup")) << watcher.seen[0].toStdString();
}

// Counts the C keys that reach a widget.
class CKeyCounter : public QObject {
 public:
  int presses = 0;

 protected:
  // Any C key press counts, with or without modifiers. Returning the base filter's result lets the
  // event still reach the field.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_C) ++presses;
    return QObject::eventFilter(watched, event);
  }
};

TEST_F(AppHotkeyTest, ATerminalInFrontGetsNoCopyKeystrokeAndThePromptOpens) {
  // WM_CLASS holds instance and class as two NUL-terminated strings. sizeof includes the final
  // NUL, so 12 bytes are written.
  static const char kClass[] = "xterm\0XTerm";
  hotkey::X11Connection connection;
  xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(field_.winId()),
                      XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
  // The reply comes only after the server has handled the property change, so the class is set
  // before the app looks at it.
  hotkey::XcbReply<xcb_get_input_focus_reply_t> sync(
      xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
  CKeyCounter keys;
  field_.installEventFilter(&keys);
  ModalWatcher watcher;
  AppDelegate delegate;
  delegate.launch();
  field_.setText("tail -f all.adi");
  ASSERT_EQ(runOnDisplay("xdotool windowfocus --sync " + std::to_string(field_.winId())), 0);
  // An empty PRIMARY leaves the copy as the only source. Because the front window counts as a
  // terminal, the copy is skipped and the prompt must open.
  QGuiApplication::clipboard()->clear(QClipboard::Selection);
  ASSERT_EQ(runOnDisplay("xdotool key ctrl+alt+k"), 0);
  ASSERT_TRUE(waitFor([&] { return !watcher.seen.empty(); }, 10000));
  EXPECT_TRUE(watcher.seen[0].contains("VOK Lookup")) << watcher.seen[0].toStdString();
  // Zero C presses means no synthetic copy keystroke was sent to the terminal.
  EXPECT_EQ(keys.presses, 0);
}

TEST_F(AppHotkeyTest, ACombinationHeldByAnotherProgramLeavesTheAppWorking) {
  hotkey::X11Connection other;
  // The dereference relies on evdevFromKeyCode having a value for key code 40.
  const auto keycode = static_cast<xcb_keycode_t>(*hotkey::evdevFromKeyCode(kK) + hotkey::kXKeycodeOffset);
  // Another client grabs the same key with Control and Mod1 on the root window before the app
  // launches. The app's own grab of it should then fail.
  hotkey::XcbReply<xcb_generic_error_t> error(xcb_request_check(
      other.get(), xcb_grab_key_checked(other.get(), 1, other.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                        keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
  // A null error means the other client now holds the combination.
  ASSERT_FALSE(error);
  ModalWatcher watcher;
  AppDelegate delegate;
  // The app logs to stderr in its own name: read what launch wrote there.
  std::FILE* captured = std::tmpfile();
  ASSERT_TRUE(captured);
  // stderr is flushed before the swap so earlier buffered output does not land in the file. dup
  // keeps the real descriptor so it can be put back afterwards.
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(fileno(captured), 2);
  delegate.launch();
  dup2(saved, 2);
  close(saved);
  // Reads up to 4096 bytes and trims the string to the count actually read.
  std::string text(4096, '\0');
  std::rewind(captured);
  text.resize(std::fread(text.data(), 1, text.size(), captured));
  std::fclose(captured);
  EXPECT_NE(text.find("hotkey: \u2303\u2325K (key code 40) is held by another program"), std::string::npos)
      << text;
  int shown = 0;
  QObject::connect(&delegate, &AppDelegate::resultShown, [&] { ++shown; });
  selectWithTheMouse("n0call");
  // The hotkey is unavailable, but the action must still look up the selection.
  delegate.runAction("lookup-selection");
  ASSERT_TRUE(waitFor([&] { return shown == 1; }, 10000));
  EXPECT_TRUE(watcher.seen[0].contains("N0CALL"));
}

}  // namespace
}  // namespace vok::app
