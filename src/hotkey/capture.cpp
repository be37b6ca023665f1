/*
 * Classifies the front window's class as a terminal or a browser, then tries the selection reads
 * in the order that class calls for. It returns the first callsign found.
 */
#include "hotkey/capture.h"

#include <algorithm>
#include <cctype>
#include <ranges>

#include "core/callsign.h"

namespace vok::hotkey {

bool isBrowserClass(std::string_view frontClass) {
  for (const auto marker : kBrowserMarkers) {
    if (frontClass.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

bool isTerminalClass(std::string_view frontClass) {
  const auto sameWord = [](std::string_view word, std::string_view name) {
    return std::ranges::equal(word, name, [](char a, char b) {
      // Only a is lowered, so the names in kTerminalClasses match only as long as they are written
      // in lower case.
      return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    });
  };
  // Whole words only: "st" is a terminal, "stellarium" is not.
  for (const auto part : std::views::split(frontClass, ' ')) {
    const std::string_view word(part.begin(), part.end());
    if (std::ranges::any_of(kTerminalClasses, [&](std::string_view name) { return sameWord(word, name); })) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> captureSelectedCallsign(CaptureSources& sources) {
  const std::string front = sources.frontClass();
  const bool terminal = isTerminalClass(front);
  const bool browser = !terminal && isBrowserClass(front);
  const int methods = terminal ? 1 : 2;
  for (int i = 0; i < methods; ++i) {
    // True on the first pass for a browser and on the second for anything else. Browsers copy,
    // then read. Others read, then copy. A terminal has one pass with browser false, so it only
    // reads.
    const bool copy = (i == 0) == browser;
    const auto text = copy ? sources.copiedText() : sources.selectedText();
    if (!text) continue;
    if (auto callsign = extractCallsign(*text)) return callsign;
  }
  return std::nullopt;
}

}  // namespace vok::hotkey
