#include "prefix/place.h"

#include <cmath>

namespace vok::prefix {

std::string placeText(const Place& place, std::optional<double> heading) {
  std::string text = place.country + " (DXCC " + std::to_string(place.dxcc) + "), " +
                     place.continent + ", CQ " + std::to_string(place.cqZone) + ", ITU " +
                     std::to_string(place.ituZone);
  if (heading && std::isfinite(*heading)) {
    // Whole degrees: the centre of a country says no more than that.
    const long degrees = std::lround(*heading) % 360;
    text += ", heading \u2248 " + std::to_string(degrees) + "\u00b0 from the country's centre";
  }
  return text;
}

}  // namespace vok::prefix
