// The recorder control offscreen, fed key events as the X11 platform delivers them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <vector>

#include "hotkey/hotkey_recorder_view.h"
#include "hotkey/key_codes.h"
#include "support/qt_wait.h"

namespace vok::hotkey {
namespace {

// The four modifier flags the recorder shows; kCapsLock is kept apart from them.
constexpr std::uint32_t kAll = kControl | kOption | kShift | kCommand;
// Bits of the X modifier state: Shift, Lock, Control, Mod1 and Mod4.
constexpr std::uint16_t kXShift = 1, kXLock = 2, kXControl = 4, kXMod1 = 8, kXMod4 = 64;

class HotkeyRecorderViewTest : public ::testing::Test {
 protected:
  // Builds a shown, active window holding the recorder and a line edit, and gives the recorder a
  // keymap compiled from the us layout. Every capture is collected. Focus starts on the line edit,
  // so recording has to take focus itself.
  HotkeyRecorderViewTest() {
    auto* layout = new QVBoxLayout(&window_);
    view_ = new HotkeyRecorderView;
    other_ = new QLineEdit;
    layout->addWidget(view_);
    layout->addWidget(other_);
    view_->setKeyLayout(XkbKeyLayout::fromNames("us"));
    view_->onCapture = [this](std::uint16_t keyCode, std::uint32_t modifiers) {
      captured_.emplace_back(keyCode, modifiers);
    };
    window_.show();
    window_.activateWindow();
    // Waits up to five seconds for the window to become active before focus is moved.
    test::waitFor([this] { return window_.isActiveWindow(); }, 5000);
    other_->setFocus();
  }
  void click() {
    // A left-button press alone starts recording; no release is sent.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), view_->mapToGlobal(QPointF(10, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_, &press);
  }
  // A key press as Qt's X11 platform delivers it: X keycode and X modifier state.
  void press(std::uint16_t stored, Qt::Key key, std::uint16_t xState, Qt::KeyboardModifiers held = {}) {
    // The stored code maps to an evdev code, plus kXKeycodeOffset, to the X keycode sent as the
    // native scan code. Codes without a mapping, such as 0, send 0. The X state goes in as the
    // native modifiers.
    const auto evdev = evdevFromKeyCode(stored);
    QKeyEvent event(QEvent::KeyPress, key, held, evdev ? *evdev + kXKeycodeOffset : 0, 0, xState);
    QApplication::sendEvent(view_, &event);
  }

  QWidget window_;
  HotkeyRecorderView* view_ = nullptr;
  QLineEdit* other_ = nullptr;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> captured_;
};

TEST_F(HotkeyRecorderViewTest, StartsEmptyAtItsSize) {
  HotkeyRecorderView fresh;
  EXPECT_EQ(fresh.keyCode, 0);
  EXPECT_EQ(fresh.modifiers, 0u);
  EXPECT_FALSE(fresh.recording);
  EXPECT_FALSE(fresh.onCapture);
  // The fixture's view reads "Not set" because its key code is still 0.
  EXPECT_EQ(fresh.sizeHint(), QSize(150, 26));
  EXPECT_EQ(view_->text(), "Not set");
}

TEST_F(HotkeyRecorderViewTest, AClickRecordsTheNextKeyWithItsModifiers) {
  struct Case {
    std::uint16_t stored;
    Qt::Key key;
    std::uint16_t xState;
    std::uint32_t modifiers;
    const char* shown;
  };
  // Fields: stored code, Qt key, X state bits, expected flags and text. No Qt modifiers are
  // passed, so the flags come from the X state alone. The symbols follow one fixed order:
  // kXMod4|kXShift yields the last two symbols of the all-modifier case.
  const Case cases[] = {
      {40, Qt::Key_K, kXControl | kXMod1 | kXShift | kXMod4, kAll, "\u2303\u2325\u21E7\u2318K"},
      {40, Qt::Key_K, kXMod4 | kXShift, kShift | kCommand, "\u21E7\u2318K"},
      {53, Qt::Key_Escape, 0, 0, "\u238B"},
      {36, Qt::Key_Return, kXControl, kControl, "\u2303\u21A9"},
      {48, Qt::Key_Tab, kXMod1, kOption, "\u2325\u21E5"},
      {96, Qt::Key_F5, 0, 0, "F5"},
      {12, Qt::Key_Q, 0, 0, "Q"},
      {40, Qt::Key_K, kXControl | kXLock, kControl | kCapsLock, "\u2303K"},  // caps lock kept, not shown
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    // Each case clicks again, because capturing one key ends recording.
    click();
    EXPECT_TRUE(view_->recording);
    EXPECT_TRUE(view_->hasFocus());
    EXPECT_EQ(view_->text(), QString::fromUtf8("Press keys\u2026"));
    // One press ends recording, stores the key and flags, and calls onCapture once.
    press(c.stored, c.key, c.xState);
    EXPECT_FALSE(view_->recording);
    EXPECT_EQ(view_->keyCode, c.stored);
    EXPECT_EQ(view_->modifiers, c.modifiers);
    EXPECT_EQ(view_->text().toStdString(), c.shown);
    ASSERT_EQ(captured_.size(), i + 1);
    EXPECT_EQ(captured_.back(), std::make_pair(c.stored, c.modifiers));
  }
}

TEST_F(HotkeyRecorderViewTest, ModifierPressesAndUnknownKeysKeepItRecording) {
  click();
  // Modifier keys alone, sent with stored code 0, leave recording on, and so does an unknown key.
  press(0, Qt::Key_Control, kXControl, Qt::ControlModifier);
  press(0, Qt::Key_Alt, kXControl | kXMod1, Qt::ControlModifier | Qt::AltModifier);
  QKeyEvent unknown(QEvent::KeyPress, Qt::Key_unknown, {}, 0, 0, 0);
  QApplication::sendEvent(view_, &unknown);
  EXPECT_TRUE(view_->recording);
  EXPECT_TRUE(captured_.empty());
  // Without an X state (another platform), Qt's modifiers count.
  press(37, Qt::Key_L, 0, Qt::ControlModifier | Qt::MetaModifier);
  EXPECT_EQ(captured_, (std::vector<std::pair<std::uint16_t, std::uint32_t>>{{37, kControl | kCommand}}));
}

TEST_F(HotkeyRecorderViewTest, KeysOutsideRecordingAndFocusLossChangeNothing) {
  view_->keyCode = 40;
  view_->modifiers = kControl | kOption;
  view_->setFocus();
  // Focused but not recording, so the key is ignored.
  press(12, Qt::Key_Q, kXControl);
  EXPECT_EQ(view_->keyCode, 40);
  click();
  // Moving focus away ends recording without a capture.
  other_->setFocus();
  EXPECT_FALSE(view_->recording);
  press(12, Qt::Key_Q, kXControl);
  EXPECT_EQ(view_->keyCode, 40);
  EXPECT_EQ(view_->modifiers, kControl | kOption);
  EXPECT_TRUE(captured_.empty());
  // The text still shows the values set directly at the start, not the ignored key.
  EXPECT_EQ(view_->text().toStdString(), "\u2303\u2325K");
}

TEST_F(HotkeyRecorderViewTest, RecordingIsDrawnInTheAccentColour) {
  view_->resize(150, 26);
  const QColor accent = view_->palette().color(QPalette::Highlight);
  // Counts pixels in a grab of the view that exactly equal the palette's highlight colour.
  const auto accentPixels = [&] {
    const QImage image = view_->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == accent;
    }
    return count;
  };
  EXPECT_EQ(accentPixels(), 0);
  click();
  EXPECT_GT(accentPixels(), 150);  // at least the border
}

}  // namespace
}  // namespace vok::hotkey
