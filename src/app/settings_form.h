#pragma once
// What the settings window's fields mean: their texts turned into settings on save, and
// positions turned back into text when the window is filled.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace vok::app {

struct SettingsForm {
  QString username;
  QString password;
  QString latitude;
  QString longitude;
  int hotkeyKeyCode = 0;
  std::uint32_t hotkeyModifiers = 0;
  QString wsjtxListen{};
  QString wsjtxLogFile{};
  QString rotator{};
  QString locator{};  // fills latitude and longitude when given
  // Free sources: HamQTH is asked when it has a user name, callook.info when ticked; they
  // keep the order of sourceOrder (the settings as read), a new one goes last.
  QString hamqthUsername{};
  QString hamqthPassword{};
  bool callook = false;
  std::vector<std::string> sourceOrder{};
};

enum class PositionField { latitude, longitude, locator };

// The own position the form gives. A locator wins over the two fields; both fields empty
// (and no locator) is no position. Anything else that does not read names its field and why.
struct PositionReading {
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<PositionField> badField;
  QString why;  // one line, when badField is set
};
PositionReading readPosition(const SettingsForm& form);

// User name, the WSJT-X texts and the rotator trimmed, password as typed, the position as
// readPosition reads it (none where it does not read: check readPosition first).
VOKSettings settingsFromForm(const SettingsForm& form);

// Shortest text that reads back as the same number; a whole number keeps one decimal
// (51 -> "51.0"). Empty when absent.
QString positionText(std::optional<double> value);

}  // namespace vok::app
