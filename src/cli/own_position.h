#pragma once
// The own station's position as the settings file holds it, read the way the daemon reads it.

#include <optional>
#include <utility>

namespace vok::cli {

// Latitude and longitude; nothing when the file is missing, unreadable or has no position.
std::optional<std::pair<double, double>> ownPosition();

}  // namespace vok::cli
