// The order of the capture methods and the browser rule, with scripted methods.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hotkey/capture.h"

namespace vok::hotkey {
namespace {

// Gives fixed answers and logs each selectedText and copiedText call in order, so a test can see
// which methods captureSelectedCallsign tried. frontClass is not logged.
class ScriptedSources : public CaptureSources {
 public:
  std::string front;
  std::optional<std::string> selection;
  std::optional<std::string> copy;
  std::vector<std::string> calls;

  std::string frontClass() override { return front; }
  std::optional<std::string> selectedText() override {
    calls.emplace_back("selection");
    return selection;
  }
  std::optional<std::string> copiedText() override {
    calls.emplace_back("copy");
    return copy;
  }
};

// Rows give front class, selection, copied text, expected calls and expected callsign. An ordinary
// front window is read selection first, and the copy is asked only when the selection gives no
// callsign. Terminals and Emacs are read through the selection only. Browsers are asked to copy
// first. For example, "worked dl1abc on 20m" yields DL1ABC and the copy is never asked.
TEST(CaptureTest, MethodsInOrderUntilOneGivesACallsign) {
  struct Case {
    const char* front;
    std::optional<std::string> selection;
    std::optional<std::string> copy;
    std::vector<std::string> calls;
    std::optional<std::string> callsign;
  };
  const std::vector<std::string> selectionOnly{"selection"};
  const std::vector<std::string> selectionThenCopy{"selection", "copy"};
  const std::vector<std::string> copyOnly{"copy"};
  const std::vector<std::string> copyThenSelection{"copy", "selection"};
  const Case cases[] = {
      {"wsjtx wsjt-x", "worked dl1abc on 20m", "G4XYZ", selectionOnly, "DL1ABC"},
      {"", "DL1ABC", std::nullopt, selectionOnly, "DL1ABC"},
      {"wsjtx wsjt-x", "nothing here", "call G4XYZ", selectionThenCopy, "G4XYZ"},
      {"", std::nullopt, "G4XYZ", selectionThenCopy, "G4XYZ"},
      {"fldigi fldigi", "", std::nullopt, selectionThenCopy, std::nullopt},
      // Terminals and Emacs never get the copy keystroke.
      {"xterm xterm", "nothing here", "G4XYZ", selectionOnly, std::nullopt},
      {"gnome-terminal-server gnome-terminal", std::nullopt, "G4XYZ", selectionOnly, std::nullopt},
      {"emacs emacs", "de dl1abc", "G4XYZ", selectionOnly, "DL1ABC"},
      {"navigator firefox", "DL1ABC", "G4XYZ", copyOnly, "G4XYZ"},
      {"google-chrome google-chrome", "DL1ABC", std::nullopt, copyThenSelection, "DL1ABC"},
      {"org.webkit.minibrowser", "DL1ABC", "no call", copyThenSelection, "DL1ABC"},
      {"vivaldi-stable vivaldi-stable", std::nullopt, std::nullopt, copyThenSelection, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Tags any failure with the row index.
    SCOPED_TRACE(i);
    ScriptedSources sources;
    sources.front = cases[i].front;
    sources.selection = cases[i].selection;
    sources.copy = cases[i].copy;
    EXPECT_EQ(captureSelectedCallsign(sources), cases[i].callsign);
    EXPECT_EQ(sources.calls, cases[i].calls);
  }
}

// A marker may sit in either word, as "org.webkit" does in the last name. Bare names such as
// "safari" count too.
TEST(CaptureTest, BrowserMarkersMatchAnywhereInTheClass) {
  for (const char* front : {"navigator firefox", "safari", "chromium-browser chromium", "brave-browser",
                            "opera", "microsoft-edge", "arc", "epiphany org.webkit"}) {
    EXPECT_TRUE(isBrowserClass(front)) << front;
  }
  for (const char* front : {"", "xterm xterm", "wsjtx wsjt-x", "fldigi fldigi"}) {
    EXPECT_FALSE(isBrowserClass(front)) << front;
  }
}

// "mylog XTerm " matches through its second word and a trailing space. "xtermlog x" does not,
// since xterm is only the start of a word there. "stellarium" is not taken for st.
TEST(CaptureTest, TerminalsAreKnownByAWholeWordOfTheirClassInAnyCase) {
  for (const char* front : {"xterm XTerm", "urxvt URxvt", "gnome-terminal-server Gnome-terminal", "konsole konsole",
                            "Alacritty Alacritty", "kitty kitty", "foot foot", "st-256color st-256color",
                            "org.wezfurlong.wezterm org.wezfurlong.wezterm", "emacs Emacs", "mylog XTerm "}) {
    EXPECT_TRUE(isTerminalClass(front)) << front;
  }
  for (const char* front : {"", " ", "navigator firefox", "wsjtx wsjt-x", "stellarium stellarium", "xtermlog x",
                            "gvim gvim"}) {
    EXPECT_FALSE(isTerminalClass(front)) << front;
  }
}

}  // namespace
}  // namespace vok::hotkey
