#pragma once
// The selection on X11: PRIMARY read directly, or Ctrl+C sent with XTest and read from the
// CLIPBOARD, whose previous contents are put back once the copy replaced them. One capture at
// a time, off the main thread. Keep one object for the program's life: an owner that answers
// after the wait still writes to its window, and a window gone would end it with BadWindow.

#include <chrono>
#include <optional>
#include <string>

#include "hotkey/capture.h"
#include "hotkey/clipboard.h"
#include "hotkey/x11_connection.h"

namespace vok::hotkey {

class X11Capture : public CaptureSources {
 public:
  // restore puts a clipboard snapshot back (it must own the clipboard afterwards).
  X11Capture(ClipboardRestore restore, const std::string& display = {});
  ~X11Capture() override;
  X11Capture(const X11Capture&) = delete;
  X11Capture& operator=(const X11Capture&) = delete;

  bool ok() const { return window_ != XCB_NONE; }

  std::string frontClass() override;
  std::optional<std::string> selectedText() override;
  std::optional<std::string> copiedText() override;

  // Another client holds the keyboard (a password prompt, a screen locker).
  bool keyboardHeldElsewhere();
  // Waits until no key is down; false when keys are still down at the deadline.
  bool waitForKeysReleased(std::chrono::milliseconds limit);
  // The clipboard as its owner offers it; none when it cannot be saved: the owner does not list
  // its targets or leaves a request unanswered.
  std::optional<ClipboardContents> clipboardContents();

 private:
  using Clock = std::chrono::steady_clock;
  xcb_atom_t atom(const char* name);
  std::string atomName(xcb_atom_t atom);
  // Sets *unanswered when the owner did not answer by the deadline.
  std::optional<std::string> readSelection(xcb_atom_t selection, xcb_atom_t target,
                                           Clock::time_point deadline, bool* unanswered = nullptr);
  std::optional<std::string> readText(xcb_atom_t selection, Clock::time_point deadline);
  xcb_window_t selectionOwner(xcb_atom_t selection);
  // The next event that matches, or null at the deadline; other events are dropped.
  template <typename Match>
  std::unique_ptr<xcb_generic_event_t, FreeReply> waitForEvent(Match match, Clock::time_point deadline);
  bool sendCopyKeys();

  ClipboardRestore restore_;
  X11Connection connection_;
  xcb_window_t window_ = XCB_NONE;
  std::uint8_t xfixesEvent_ = 0;
  bool xfixes_ = false;
  // Each request names a property of its own, so a late answer to an earlier one is not
  // taken for the answer to this.
  unsigned requests_ = 0;
};

}  // namespace vok::hotkey
