#pragma once
// Finding the callsign the user has selected in the front window: the ways of reading the
// selection, and the order in which they are tried.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vok::hotkey {

// Words in the front window's class that mark a web browser.
inline constexpr std::array<std::string_view, 10> kBrowserMarkers = {
    "safari", "chrome", "chromium", "firefox", "edge", "brave", "opera", "arc", "vivaldi", "webkit"};

bool isBrowserClass(std::string_view frontClass);  // frontClass lower-cased

// Window classes (lower case) of terminals and Emacs: a copy
// keystroke there is ^C to the running program or a prefix key, and their selection is in
// PRIMARY anyway.
inline constexpr auto kTerminalClasses = std::to_array<std::string_view>({
    "xterm", "uxterm", "lxterm", "kterm", "rxvt", "urxvt", "urxvt-unicode", "aterm", "eterm",
    "mlterm", "gnome-terminal", "gnome-terminal-server", "kgx", "org.gnome.console", "ptyxis",
    "org.gnome.ptyxis", "konsole", "yakuake", "alacritty", "kitty", "foot", "footclient", "tilix",
    "com.gexperts.tilix", "terminator", "xfce4-terminal", "st", "st-256color", "xst", "wezterm",
    "org.wezfurlong.wezterm", "qterminal", "lxterminal", "mate-terminal", "sakura", "terminology",
    "guake", "tilda", "cool-retro-term", "terminal", "io.elementary.terminal", "deepin-terminal",
    "com.mitchellh.ghostty", "emacs", "xemacs"});

bool isTerminalClass(std::string_view frontClass);  // any word of it, in any letter case

class CaptureSources {
 public:
  virtual ~CaptureSources() = default;
  // The front window's class, lower-cased; empty when there is none.
  virtual std::string frontClass() = 0;
  // The selection as the system keeps it, without touching the front program.
  virtual std::optional<std::string> selectedText() = 0;
  // The selection as the front program copies it; the clipboard is left as it was.
  virtual std::optional<std::string> copiedText() = 0;
};

// The first callsign of the first method's text that has one; browsers are asked to copy
// first, terminals are only read directly, everything else is read directly first.
std::optional<std::string> captureSelectedCallsign(CaptureSources& sources);

}  // namespace vok::hotkey
