#include "cli/own_position.h"

#include <fstream>
#include <sstream>

#include "settings/config_dir.h"
#include "settings/settings_file.h"

namespace vok::cli {

std::optional<std::pair<double, double>> ownPosition() {
  std::ifstream file(configPath("config.json"));
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  const auto settings = decodeSettings(text.str());
  if (!settings || !settings->qthLat || !settings->qthLon) return std::nullopt;
  return std::pair{*settings->qthLat, *settings->qthLon};
}

}  // namespace vok::cli
