// Reading the selection from a real window on a private X server: PRIMARY, the synthetic copy
// and the clipboard put back as it was, with xclip as another program that owns it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>

#include <atomic>
#include <cstdio>
#include <map>
#include <sstream>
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

std::string outputOf(const std::string& command) {
  std::string output;
  std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  return output;
}

using Offer = std::map<std::string, std::string>;

// What the clipboard's owner offers, as xclip reads it: target to bytes, without the selection
// protocol's own targets.
Offer offered() {
  return offMainThread([] {
    Offer offer;
    std::istringstream targets(outputOf("xclip -o -selection clipboard -t TARGETS"));
    for (std::string target; std::getline(targets, target);) {
      if (target == "TARGETS" || target == "MULTIPLE" || target == "TIMESTAMP" || target == "SAVE_TARGETS") continue;
      offer[target] = outputOf("xclip -o -selection clipboard -t '" + target + "'");
    }
    return offer;
  });
}

xcb_window_t clipboardOwner() {
  X11Connection connection;
  XcbReply<xcb_intern_atom_reply_t> clipboard(xcb_intern_atom_reply(
      connection.get(), xcb_intern_atom(connection.get(), 0, 9, "CLIPBOARD"), nullptr));
  if (!clipboard) return XCB_NONE;
  XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection.get(), xcb_get_selection_owner(connection.get(), clipboard->atom), nullptr));
  return owner ? owner->owner : XCB_NONE;
}

// xclip as the clipboard's owner, offering these bytes as one target; its window.
xcb_window_t ownWithXclip(const std::string& target, const std::string& bytes) {
  const xcb_window_t before = clipboardOwner();
  std::FILE* pipe = popen(("xclip -selection clipboard -t '" + target + "' >/dev/null 2>&1").c_str(), "w");
  if (!pipe) return XCB_NONE;
  std::fwrite(bytes.data(), 1, bytes.size(), pipe);
  pclose(pipe);
  xcb_window_t owner = XCB_NONE;
  test::X11Test<QApplication>::waitFor([&] {
    owner = clipboardOwner();
    return owner != XCB_NONE && owner != before;
  });
  return owner;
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
  // The clipboard as a password manager's Qt program left it: a text with the hint that keeps it
  // out of clipboard histories, and an image.
  static Offer fillClipboard() {
    auto data = new QMimeData;
    data->setData("text/plain", "previous text \xC3\xA9");
    data->setData("x-kde-passwordManagerHint", "secret");
    data->setData("image/png", pngBytes());
    QGuiApplication::clipboard()->setMimeData(data);
    const Offer offer = offered();
    EXPECT_EQ(offer.count("x-kde-passwordManagerHint"), 1u);
    EXPECT_EQ(offer.count("image/png"), 1u);
    return offer;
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
  const Offer before = fillClipboard();
  field_->setText("QSO with g4xyz");
  selectAllWithTheMouse();
  const auto copied = offMainThread([] { return X11Capture(restoreClipboardWithQt).copiedText(); });
  EXPECT_EQ(copied, "QSO with g4xyz");
  EXPECT_EQ(offered(), before);
}

// Programs that paste (terminals, Tk, GTK, scripts) ask for the X text targets by name.
TEST_F(CaptureX11Test, AClipboardOfXTextComesBackWithTheSameTargetsAndBytes) {
  const std::pair<const char*, std::string> owners[] = {
      {"UTF8_STRING", "73 de g4xyz \xC3\xA9t\xC3\xA9"},
      {"STRING", "caf\xE9 au lait"},
  };
  for (const auto& [target, bytes] : owners) {
    SCOPED_TRACE(target);
    ASSERT_NE(ownWithXclip(target, bytes), XCB_NONE);
    const Offer before = offered();
    ASSERT_EQ(before.at(target), bytes);
    selectAllWithTheMouse();
    const auto copied = offMainThread([] { return X11Capture(restoreClipboardWithQt).copiedText(); });
    EXPECT_EQ(copied, "worked dl1abc on 20 m");
    const Offer after = offered();
    for (const auto& [name, data] : before) EXPECT_EQ(after.count(name) ? after.at(name) : "(none)", data) << name;
    for (const char* name : {"UTF8_STRING", "STRING", "TEXT"}) EXPECT_EQ(after.count(name), 1u) << name;
  }
}

TEST_F(CaptureX11Test, ACopyThatYieldsNothingLeavesTheClipboardWithItsOwner) {
  const xcb_window_t owner = ownWithXclip("UTF8_STRING", "previous text");
  ASSERT_NE(owner, XCB_NONE);
  const Offer before = offered();
  field_->deselect();
  const auto copied = offMainThread([] { return X11Capture(restoreClipboardWithQt).copiedText(); });
  EXPECT_EQ(copied, std::nullopt);
  EXPECT_EQ(clipboardOwner(), owner);
  EXPECT_EQ(offered(), before);
}

TEST_F(CaptureX11Test, AnOwnerThatDoesNotAnswerKeepsItsClipboardAndNoCopyIsSent) {
  // It takes the clipboard and then never reads its requests.
  X11Connection silent;
  const xcb_window_t window = xcb_generate_id(silent.get());
  xcb_create_window(silent.get(), XCB_COPY_FROM_PARENT, window, silent.root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  XcbReply<xcb_intern_atom_reply_t> clipboard(
      xcb_intern_atom_reply(silent.get(), xcb_intern_atom(silent.get(), 0, 9, "CLIPBOARD"), nullptr));
  xcb_set_selection_owner(silent.get(), window, clipboard->atom, XCB_CURRENT_TIME);
  XcbReply<xcb_get_input_focus_reply_t> sync(
      xcb_get_input_focus_reply(silent.get(), xcb_get_input_focus(silent.get()), nullptr));
  ASSERT_EQ(clipboardOwner(), window);
  selectAllWithTheMouse();
  const auto copied = offMainThread([] { return X11Capture(restoreClipboardWithQt).copiedText(); });
  EXPECT_EQ(copied, std::nullopt);
  EXPECT_EQ(clipboardOwner(), window);
}

TEST_F(CaptureX11Test, AnEmptyClipboardIsEmptyAgainAfterACopy) {
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(offered().empty());
  selectAllWithTheMouse();
  const auto copied = offMainThread([] { return X11Capture(restoreClipboardWithQt).copiedText(); });
  EXPECT_EQ(copied, "worked dl1abc on 20 m");
  EXPECT_EQ(clipboardOwner(), static_cast<xcb_window_t>(XCB_NONE));
}

TEST_F(CaptureX11Test, ABrowserIsAskedToCopyFirst) {
  static const char kClass[] = "Navigator\0firefox";
  setWindowClass(kClass, sizeof kClass);
  const Offer before = fillClipboard();
  selectAllWithTheMouse();
  // PRIMARY now holds another callsign: the browser's copy must win.
  QGuiApplication::clipboard()->setText("PRIMARY K1ABC", QClipboard::Selection);
  field_->setFocus();
  const auto callsign = offMainThread([] {
    X11Capture capture(restoreClipboardWithQt);
    return captureSelectedCallsign(capture);
  });
  EXPECT_EQ(callsign, "DL1ABC");
  EXPECT_EQ(offered(), before);
}

TEST_F(CaptureX11Test, NoCopyWhileAnotherProgramHoldsTheKeyboard) {
  const Offer before = fillClipboard();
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
  EXPECT_EQ(offered(), before);
  EXPECT_EQ(field_->selectedText(), field_->text());
}

}  // namespace
}  // namespace vok::hotkey
