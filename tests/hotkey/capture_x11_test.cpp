// Reading the selection from a real window on a private X server: PRIMARY, the synthetic copy
// and the clipboard put back as it was, with xclip as another program that owns it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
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
  // result is default-constructed here and assigned on the worker. The main thread spins waitFor
  // meanwhile, so Qt answers selection requests to our own window that the worker's capture or
  // xclip is waiting on.
  decltype(work()) result{};
  std::atomic<bool> done = false;
  std::thread thread([&] {
    result = work();
    done = true;
  });
  const bool finished = test::X11Test<QApplication>::waitFor([&] { return done.load(); }, 10000);
  // join waits for the work even if the 10 s wait ran out. The timeout is recorded by the EXPECT
  // below.
  thread.join();
  EXPECT_TRUE(finished);
  return result;
}

std::string outputOf(const std::string& command) {
  std::string output;
  // stderr is discarded. An empty string comes back when the command cannot be started.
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
  // Runs off the main thread because xclip asks the owner, which may be this process's Qt.
  return offMainThread([] {
    Offer offer;
    std::istringstream targets(outputOf("xclip -o -selection clipboard -t TARGETS"));
    for (std::string target; std::getline(targets, target);) {
      // Protocol targets are skipped, so two offers compare equal on their data targets alone.
      if (target == "TARGETS" || target == "MULTIPLE" || target == "TIMESTAMP" || target == "SAVE_TARGETS") continue;
      offer[target] = outputOf("xclip -o -selection clipboard -t '" + target + "'");
    }
    return offer;
  });
}

xcb_window_t clipboardOwner() {
  // A fresh connection per call; 9 is the length of "CLIPBOARD". XCB_NONE comes back when the atom
  // cannot be interned or nothing owns the clipboard.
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
  // The old owner is recorded so the wait below can tell when xclip has taken over.
  const xcb_window_t before = clipboardOwner();
  std::FILE* pipe = popen(("xclip -selection clipboard -t '" + target + "' >/dev/null 2>&1").c_str(), "w");
  if (!pipe) return XCB_NONE;
  std::fwrite(bytes.data(), 1, bytes.size(), pipe);
  pclose(pipe);
  xcb_window_t owner = XCB_NONE;
  // The return value of waitFor is ignored. On a timeout the last owner seen is returned, which
  // may be the old one.
  test::X11Test<QApplication>::waitFor([&] {
    owner = clipboardOwner();
    return owner != XCB_NONE && owner != before;
  });
  return owner;
}

QByteArray pngBytes() {
  // A 4x3 image with one differing pixel, encoded as PNG, so the image target's bytes can be
  // compared exactly after a restore.
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  image.setPixelColor(1, 2, QColor(250, 0, 5));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}


// Another X client on a connection and thread of its own: a program that copies its text on
// Ctrl+C, with its own event times, or one that owns the clipboard and answers late. It
// counts the answers the server refused (BadWindow, when the asker's window is gone).
class Peer {
 public:
  // copier maps a focusable window and takes the clipboard on any key press with Control, using
  // the key's own server time. slowOwner takes the clipboard at once and answers each request only
  // after delay.
  enum class Kind { copier, slowOwner };
  Peer(Kind kind, std::string text, std::chrono::milliseconds delay = {})
      : kind_(kind), text_(std::move(text)), delay_(delay) {
    xcb_connection_t* c = connection_.get();
    window_ = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
    // The window listens to key presses only; selection requests reach it without any mask.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection_.root(), 600, 400, 100, 30, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    clipboard_ = intern("CLIPBOARD");
    targets_ = intern("TARGETS");
    utf8_ = intern("UTF8_STRING");
    if (kind == Kind::copier) {
      xcb_map_window(c, window_);
    } else {
      xcb_set_selection_owner(c, window_, clipboard_, XCB_CURRENT_TIME);
    }
    // A round trip makes the window, mapping and ownership take effect before the constructor
    // returns.
    XcbReply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // The thread starts last because serve reads the members set above.
    thread_ = std::thread([this] { serve(); });
  }
  ~Peer() {
    // serve checks stop_ on each pass and waits at most 10 ms at a time, so join returns soon
    // after any answer in progress.
    stop_ = true;
    thread_.join();
  }
  xcb_window_t window() const { return window_; }
  int answered() const { return answered_; }
  int refused() const { return refused_; }

 private:
  xcb_atom_t intern(const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_.get(), xcb_intern_atom(connection_.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    // XCB_NONE when the server gives no reply.
    return reply ? reply->atom : XCB_NONE;
  }
  void serve() {
    xcb_connection_t* c = connection_.get();
    while (!stop_) {
      // Non-blocking. When no event is queued, poll sleeps on the connection's descriptor for up
      // to 10 ms.
      std::unique_ptr<xcb_generic_event_t, FreeReply> event{xcb_poll_for_event(c)};
      if (!event) {
        pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&descriptor, 1, 10);
        continue;
      }
      // The top bit marks events sent with SendEvent; masking it off matches either kind.
      const int type = event->response_type & 0x7f;
      if (type == XCB_KEY_PRESS && kind_ == Kind::copier) {
        const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event.get());
        if (key->state & XCB_MOD_MASK_CONTROL) {
          xcb_set_selection_owner(c, window_, clipboard_, key->time);
          xcb_flush(c);
        }
      } else if (type == XCB_SELECTION_REQUEST) {
        answer(*reinterpret_cast<xcb_selection_request_event_t*>(event.get()));
      }
    }
  }
  void answer(const xcb_selection_request_event_t& request) {
    xcb_connection_t* c = connection_.get();
    // Sleeps on the serving thread, so no other event is read during the delay.
    std::this_thread::sleep_for(delay_);  // the slow program at work
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = request.property;
    xcb_void_cookie_t wrote{};
    // TARGETS gets two atoms and UTF8_STRING gets the text. Any other target is refused by
    // answering with property None.
    if (request.target == targets_) {
      const xcb_atom_t offered[] = {targets_, utf8_};
      wrote = xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                          XCB_ATOM_ATOM, 32, 2, offered);
    } else if (request.target == utf8_) {
      wrote = xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, utf8_,
                                          8, static_cast<std::uint32_t>(text_.size()), text_.data());
    } else {
      notify.property = XCB_NONE;
    }
    const xcb_void_cookie_t sent = xcb_send_event_checked(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char*>(&notify));
    // A zero sequence means no property was written. The bitwise | makes both request checks run,
    // so each error reply is collected.
    const bool failed = (wrote.sequence != 0 && std::unique_ptr<xcb_generic_error_t, FreeReply>(
                                                     xcb_request_check(c, wrote)) != nullptr) |
                        (std::unique_ptr<xcb_generic_error_t, FreeReply>(xcb_request_check(c, sent)) != nullptr);
    // refused counts answers the server rejected, such as those to a requestor window that no
    // longer exists. answered counts every answer.
    refused_ += failed;
    ++answered_;
  }

  const Kind kind_;
  const std::string text_;
  const std::chrono::milliseconds delay_;
  X11Connection connection_;
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t clipboard_ = XCB_NONE;
  xcb_atom_t targets_ = XCB_NONE;
  xcb_atom_t utf8_ = XCB_NONE;
  std::atomic<bool> stop_ = false;
  std::atomic<int> answered_ = 0;
  std::atomic<int> refused_ = 0;
  std::thread thread_;
};

class CaptureX11Test : public test::X11Test<QApplication> {
 protected:
  void SetUp() override {
    test::X11Test<QApplication>::SetUp();
    // A fresh field each test, holding "worked dl1abc on 20 m", placed and focused as in the app
    // test.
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
    // The round trip ensures the class is set before the capture reads it.
    XcbReply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
  }
  // The clipboard as a password manager's Qt program left it: a text with the hint that keeps it
  // out of clipboard histories, and an image.
  static Offer fillClipboard() {
    // QClipboard takes ownership of the QMimeData. The offer read back through xclip is what later
    // restores are compared against.
    auto data = new QMimeData;
    data->setData("text/plain", "previous text \xC3\xA9");
    data->setData("x-kde-passwordManagerHint", "secret");
    data->setData("image/png", pngBytes());
    QGuiApplication::clipboard()->setMimeData(data);
    const Offer offer = offered();
    // Both checks show that xclip sees the hint and the image as targets of their own.
    EXPECT_EQ(offer.count("x-kde-passwordManagerHint"), 1u);
    EXPECT_EQ(offer.count("image/png"), 1u);
    return offer;
  }

  std::unique_ptr<QLineEdit> field_;
};

TEST_F(CaptureX11Test, APrimarySelectionIsReadAndItsCallsignFound) {
  selectAllWithTheMouse();
  // selectedText reads PRIMARY; the second capture is a fresh object that runs the whole method
  // order.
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
  // Lower-cased, with each NUL in the 18-byte property turned into a space, the trailing one
  // included: "Navigator\0Firefox\0" becomes "navigator firefox ".
  EXPECT_EQ(offMainThread([] { return X11Capture(nullptr).frontClass(); }), "navigator firefox ");
}

TEST_F(CaptureX11Test, TheCopyReadsTheSelectionAndPutsTheClipboardBack) {
  const Offer before = fillClipboard();
  field_->setText("QSO with g4xyz");
  selectAllWithTheMouse();
  const auto copied = offMainThread([] { return X11Capture(restoreClipboardWithQt).copiedText(); });
  EXPECT_EQ(copied, "QSO with g4xyz");
  // The restored offer must match byte for byte, the hint and the image included.
  EXPECT_EQ(offered(), before);
}

// Programs that paste (terminals, Tk, GTK, scripts) ask for the X text targets by name.
TEST_F(CaptureX11Test, AClipboardOfXTextComesBackWithTheSameTargetsAndBytes) {
  // One owner speaking UTF-8 and one offering a Latin-1 byte under STRING.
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
    // "(none)" stands for a target that vanished, so the failure message names what is missing.
    for (const auto& [name, data] : before) EXPECT_EQ(after.count(name) ? after.at(name) : "(none)", data) << name;
    // After the restore, all three text targets are offered whatever the original owner offered.
    for (const char* name : {"UTF8_STRING", "STRING", "TEXT"}) EXPECT_EQ(after.count(name), 1u) << name;
  }
}

TEST_F(CaptureX11Test, ACopyThatYieldsNothingLeavesTheClipboardWithItsOwner) {
  const xcb_window_t owner = ownWithXclip("UTF8_STRING", "previous text");
  ASSERT_NE(owner, XCB_NONE);
  const Offer before = offered();
  // With nothing selected the copy yields nothing. The owner must stay the same because nothing
  // was taken and put back.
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
  // An input-only 1x1 window. Its connection never reads the requests sent to it.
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
  // The copy gives up rather than take a clipboard it could not save first.
  EXPECT_EQ(copied, std::nullopt);
  EXPECT_EQ(clipboardOwner(), window);
}

TEST_F(CaptureX11Test, AnEmptyClipboardIsEmptyAgainAfterACopy) {
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(offered().empty());
  selectAllWithTheMouse();
  const auto copied = offMainThread([] { return X11Capture(restoreClipboardWithQt).copiedText(); });
  EXPECT_EQ(copied, "worked dl1abc on 20 m");
  // An empty clipboard is put back as no owner at all.
  EXPECT_EQ(clipboardOwner(), static_cast<xcb_window_t>(XCB_NONE));
}

TEST_F(CaptureX11Test, ABrowserIsAskedToCopyFirst) {
  static const char kClass[] = "Navigator\0firefox";
  setWindowClass(kClass, sizeof kClass);
  const Offer before = fillClipboard();
  selectAllWithTheMouse();
  // PRIMARY now holds another callsign: the browser's copy must win.
  QGuiApplication::clipboard()->setText("PRIMARY K1ABC", QClipboard::Selection);
  // Keeps keyboard focus on the field so the copy keystroke reaches it.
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
  // The root-window grab keeps every key from the field, so a synthetic copy could not arrive.
  ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
  const auto copied = offMainThread([] { return X11Capture(restoreClipboardWithQt).copiedText(); });
  EXPECT_EQ(copied, std::nullopt);
  EXPECT_EQ(offered(), before);
  // The field's selection is left as it was.
  EXPECT_EQ(field_->selectedText(), field_->text());
}


// The copying program sets the clipboard with the time of its key, which this program's Qt
// may not have seen when it puts the old clipboard back. One capture for all tries, as the
// app keeps one.
TEST_F(CaptureX11Test, TheClipboardIsPutBackAfterEveryCopyOfAnotherProgram) {
  const Offer before = fillClipboard();
  Peer copier(Peer::Kind::copier, "worked g4xyz on 40 m");
  ASSERT_EQ(runOnDisplay("xdotool windowfocus --sync " + std::to_string(copier.window())), 0);
  // One capture reused across all tries. restored counts the tries after which the copier no
  // longer owns the clipboard, and all 10 must pass.
  X11Capture capture(restoreClipboardWithQt);
  constexpr int kTries = 10;
  int restored = 0;
  for (int i = 0; i < kTries; ++i) {
    const auto copied = offMainThread([&] { return capture.copiedText(); });
    EXPECT_EQ(copied, "worked g4xyz on 40 m");
    restored += clipboardOwner() != copier.window();
  }
  EXPECT_EQ(restored, kTries);
  EXPECT_EQ(offered(), before);
}

// The owner answers after the capture gave up on it: the answer still reaches a window, and
// the same capture goes on to copy as usual.
TEST_F(CaptureX11Test, AnOwnerThatAnswersLateIsNotEndedByAMissingWindow) {
  // The capture outlives the slow peer and is reused once the peer is gone.
  X11Capture capture(restoreClipboardWithQt);
  {
    // 1500 ms is long enough that the capture has given up before the answer comes.
    Peer slow(Peer::Kind::slowOwner, "late text", std::chrono::milliseconds(1500));
    const auto copied = offMainThread([&] { return capture.copiedText(); });
    EXPECT_EQ(copied, std::nullopt);  // a clipboard that could not be saved is not copied over
    EXPECT_TRUE(waitFor([&] { return slow.answered() >= 1; }, 10000));
    // Zero refusals means the window the answer went to still existed.
    EXPECT_EQ(slow.refused(), 0);
  }
  // Its late answer is not taken for the answer to a later request.
  const Offer before = fillClipboard();
  selectAllWithTheMouse();
  // A normal copy with the same capture must succeed and restore the new clipboard.
  EXPECT_EQ(offMainThread([&] { return capture.copiedText(); }), "worked dl1abc on 20 m");
  EXPECT_EQ(offered(), before);
}

}  // namespace
}  // namespace vok::hotkey
