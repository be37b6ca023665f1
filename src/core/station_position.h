#pragma once
// Where a looked-up station is, for its heading: a record is the home station's, but a call
// with another entity's designator (DL/W1AW) works from there, and /MM or /AM from nowhere
// a heading could point to.

#include <optional>
#include <string>
#include <string_view>

#include "core/fields.h"
#include "core/maidenhead.h"

namespace vok {

// What a call as typed says about where its station works, apart from its record.
struct OperatingPlace {
  enum class Kind {
    home,       // at the record's place, as far as the call says (also /P, /M, W1AW/4)
    elsewhere,  // in another entity than the home call's: at that entity's position
    moving,     // maritime or aeronautical mobile: no position
  };
  Kind kind = Kind::home;
  std::string entity;  // elsewhere: the entity's name as the country file spells it
  LatLon position;     // elsewhere: the entity's position in the country file
};

enum class PositionSource { record, grid, prefix };

// "record", "grid", "prefix"
std::string_view positionSourceName(PositionSource source);

struct StationPosition {
  PositionSource source = PositionSource::record;
  LatLon position;

  bool operator==(const StationPosition&) const = default;
};

// The operating entity's position when the call works elsewhere; nothing at sea or in the
// air; else the record's "lat" and "lon" when both read; else the centre of its "grid";
// else nothing.
std::optional<StationPosition> stationPosition(const OperatingPlace& operating, const Fields& record);

}  // namespace vok
