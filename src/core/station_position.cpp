/*
 * Chooses where a looked-up station is for its heading. The operating place decides first, and
 * only a home station's record is read, its own coordinates before its grid square.
 */
#include "core/station_position.h"

#include "core/bearing.h"

namespace vok {

std::string_view positionSourceName(PositionSource source) {
  switch (source) {
    case PositionSource::grid:
      return "grid";
    case PositionSource::prefix:
      return "prefix";
    case PositionSource::record:
      break;
  }
  // Record falls through to here, so every path returns a name, an out-of-range enum value
  // included.
  return "record";
}

std::optional<StationPosition> stationPosition(const OperatingPlace& operating, const Fields& record) {
  switch (operating.kind) {
    case OperatingPlace::Kind::elsewhere:
      return StationPosition{PositionSource::prefix, operating.position};
    case OperatingPlace::Kind::moving:
      return std::nullopt;
    case OperatingPlace::Kind::home:
      break;
  }
  const auto lat = record.get("lat");
  const auto lon = record.get("lon");
  const auto latValue = lat ? readCoordinate(*lat) : std::nullopt;
  const auto lonValue = lon ? readCoordinate(*lon) : std::nullopt;
  // Both must read; one coordinate alone falls through to the grid.
  if (latValue && lonValue) return StationPosition{PositionSource::record, {*latValue, *lonValue}};
  if (const auto grid = record.get("grid")) {
    if (const auto centre = gridCentre(*grid)) return StationPosition{PositionSource::grid, *centre};
  }
  return std::nullopt;
}

}  // namespace vok
