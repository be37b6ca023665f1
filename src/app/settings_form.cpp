#include "app/settings_form.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/bearing.h"

namespace vok::app {

namespace {

std::optional<double> readPosition(const QString& text) {
  return readCoordinate(text.trimmed().toStdString());
}

}  // namespace

VOKSettings settingsFromForm(const SettingsForm& form) {
  VOKSettings settings;
  settings.username = form.username.trimmed().toStdString();
  settings.password = form.password.toStdString();
  settings.qthLat = readPosition(form.latitude);
  settings.qthLon = readPosition(form.longitude);
  settings.hotkeyKeyCode = form.hotkeyKeyCode;
  settings.hotkeyModifiers = form.hotkeyModifiers;
  settings.wsjtxListen = form.wsjtxListen.trimmed().toStdString();
  settings.wsjtxLogFile = form.wsjtxLogFile.trimmed().toStdString();
  settings.rotator = form.rotator.trimmed().toStdString();
  settings.hamqthUsername = form.hamqthUsername.trimmed().toStdString();
  settings.hamqthPassword = form.hamqthPassword.toStdString();
  std::vector<std::string> order = form.sourceOrder;
  order.insert(order.end(), {"hamqth", "callook"});
  for (const std::string& name : order) {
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
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *value);
  if (error != std::errc()) return {};
  std::string text(buffer, end);
  // "51" and "1e+21" both read back, but only the first looks like a whole number to a reader.
  if (std::isfinite(*value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return QString::fromStdString(text);
}

}  // namespace vok::app
