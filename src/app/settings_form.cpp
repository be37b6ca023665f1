/*
 * Turns the settings window's texts into settings on save, and stored coordinates back into text.
 * readPosition settles the own position, settingsFromForm uses it together with the other fields,
 * and positionText formats each coordinate when the fields are filled.
 */
#include "app/settings_form.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/maidenhead.h"
#include "core/position_text.h"

namespace vok::app {

PositionReading readPosition(const SettingsForm& form) {
  PositionReading reading;
  const QString locator = form.locator.trimmed();
  if (!locator.isEmpty()) {
    // A locator that reads gives its square's centre for both coordinates. The latitude and
    // longitude texts are then not read at all, even if they hold errors.
    if (const auto centre = gridCentre(locator.toStdString())) {
      reading.lat = centre->lat;
      reading.lon = centre->lon;
    } else {
      reading.badField = PositionField::locator;
      reading.why = "The locator is not one of 4 to 10 characters such as JO21 or JO21EB.";
    }
    return reading;
  }
  const QString latText = form.latitude.trimmed();
  const QString lonText = form.longitude.trimmed();
  if (latText.isEmpty() && lonText.isEmpty()) return reading;
  const DegreesReading lat = readDegrees(latText.toStdString(), Axis::latitude);
  const DegreesReading lon = readDegrees(lonText.toStdString(), Axis::longitude);
  // Both or none: one alone would remove the position without a word.
  if (!lat.value) {
    reading.badField = PositionField::latitude;
    reading.why = latText.isEmpty() ? QString("Latitude: missing; a position needs both.")
                                    : "Latitude: " + QString::fromStdString(lat.why) + ".";
  } else if (!lon.value) {
    reading.badField = PositionField::longitude;
    reading.why = lonText.isEmpty() ? QString("Longitude: missing; a position needs both.")
                                    : "Longitude: " + QString::fromStdString(lon.why) + ".";
  } else {
    reading.lat = lat.value;
    reading.lon = lon.value;
  }
  return reading;
}

VOKSettings settingsFromForm(const SettingsForm& form) {
  VOKSettings settings;
  settings.username = form.username.trimmed().toStdString();
  settings.password = form.password.toStdString();
  const PositionReading position = readPosition(form);
  settings.qthLat = position.lat;
  settings.qthLon = position.lon;
  settings.hotkeyKeyCode = form.hotkeyKeyCode;
  settings.hotkeyModifiers = form.hotkeyModifiers;
  settings.wsjtxListen = form.wsjtxListen.trimmed().toStdString();
  settings.wsjtxLogFile = form.wsjtxLogFile.trimmed().toStdString();
  settings.rotator = form.rotator.trimmed().toStdString();
  settings.hamqthUsername = form.hamqthUsername.trimmed().toStdString();
  settings.hamqthPassword = form.hamqthPassword.toStdString();
  std::vector<std::string> order = form.sourceOrder;
  // Both known sources are appended so that one missing from the stored order lands last. The find
  // below drops the repeat: with sourceOrder {callook} and both sources on, the result is
  // {callook, hamqth}.
  order.insert(order.end(), {"hamqth", "callook"});
  for (const std::string& name : order) {
    // HamQTH is on only with a user name, and callook only when ticked. Any other name in
    // sourceOrder is never on, so it is dropped.
    const bool on = (name == "hamqth" && !settings.hamqthUsername.empty()) || (name == "callook" && form.callook);
    if (on && std::find(settings.fallbackSources.begin(), settings.fallbackSources.end(), name) ==
                  settings.fallbackSources.end()) {
      settings.fallbackSources.push_back(name);
    }
  }
  return settings;
}

QString positionText(std::optional<double> value) {
  if (!value) return {};
  char buffer[64];
  // With no precision given, to_chars writes the shortest text that reads back to exactly this
  // double.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *value);
  if (error != std::errc()) return {};
  std::string text(buffer, end);
  // "51" and "1e+21" both read back, but only the first looks like a whole number to a reader.
  if (std::isfinite(*value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return QString::fromStdString(text);
}

}  // namespace vok::app
