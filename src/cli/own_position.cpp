#include "cli/own_position.h"

#include "settings/config_dir.h"
#include "settings/settings_file.h"

namespace vok::cli {

std::optional<std::pair<double, double>> ownPosition() {
  const auto text = readSettingsText(configPath("config.json"));
  if (!text) return std::nullopt;
  const auto settings = decodeSettings(*text);
  if (!settings || !settings->qthLat || !settings->qthLon) return std::nullopt;
  return std::pair{*settings->qthLat, *settings->qthLon};
}

}  // namespace vok::cli
