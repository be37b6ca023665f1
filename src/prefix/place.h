#pragma once
// What the country file says about a callsign: its entity, continent, zones and position.

#include <optional>
#include <string>

namespace vok::prefix {

struct Place {
  std::string country;    // the entity's name as the file spells it
  int dxcc = 0;           // the ADIF entity number
  std::string continent;  // AF, AN, AS, EU, NA, OC or SA
  int cqZone = 0;
  int ituZone = 0;
  double lat = 0;  // degrees north
  double lon = 0;  // degrees east
  double utcOffset = 0;  // hours east of UTC: local time is UTC plus this

  bool operator==(const Place&) const = default;
};

// "Fed. Rep. of Germany (DXCC 230), EU, CQ 14, ITU 28", then ", heading ≈ 52° from the
// country's centre" when there is a heading. No "Prefix: " in front, no line feed.
std::string placeText(const Place& place, std::optional<double> heading);

}  // namespace vok::prefix
