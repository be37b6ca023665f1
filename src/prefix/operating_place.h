#pragma once
// Where a call as typed works from, by the country file: in another entity than its home
// call when a designator says so (DL/W1AW, W1AW/KH6), at sea or in the air with /MM or /AM.

#include <optional>
#include <string_view>

#include "prefix/country_table.h"

namespace vok::prefix {

struct Operating {
  enum class Kind {
    home,       // as far as the call says, at its home call's place (also /P, /M, W1AW/4)
    elsewhere,  // in the entity of place, not the home call's
    moving,     // maritime or aeronautical mobile
  };
  Kind kind = Kind::home;
  std::optional<Place> place;  // elsewhere: the entity worked from
};

Operating operatingFrom(const CountryTable& table, std::string_view typed);

}  // namespace vok::prefix
