#pragma once
// What a ham reads about a lookup result: labelled rows, each only when known, in one order
// for every view (the alert, the menu, the notification, vok's human form).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "prefix/place.h"

namespace vok::card {

enum class DistanceUnit { km, mi };

// "km" or "mi"; nothing for any other text.
std::optional<DistanceUnit> distanceUnitFromText(std::string_view text);
std::string_view distanceUnitText(DistanceUnit unit);

inline constexpr std::string_view kQth = "QTH";
inline constexpr std::string_view kCountry = "Country";
inline constexpr std::string_view kGrid = "Grid";
inline constexpr std::string_view kHeading = "Heading";
inline constexpr std::string_view kDistance = "Distance";
inline constexpr std::string_view kLocalTime = "Local time";
inline constexpr std::string_view kQsl = "QSL";
inline constexpr std::string_view kEmail = "E-mail";
inline constexpr std::string_view kRecord = "Record";

struct Row {
  std::string label;
  std::string value;

  bool operator==(const Row&) const = default;
};

struct Heading {
  double heading = 0;   // short path, degrees
  double longpath = 0;  // degrees
  std::string label;    // compass point
};

// A lookup result in plain terms, whichever form it arrived in.
struct CardInput {
  bool ok = false;
  std::vector<std::pair<std::string, std::string>> fields;  // the record's keys and values
  std::optional<Heading> heading;                           // to the station
  std::optional<bool> cached;
  std::optional<std::int64_t> fetchedAt;  // Unix seconds
  std::optional<std::pair<double, double>> ownPosition;
  // Where the heading points when that is not the record's lat/lon (its grid, or the entity
  // a designator puts the station in), and that entity's name.
  std::optional<std::pair<double, double>> station;
  std::string operatingFrom;
  std::string recordSource;  // the host the record came from ("hamqth.com"); empty: unknown
  std::optional<prefix::Place> place;  // what the country file knows of the call
  std::optional<Heading> placeHeading;  // to the entity's centre
  std::int64_t now = 0;                // Unix seconds
  DistanceUnit unit = DistanceUnit::km;
};

// A record's rows: QTH, Country, Grid, Heading, Distance, Local time, QSL, E-mail, Record.
// A failure's rows: what the country file knows (Country, Heading to the centre, Local time).
// Texts are as the record has them; a view escapes them as its medium needs.
std::vector<Row> cardRows(const CardInput& input);

}  // namespace vok::card
