/*
 * Reads the settings file on each call and takes the own station's latitude and longitude from it.
 * cardSettings also takes the distance unit, keeping the kilometre default when the file is absent
 * or its unit text is not recognised.
 */
#include "cli/own_position.h"

#include "settings/config_dir.h"
#include "settings/settings_file.h"

namespace vok::cli {

namespace {

std::optional<VOKSettings> readSettings() {
  const auto text = readSettingsText(configPath("config.json"));
  if (!text) return std::nullopt;
  return decodeSettings(*text);
}

// Both coordinates must be present; one alone gives nothing.
std::optional<std::pair<double, double>> position(const std::optional<VOKSettings>& settings) {
  if (!settings || !settings->qthLat || !settings->qthLon) return std::nullopt;
  return std::pair{*settings->qthLat, *settings->qthLon};
}

}  // namespace

std::optional<std::pair<double, double>> ownPosition() { return position(readSettings()); }

CardSettings cardSettings() {
  const auto settings = readSettings();
  CardSettings result{position(settings)};
  if (settings) result.unit = card::distanceUnitFromText(settings->distanceUnit).value_or(result.unit);
  return result;
}

}  // namespace vok::cli
