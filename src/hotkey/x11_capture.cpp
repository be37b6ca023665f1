/*
 * Captures text from other X11 programs over a connection of its own. The constructor creates a
 * hidden input-only window. Owners answer selection conversions onto that window's properties, and
 * its property-change mask delivers the events that INCR transfers need. selectedText reads
 * PRIMARY directly. copiedText waits for the hotkey's keys to come up, checks that nobody holds
 * the keyboard, snapshots CLIPBOARD, watches for an XFixes owner change, fakes Ctrl+C with XTest,
 * reads the new text and hands the snapshot to restore_. Every wait goes through waitForEvent,
 * which discards the events it does not match. readSelection gives each request a rotating
 * property name.
 */
#include "hotkey/x11_capture.h"

#include <poll.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>
#include <vector>

namespace vok::hotkey {

namespace {

using namespace std::chrono_literals;

// kCopyWait bounds both the clipboard snapshot and the wait for the owner change. kReadWait bounds
// each text read, and kReleaseWait bounds the wait for keys to be released.
constexpr auto kPauseBeforeCopy = 150ms;
constexpr auto kCopyWait = 1000ms;
constexpr auto kPollInterval = 15ms;
constexpr auto kReadWait = 500ms;
constexpr auto kReleaseWait = 1000ms;
// GetProperty counts its length in 32-bit units, so one read returns at most 16 Mi × 4 = 64 MiB.
constexpr std::uint32_t kMaxPropertyWords = 16 * 1024 * 1024;
// readSelection cycles through this many property names: the ninth request reuses the first one's
// name.
constexpr unsigned kRequestProperties = 8;
// Qt sets the owner with the time of the last event it handled; before it has handled the
// copy's, the server ignores that as too old. A later try comes after it has.
constexpr int kRestoreTries = 10;
// These keysyms are mapped to keycodes in the current keyboard mapping each time sendCopyKeys
// runs.
constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kLetterC = 'c';

}  // namespace

X11Capture::X11Capture(ClipboardRestore restore, const std::string& display)
    : restore_(std::move(restore)), connection_(display) {
  // Without a connection or a root window, window_ stays XCB_NONE, so ok() is false and the public
  // methods return early.
  if (!connection_.ok() || connection_.root() == XCB_NONE) return;
  xcb_connection_t* c = connection_.get();
  // The 1×1 input-only window is never mapped. It is the requestor named in ConvertSelection, so
  // owners write their answers as properties on it.
  window_ = xcb_generate_id(c);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection_.root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  // XFixes counts as usable only after its version is negotiated. Without it, copiedText cannot
  // see owner changes and returns nothing.
  const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (fixes && fixes->present) {
    XcbReply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr));
    xfixes_ = version != nullptr;
    // XFixes events arrive numbered from first_event, which ownerChanged adds to the
    // selection-notify code.
    xfixesEvent_ = fixes->first_event;
  }
  xcb_flush(c);
}

X11Capture::~X11Capture() {
  if (window_ != XCB_NONE) {
    xcb_destroy_window(connection_.get(), window_);
    xcb_flush(connection_.get());
  }
}

// Interns the name, creating the atom if it is new. Each call is a blocking round trip with no
// caching. Gives XCB_NONE when no reply comes.
xcb_atom_t X11Capture::atom(const char* name) {
  xcb_connection_t* c = connection_.get();
  XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : XCB_NONE;
}

// Empty when the server gives no reply.
std::string X11Capture::atomName(xcb_atom_t value) {
  xcb_connection_t* c = connection_.get();
  XcbReply<xcb_get_atom_name_reply_t> reply(
      xcb_get_atom_name_reply(c, xcb_get_atom_name(c, value), nullptr));
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// Flushes first so that the request being waited on reaches the server. It then drains every
// queued event and sleeps in poll on the connection's socket until data arrives or the poll
// interval ends.
template <typename Match>
std::unique_ptr<xcb_generic_event_t, FreeReply> X11Capture::waitForEvent(Match match,
                                                                          Clock::time_point deadline) {
  xcb_connection_t* c = connection_.get();
  xcb_flush(c);
  for (;;) {
    while (std::unique_ptr<xcb_generic_event_t, FreeReply> event{xcb_poll_for_event(c)}) {
      if (match(event.get())) return event;
    }
    if (xcb_connection_has_error(c)) return nullptr;
    const auto now = Clock::now();
    if (now >= deadline) return nullptr;
    // Checked at least every 15 ms, and at once when the server writes.
    const auto left = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + 1ms,
                               std::chrono::milliseconds(kPollInterval));
    pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
    // The result of poll is not checked: the loop polls xcb again either way, and a broken
    // connection shows up in xcb_connection_has_error.
    poll(&descriptor, 1, static_cast<int>(left.count()));
  }
}

// Asks the owner to convert the selection onto a property of window_, waits for SelectionNotify,
// then reads the property with delete set. Returns nullopt without setting *unanswered when target
// is XCB_NONE or when the owner refuses.
std::optional<std::string> X11Capture::readSelection(xcb_atom_t selection, xcb_atom_t target,
                                                     Clock::time_point deadline, bool* unanswered) {
  // A refusal is an answer; silence, a broken transfer or a lost connection is not.
  const auto noAnswer = [unanswered] {
    if (unanswered) *unanswered = true;
    return std::nullopt;
  };
  if (!ok()) return noAnswer();
  if (target == XCB_NONE) return std::nullopt;
  xcb_connection_t* c = connection_.get();
  // The names rotate: requests 3 and 11 both use VOK_SELECTION_3 (11 % 8 = 3).
  const std::string name = "VOK_SELECTION_" + std::to_string(requests_++ % kRequestProperties);
  const xcb_atom_t property = atom(name.c_str());
  xcb_convert_selection(c, window_, selection, target, property, XCB_CURRENT_TIME);
  const auto notify = waitForEvent(
      [&](xcb_generic_event_t* event) {
        // The 0x7f mask strips the bit that marks events delivered by SendEvent, which is how
        // owners send SelectionNotify.
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
        const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(event);
        // A property of XCB_NONE is the owner's refusal. It is matched too, so that a refusal ends
        // the wait.
        return n->selection == selection && n->target == target &&
               (n->property == property || n->property == XCB_NONE);
      },
      deadline);
  if (!notify) return noAnswer();
  if (reinterpret_cast<xcb_selection_notify_event_t*>(notify.get())->property == XCB_NONE) {
    return std::nullopt;
  }
  // The delete flag removes the property as it is read. In an INCR transfer, that deletion is what
  // asks the owner for the next piece.
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPropertyWords),
      nullptr));
  if (!reply) return noAnswer();
  // An INCR-typed reply carries only a size hint; the data follows in pieces.
  if (reply->type != atom("INCR")) {
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  }
  // Large data comes in pieces: each new value of the property is the next piece, an empty one ends it.
  std::string data;
  for (;;) {
    const auto changed = waitForEvent(
        [&](xcb_generic_event_t* event) {
          if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
          const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(event);
          // Only NEW_VALUE counts: the Delete notifications caused by this code's own reads are
          // skipped.
          return p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
        },
        deadline);
    if (!changed) return noAnswer();
    XcbReply<xcb_get_property_reply_t> piece(xcb_get_property_reply(
        c, xcb_get_property(c, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPropertyWords),
        nullptr));
    if (!piece) return noAnswer();
    const int length = xcb_get_property_value_length(piece.get());
    // The empty piece is the end marker, so data holds the whole transfer at this point.
    if (length == 0) return data;
    data.append(static_cast<const char*>(xcb_get_property_value(piece.get())), static_cast<std::size_t>(length));
  }
}

// Tries UTF8_STRING first, then STRING when the owner refuses or stays silent. Both tries share
// one deadline, so together they wait at most kReadWait.
std::optional<std::string> X11Capture::readText(xcb_atom_t selection, Clock::time_point deadline) {
  if (auto text = readSelection(selection, atom("UTF8_STRING"), deadline)) return text;
  return readSelection(selection, XCB_ATOM_STRING, deadline);
}

xcb_window_t X11Capture::selectionOwner(xcb_atom_t selection) {
  xcb_connection_t* c = connection_.get();
  XcbReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
  // XCB_NONE both when nothing owns the selection and when the query fails.
  return owner ? owner->owner : XCB_NONE;
}

// Returns the lowercased WM_CLASS with its NUL separators turned into spaces. For example,
// "xterm\0XTerm\0" becomes "xterm xterm ".
std::string X11Capture::frontClass() {
  if (!ok()) return {};
  xcb_connection_t* c = connection_.get();
  xcb_window_t window = XCB_NONE;
  XcbReply<xcb_get_property_reply_t> active(xcb_get_property_reply(
      c, xcb_get_property(c, 0, connection_.root(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  // Only a 4-byte value, a single window id, is accepted.
  if (active && xcb_get_property_value_length(active.get()) == 4) {
    window = *static_cast<xcb_window_t*>(xcb_get_property_value(active.get()));
  }
  if (window == XCB_NONE) {
    // No window manager: the focus window, or the ancestor that carries the class.
    XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (focus) window = focus->focus;
  }
  // Climbs at most 32 levels. It stops at the root or at PointerRoot focus, since neither names an
  // application.
  for (int depth = 0; depth < 32 && window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT &&
                      window != connection_.root();
       ++depth) {
    XcbReply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (wmClass && xcb_get_property_value_length(wmClass.get()) > 0) {
      std::string text(static_cast<const char*>(xcb_get_property_value(wmClass.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(wmClass.get())));
      for (char& ch : text) {
        ch = ch == '\0' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      }
      return text;
    }
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    // A failed tree query ends the search with an empty class.
    if (!tree) break;
    window = tree->parent;
  }
  return {};
}

std::optional<std::string> X11Capture::selectedText() {
  // PRIMARY needs no keystroke, only a read.
  return readText(XCB_ATOM_PRIMARY, Clock::now() + kReadWait);
}

// Tries to grab the keyboard itself. Success means no other client holds it, and the grab is
// released at once. AlreadyGrabbed or Frozen means another client holds it. A failed request
// counts as not held.
bool X11Capture::keyboardHeldElsewhere() {
  if (!ok()) return false;
  xcb_connection_t* c = connection_.get();
  XcbReply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
      c,
      xcb_grab_keyboard(c, 0, connection_.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                        XCB_GRAB_MODE_ASYNC),
      nullptr));
  if (!reply) return false;
  if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    return false;
  }
  return reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED || reply->status == XCB_GRAB_STATUS_FROZEN;
}

bool X11Capture::waitForKeysReleased(std::chrono::milliseconds limit) {
  if (!ok()) return false;
  xcb_connection_t* c = connection_.get();
  const auto deadline = Clock::now() + limit;
  for (;;) {
    XcbReply<xcb_query_keymap_reply_t> keys(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (!keys) return false;
    // QueryKeymap gives 32 bytes with one bit per keycode; all bytes zero means no key is down.
    if (std::all_of(std::begin(keys->keys), std::end(keys->keys), [](std::uint8_t bits) { return bits == 0; })) {
      return true;
    }
    if (Clock::now() >= deadline) return false;
    // Re-checks every 5 ms until the deadline.
    std::this_thread::sleep_for(5ms);
  }
}

// Returns an empty list when the clipboard has no owner, since there is nothing to save. A failed
// owner query returns none.
std::optional<ClipboardContents> X11Capture::clipboardContents() {
  if (!ok()) return std::nullopt;
  ClipboardContents contents;
  xcb_connection_t* c = connection_.get();
  const xcb_atom_t clipboard = atom("CLIPBOARD");
  XcbReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
  if (!owner) return std::nullopt;
  if (owner->owner == XCB_NONE) return contents;
  // All target reads share this one deadline, so the whole snapshot takes at most kCopyWait.
  const auto deadline = Clock::now() + kCopyWait;
  bool unanswered = false;
  const auto targets = readSelection(clipboard, atom("TARGETS"), deadline, &unanswered);
  if (!targets) return std::nullopt;
  // TARGETS is a list of 32-bit atoms; a partial trailing atom is dropped. For example, 10 bytes
  // give 2 atoms.
  std::vector<xcb_atom_t> atoms(targets->size() / sizeof(xcb_atom_t));
  std::memcpy(atoms.data(), targets->data(), atoms.size() * sizeof(xcb_atom_t));
  for (const xcb_atom_t target : atoms) {
    std::string name = atomName(target);
    // Skips targets that isContentTarget rejects and names already stored, so each name appears
    // once.
    if (!isContentTarget(name) ||
        std::ranges::find(contents, name, [](const auto& item) { return item.first; }) != contents.end()) {
      continue;
    }
    auto data = readSelection(clipboard, target, deadline, &unanswered);
    // unanswered stays set once set, so a single silent target abandons the whole snapshot.
    if (unanswered) return std::nullopt;
    // A target the owner refuses cannot be offered again.
    if (data) contents.emplace_back(std::move(name), std::move(*data));
  }
  return contents;
}

// Fakes Ctrl press, c press, c release, Ctrl release. Returns false when the key symbols cannot be
// loaded or either keysym has no keycode. The keycode lookup returns an allocated array, freed
// with FreeReply, and only its first entry is used.
bool X11Capture::sendCopyKeys() {
  xcb_connection_t* c = connection_.get();
  std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(c),
                                                                              &xcb_key_symbols_free);
  if (!symbols) return false;
  std::unique_ptr<xcb_keycode_t, FreeReply> control(xcb_key_symbols_get_keycode(symbols.get(), kControlL));
  std::unique_ptr<xcb_keycode_t, FreeReply> letter(xcb_key_symbols_get_keycode(symbols.get(), kLetterC));
  if (!control || !letter || *control == XCB_NO_SYMBOL || *letter == XCB_NO_SYMBOL) return false;
  const xcb_keycode_t ctrl = *control;
  const xcb_keycode_t key = *letter;
  xcb_test_fake_input(c, XCB_KEY_PRESS, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(c);
  return true;
}

std::optional<std::string> X11Capture::copiedText() {
  if (!ok() || !xfixes_) return std::nullopt;
  // While the hotkey's grab is active the keys would come back to us, with Ctrl+Alt still down.
  if (!waitForKeysReleased(kReleaseWait)) return std::nullopt;
  // A keyboard held by another client would receive the fake keys itself.
  if (keyboardHeldElsewhere()) return std::nullopt;
  xcb_connection_t* c = connection_.get();
  const xcb_atom_t clipboard = atom("CLIPBOARD");
  // Copying over a clipboard that could not be saved would lose it.
  const auto snapshot = clipboardContents();
  if (!snapshot) return std::nullopt;

  // Any new owner, the same program again too, is a copy.
  xcb_xfixes_select_selection_input(c, window_, clipboard,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
  // Selected before the keys are sent, so an owner change that follows at once is still reported.
  const auto ownerChanged = [&](xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) return false;
    return reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event)->selection == clipboard;
  };
  std::this_thread::sleep_for(kPauseBeforeCopy);
  const auto changed = sendCopyKeys() ? waitForEvent(ownerChanged, Clock::now() + kCopyWait) : nullptr;
  // Deselecting stops later owner changes from queuing events on this connection.
  xcb_xfixes_select_selection_input(c, window_, clipboard, 0);
  // While the owner is the same the clipboard is the user's still: nothing to put back.
  if (!changed) return std::nullopt;
  // The new owner is the copying program, compared against below to detect when the restore has
  // taken over.
  const xcb_window_t copier = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(changed.get())->owner;
  // Read while the copier still owns CLIPBOARD, before the snapshot is put back.
  auto text = readText(clipboard, Clock::now() + kReadWait);
  if (restore_) {
    // Put back until the copy no longer owns it; another owner since is the user's newer copy.
    for (int i = 0; i < kRestoreTries; ++i) {
      restore_(*snapshot);
      if (selectionOwner(clipboard) != copier) break;
    }
  }
  return text;
}

}  // namespace vok::hotkey
