/*
 * Reads the daemon reply's "prefix" member into a prefix::Place and its bearing's heading, and
 * builds the one "Prefix:" line from them. The country and continent texts are escaped through
 * visibleText before prefix::placeText formats them.
 */
#include "cli/prefix_text.h"

#include <nlohmann/json.hpp>

#include "terminal/visible_text.h"

namespace vok::cli {

namespace {

using Json = nlohmann::json;

// Copies a member only when its JSON type fits T: a string for std::string, an integer for int,
// any number otherwise. A wrong type or a missing member leaves into unchanged and returns false.
template <typename T>
bool read(const Json& object, const char* name, T& into) {
  const auto it = object.find(name);
  if (it == object.end()) return false;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
  } else if constexpr (std::is_same_v<T, int>) {
    if (!it->is_number_integer()) return false;
  } else {
    if (!it->is_number()) return false;
  }
  into = it->get<T>();
  return true;
}

}  // namespace

std::optional<prefix::Place> placeFromJson(const Json& member) {
  if (!member.is_object()) return std::nullopt;
  prefix::Place place;
  // Every member but "utc" is required, checked in order; the first missing or mistyped one drops
  // the whole place.
  if (!read(member, "country", place.country) || !read(member, "dxcc", place.dxcc) ||
      !read(member, "continent", place.continent) || !read(member, "cqzone", place.cqZone) ||
      !read(member, "ituzone", place.ituZone) || !read(member, "lat", place.lat) ||
      !read(member, "lon", place.lon)) {
    return std::nullopt;
  }
  read(member, "utc", place.utcOffset);  // daemons before it knew the offset left it out
  return place;
}

std::optional<double> headingFromJson(const Json& member) {
  if (!member.is_object()) return std::nullopt;
  const auto bearing = member.find("bearing");
  if (bearing == member.end() || !bearing->is_object()) return std::nullopt;
  double heading = 0;
  if (!read(*bearing, "heading", heading)) return std::nullopt;
  return heading;
}

std::string prefixLine(const Json& reply) {
  const auto member = reply.find("prefix");
  if (member == reply.end()) return {};
  auto place = placeFromJson(*member);
  if (!place) return {};
  // Every text of a reply comes from outside.
  place->country = visibleText(place->country);
  place->continent = visibleText(place->continent);
  return "  Prefix: " + prefix::placeText(*place, headingFromJson(*member)) + "\n";
}

}  // namespace vok::cli
