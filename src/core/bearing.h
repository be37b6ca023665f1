#pragma once
// Great-circle heading from the own station to another, and its compass name.

#include <optional>
#include <string>
#include <string_view>

namespace vok {

struct Bearing {
  double heading = 0;   // short path, degrees from true north, tenths, 0..360
  double longpath = 0;  // heading + 180 brought below 360, tenths
  std::string label;    // one of the 16 compass points

  bool operator==(const Bearing&) const = default;
};

// Reads a record's "lat"/"lon" text: no leading white space, strtod in the C
// locale must take every character. Non-finite numbers do not read.
std::optional<double> readCoordinate(std::string_view text);

// Nothing when any input or the result is not finite.
std::optional<Bearing> computeBearing(double ownLat, double ownLon, double lat, double lon);

// Sixteen sectors of 22.5 degrees centred on N, NNE, ...; a boundary belongs to the sector
// clockwise of it (11.25 is "NNE", 348.75 and up is "N"). Any finite heading, also below 0
// or past 360, gets the name of its direction.
std::string_view compassLabel(double heading);

}  // namespace vok
