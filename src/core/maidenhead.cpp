/*
 * Finds the centre of a Maidenhead locator's square by shrinking a box that starts as the whole
 * globe, with its corner at 180 W, 90 S: each character pair divides the box and moves the corner.
 */
#include "core/maidenhead.h"

namespace vok {

std::optional<LatLon> gridCentre(std::string_view locator) {
  const std::size_t length = locator.size();
  if (length != 4 && length != 6 && length != 8 && length != 10) return std::nullopt;
  // Fields of 20 x 10 degrees (A-R), squares of a tenth of that (0-9), then alternately
  // 24 letters (A-X) and 10 digits.
  double lonSize = 360;
  double latSize = 180;
  double lon = -180;
  double lat = -90;
  // For "JO31", J=9 and O=14 of 18 give lon 0, lat 50 in a 20 x 10 box; 3 and 1 of 10 then give
  // lon 6, lat 51 in a 2 x 1 box; the centre is 51.5 N, 7 E.
  for (std::size_t pair = 0; pair < length / 2; ++pair) {
    const bool letters = pair % 2 == 0;
    const int divisions = pair == 0 ? 18 : letters ? 24 : 10;
    int index[2];
    for (int i = 0; i < 2; ++i) {
      char c = locator[pair * 2 + static_cast<std::size_t>(i)];
      if (letters && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      index[i] = letters ? c - 'A' : c - '0';
      if (index[i] < 0 || index[i] >= divisions) return std::nullopt;
    }
    lonSize /= divisions;
    latSize /= divisions;
    lon += index[0] * lonSize;
    lat += index[1] * latSize;
  }
  return LatLon{lat + latSize / 2, lon + lonSize / 2};
}

}  // namespace vok
