#pragma once
// The own station's position as the settings file holds it, read the way the daemon reads it.

#include <optional>
#include <utility>

#include "card/card.h"

namespace vok::cli {

// Latitude and longitude; nothing when the file is missing, unreadable or has no position.
std::optional<std::pair<double, double>> ownPosition();

// What a result's card needs of the settings: the position and the distance unit.
struct CardSettings {
  std::optional<std::pair<double, double>> own;
  card::DistanceUnit unit = card::DistanceUnit::km;
};
CardSettings cardSettings();

}  // namespace vok::cli
