// Reading the selection from a real window on a private X server: PRIMARY, the synthetic copy
// and the clipboard put back as it was.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>

#include <atomic>
#include <thread>

#include "hotkey/capture.h"
#include "hotkey/clipboard.h"
#include "hotkey/x11_capture.h"
#include "hotkey/x11_fixture.h"

namespace vok::hotkey {
namespace {

using test::runOnDisplay;

// Runs work on a thread of its own while the main loop keeps serving our window's selections.
template <typename Work>
auto offMainThread(Work work) {
  decltype(work()) result{};
  std::atomic<bool> done = false;
  std::thread thread([&] {
    result = work();
    done = true;
  });
  const bool finished = test::X11Test<QApplication>::waitFor([&] { return done.load(); }, 10000);
  thread.join();
  EXPECT_TRUE(finished);
  return result;
}

ClipboardContents clipboardNow() {
  return offMainThread([] { return X11Capture(nullptr).clipboardContents(); });
}

QByteArray pngBytes() {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  image.setPixelColor(1, 2, QColor(250, 0, 5));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class CaptureX11Test : public test::X11Test<QApplication> {
 protected:
  void SetUp() override {
    test::X11Test<QApplication>::SetUp();
    field_ = std::make_unique<QLineEdit>();
    field_->setText("worked dl1abc on 20 m");
    field_->setGeometry(100, 100, 400, 30);
    field_->show();
    ASSERT_TRUE(waitFor([&] { return field_->isVisible() && field_->winId() != 0; }));
    focus();
  }
  void focus() {
    ASSERT_EQ(runOnDisplay("xdotool windowfocus --sync " + std::to_string(field_->winId())), 0);
    ASSERT_TRUE(waitFor([&] { return field_->hasFocus(); }));
  }
  // A mouse drag over the whole text, which is what sets PRIMARY.
  void selectAllWithTheMouse() {
    const QPoint from = field_->mapToGlobal(QPoint(2, 15));
    const QPoint to = field_->mapToGlobal(QPoint(395, 15));
    ASSERT_EQ(runOnDisplay("xdotool mousemove " + std::to_string(from.x()) + " " + std::to_string(from.y()) +
                           " mousedown 1 mousemove " + std::to_string(to.x()) + " " + std::to_string(to.y()) +
                           " mouseup 1"),
              0);
    ASSERT_TRUE(waitFor([&] { return field_->selectedText() == field_->text(); }));
  }
  void setWindowClass(const char* instanceAndClass, std::size_t length) {
    X11Connection connection;
    xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(field_->winId()),
                        XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(length),
                        instanceAndClass);
    XcbReply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
  }
  // The clipboard as another program left it: owned by this process, a text and an image.
  static ClipboardContents fillClipboard() {
    const ClipboardContents contents = {
        {"text/plain", "previous text \xC3\xA9"},
        {"image/png", pngBytes().toStdString()},
    };
    restoreClipboardWithQt(contents);
    return contents;
  }

  std::unique_ptr<QLineEdit> field_;
};

TEST_F(CaptureX11Test, APrimarySelectionIsReadAndItsCallsignFound) {
  selectAllWithTheMouse();
  const auto text = offMainThread([] { return X11Capture(restoreClipboardWithQt).selectedText(); });
  EXPECT_EQ(text, "worked dl1abc on 20 m");
  const auto callsign = offMainThread([] {
    X11Capture capture(restoreClipboardWithQt);
    return captureSelectedCallsign(capture);
  });
  EXPECT_EQ(callsign, "DL1ABC");
}

TEST_F(CaptureX11Test, TheFrontWindowsClassIsReadLowerCased) {
  static const char kClass[] = "Navigator\0Firefox";
  setWindowClass(kClass, sizeof kClass);
  EXPECT_EQ(offMainThread([] { return X11Capture(nullptr).frontClass(); }), "navigator firefox ");
}

TEST_F(CaptureX11Test, TheCopyReadsTheSelectionAndPutsTheClipboardBack) {
  const ClipboardContents before = fillClipboard();
  ASSERT_EQ(clipboardNow(), before);
  field_->setText("QSO with g4xyz");
  selectAllWithTheMouse();
  const auto copied = offMainThread([] { return X11Capture(restoreClipboardWithQt).copiedText(); });
  EXPECT_EQ(copied, "QSO with g4xyz");
  EXPECT_EQ(clipboardNow(), before);
}

TEST_F(CaptureX11Test, ACopyThatYieldsNothingStillLeavesTheClipboardAsItWas) {
  const ClipboardContents before = fillClipboard();
  field_->deselect();
  const auto copied = offMainThread([] { return X11Capture(restoreClipboardWithQt).copiedText(); });
  EXPECT_EQ(copied, std::nullopt);
  EXPECT_EQ(clipboardNow(), before);
}

TEST_F(CaptureX11Test, AnEmptyClipboardIsEmptyAgainAfterACopy) {
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(clipboardNow().empty());
  selectAllWithTheMouse();
  const auto copied = offMainThread([] { return X11Capture(restoreClipboardWithQt).copiedText(); });
  EXPECT_EQ(copied, "worked dl1abc on 20 m");
  EXPECT_TRUE(clipboardNow().empty());
}

TEST_F(CaptureX11Test, ABrowserIsAskedToCopyFirst) {
  static const char kClass[] = "Navigator\0firefox";
  setWindowClass(kClass, sizeof kClass);
  const ClipboardContents before = fillClipboard();
  selectAllWithTheMouse();
  // PRIMARY now holds another callsign: the browser's copy must win.
  QGuiApplication::clipboard()->setText("PRIMARY K1ABC", QClipboard::Selection);
  field_->setFocus();
  const auto callsign = offMainThread([] {
    X11Capture capture(restoreClipboardWithQt);
    return captureSelectedCallsign(capture);
  });
  EXPECT_EQ(callsign, "DL1ABC");
  EXPECT_EQ(clipboardNow(), before);
}

TEST_F(CaptureX11Test, NoCopyWhileAnotherProgramHoldsTheKeyboard) {
  const ClipboardContents before = fillClipboard();
  selectAllWithTheMouse();
  X11Connection locker;
  XcbReply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
      locker.get(),
      xcb_grab_keyboard(locker.get(), 0, locker.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                        XCB_GRAB_MODE_ASYNC),
      nullptr));
  ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
  const auto copied = offMainThread([] { return X11Capture(restoreClipboardWithQt).copiedText(); });
  EXPECT_EQ(copied, std::nullopt);
  EXPECT_EQ(clipboardNow(), before);
  EXPECT_EQ(field_->selectedText(), field_->text());
}

}  // namespace
}  // namespace vok::hotkey
