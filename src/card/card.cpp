/*
 * Builds the labelled rows of a lookup card from a CardInput. cardRows reads the record's
 * key/value fields through get, which treats empty values as missing. It fills gaps in the
 * country, zones and local time from the country file's Place only when that Place agrees with the
 * record's DXCC number. Every row goes through add, which drops absent or empty values, so rows
 * keep a fixed order but appear only when known. A failed lookup gets only the country file's
 * rows, from placeRows.
 */
#include "card/card.h"

#include <charconv>
#include <tuple>
#include <cmath>

#include "card/value_forms.h"
#include "plain/plain_text.h"

namespace vok::card {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A key's value; an empty one counts as unknown.
std::optional<std::string> get(const Fields& fields, std::string_view key) {
  // Takes the first field with that key; a later duplicate is never seen.
  for (const auto& [name, value] : fields) {
    if (name == key) return value.empty() ? std::nullopt : std::optional(value);
  }
  return std::nullopt;
}

std::optional<int> whole(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view digits = plain::trimmed(*text);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Rejects empty text, trailing junk and zero or negative numbers: "14a" and "0" give nothing,
  // while " 14 " gives 14.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value <= 0) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> coordinate(const Fields& fields, std::string_view key, double limit) {
  const auto text = get(fields, key);
  const auto value = text ? plain::number(*text) : std::nullopt;
  // The limit is 90 for latitude and 180 for longitude; a value past it, or one that does not
  // parse, is dropped rather than used for a distance.
  if (!value || std::fabs(*value) > limit) return std::nullopt;
  return value;
}

// "United States (DXCC 291), NA, CQ 4, ITU 7", each part only when known.
std::string countryValue(const std::optional<std::string>& name, std::optional<int> dxcc,
                         const std::string& continent, std::optional<int> cq, std::optional<int> itu) {
  std::string text = name.value_or("");
  // With no name the number stands alone: no name, DXCC 5 and continent "EU" give "DXCC 5, EU".
  if (dxcc) text += text.empty() ? "DXCC " + std::to_string(*dxcc) : " (DXCC " + std::to_string(*dxcc) + ")";
  const auto add = [&text](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += ", ";
    text += part;
  };
  add(continent);
  if (cq) add("CQ " + std::to_string(*cq));
  if (itu) add("ITU " + std::to_string(*itu));
  return text;
}

std::string qslValue(const Fields& fields) {
  std::string methods;
  // Only a value of exactly "1" counts; with lotw and mqsl set to "1" and a manager given, the
  // result is "via <manager>; LoTW, direct".
  for (const auto& [key, name] : {std::pair{"lotw", "LoTW"}, {"eqsl", "eQSL"}, {"mqsl", "direct"}}) {
    if (get(fields, key) != "1") continue;
    if (!methods.empty()) methods += ", ";
    methods += name;
  }
  const auto manager = get(fields, "qslmgr");
  if (!manager) return methods;
  return "via " + *manager + (methods.empty() ? "" : "; " + methods);
}

void add(std::vector<Row>& rows, std::string_view label, const std::optional<std::string>& value) {
  if (value && !value->empty()) rows.push_back({std::string(label), *value});
}

std::vector<Row> placeRows(const CardInput& input) {
  std::vector<Row> rows;
  // Without a country-file entry, a failed lookup has no rows at all.
  if (!input.place) return rows;
  const prefix::Place& place = *input.place;
  add(rows, kCountry, countryValue(place.country, place.dxcc, place.continent, place.cqZone, place.ituZone));
  if (input.placeHeading) add(rows, kHeading, headingValue(*input.placeHeading));
  add(rows, kLocalTime, localTimeValue(place.utcOffset, input.now));
  return rows;
}

}  // namespace

std::optional<DistanceUnit> distanceUnitFromText(std::string_view text) {
  if (text == "km") return DistanceUnit::km;
  if (text == "mi") return DistanceUnit::mi;
  return std::nullopt;
}

std::string_view distanceUnitText(DistanceUnit unit) { return unit == DistanceUnit::mi ? "mi" : "km"; }

std::vector<Row> cardRows(const CardInput& input) {
  if (!input.ok) return placeRows(input);
  const Fields& fields = input.fields;
  std::vector<Row> rows;

  auto qth = get(fields, "addr2");
  if (qth) {
    if (const auto state = get(fields, "state")) *qth += ", " + *state;
  }
  // The record is the home station's; the heading is not.
  if (!input.operatingFrom.empty()) {
    // With no address, the row reads just "operating from ...".
    qth = (qth ? *qth + "; " : std::string()) + "operating from " + input.operatingFrom;
  }
  add(rows, kQth, qth);

  // The country file fills what the record leaves out, unless it names another entity
  // (a call the file places elsewhere than the record does).
  const auto dxcc = whole(get(fields, "dxcc"));
  // place stays null when the record names a different DXCC number, so none of its country, zones
  // or UTC offset mix into this record's rows.
  const prefix::Place* place = input.place && (!dxcc || *dxcc == input.place->dxcc) ? &*input.place : nullptr;
  auto name = get(fields, "country");
  if (!name && place) name = place->country;
  const auto cq = whole(get(fields, "cqzone"));
  const auto itu = whole(get(fields, "ituzone"));
  // Each part prefers the record's value and falls back to the matching Place; the continent comes
  // only from the Place. A result that is empty throughout adds no row.
  add(rows, kCountry,
      countryValue(name, dxcc ? dxcc : place ? std::optional(place->dxcc) : std::nullopt,
                   place ? place->continent : std::string(),
                   cq ? cq : place ? std::optional(place->cqZone) : std::nullopt,
                   itu ? itu : place ? std::optional(place->ituZone) : std::nullopt));

  add(rows, kGrid, get(fields, "grid"));
  if (input.heading) add(rows, kHeading, headingValue(*input.heading));

  auto lat = coordinate(fields, "lat", 90);
  auto lon = coordinate(fields, "lon", 180);
  // A given station position replaces both record coordinates, even when the record has them.
  if (input.station) std::tie(lat, lon) = *input.station;
  // Distance needs both ends; distanceKm gives nothing for non-finite input, and then no row is
  // added.
  if (input.ownPosition && lat && lon) {
    if (const auto km = distanceKm(input.ownPosition->first, input.ownPosition->second, *lat, *lon)) {
      add(rows, kDistance, distanceValue(*km, input.unit));
    }
  }

  const auto gmtText = get(fields, "GMTOffset");
  const auto gmt = gmtText ? plain::number(*gmtText) : std::nullopt;
  // The record's own GMTOffset wins over the country file's; an offset past 14 hours yields no
  // row, with no fallback to the Place.
  if (gmt) {
    add(rows, kLocalTime, localTimeValue(*gmt, input.now));
  } else if (place) {
    add(rows, kLocalTime, localTimeValue(place->utcOffset, input.now));
  }

  add(rows, kQsl, qslValue(fields));
  add(rows, kEmail, get(fields, "email"));
  // The source is named only for hosts that freeSourceName knows.
  add(rows, kRecord, recordValue(input.cached, input.fetchedAt, input.now, freeSourceName(input.recordSource)));
  return rows;
}

}  // namespace vok::card
