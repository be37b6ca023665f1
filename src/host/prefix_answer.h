#pragma once
// What the country file says about a call, with the heading to the entity's centre, and
// its JSON form: the "prefix" member of a socket reply.

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "core/bearing.h"
#include "prefix/place.h"

namespace vok {

struct PrefixAnswer {
  prefix::Place place;
  std::optional<Bearing> bearing;  // when the own position is set
};

// {"country", "dxcc", "continent", "cqzone", "ituzone", "lat", "lon", "utc" (hours east)
// [, "bearing"]}, or null
// when the file knows no prefix of the call.
nlohmann::json prefixJson(const std::optional<PrefixAnswer>& answer);

}  // namespace vok
