/*
 * Builds the JSON object of a socket reply's "prefix" member from a country-file answer, or JSON
 * null when there is none. The "bearing" object is added only when the answer carries a bearing;
 * otherwise the key is absent.
 */
#include "host/prefix_answer.h"

#include <nlohmann/json.hpp>

namespace vok {

nlohmann::json prefixJson(const std::optional<PrefixAnswer>& answer) {
  if (!answer) return nullptr;
  const prefix::Place& place = answer->place;
  nlohmann::json member = {{"country", place.country}, {"dxcc", place.dxcc},
                           {"continent", place.continent}, {"cqzone", place.cqZone},
                           {"ituzone", place.ituZone}, {"lat", place.lat}, {"lon", place.lon},
                           {"utc", place.utcOffset}};
  if (const auto& bearing = answer->bearing) {
    member["bearing"] = {
        {"heading", bearing->heading}, {"longpath", bearing->longpath}, {"label", bearing->label}};
  }
  return member;
}

}  // namespace vok
