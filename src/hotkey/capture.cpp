#include "hotkey/capture.h"

#include "core/callsign.h"

namespace vok::hotkey {

bool isBrowserClass(std::string_view frontClass) {
  for (const auto marker : kBrowserMarkers) {
    if (frontClass.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::string> captureSelectedCallsign(CaptureSources& sources) {
  const bool browser = isBrowserClass(sources.frontClass());
  for (int i = 0; i < 2; ++i) {
    const bool copy = (i == 0) == browser;
    const auto text = copy ? sources.copiedText() : sources.selectedText();
    if (!text) continue;
    if (auto callsign = extractCallsign(*text)) return callsign;
  }
  return std::nullopt;
}

}  // namespace vok::hotkey
