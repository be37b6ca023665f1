#pragma once
// Maidenhead locators ("JO31", "JO31LK", ...): the centre of the square they name.

#include <optional>
#include <string_view>

namespace vok {

struct LatLon {
  double lat = 0;  // degrees north
  double lon = 0;  // degrees east

  bool operator==(const LatLon&) const = default;
};

// A locator of 4, 6, 8 or 10 characters, either case, nothing around it; its square's centre.
std::optional<LatLon> gridCentre(std::string_view locator);

}  // namespace vok
