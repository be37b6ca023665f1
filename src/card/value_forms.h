#pragma once
// The value forms of the card's rows.

#include <cstdint>
#include <optional>
#include <string>

#include "card/card.h"

namespace vok::card {

// "299.6° (WNW), long path 119.6°": one decimal.
std::string headingValue(const Heading& heading);

// "7521 km", "4673 mi": whole units.
std::string distanceValue(double kilometres, DistanceUnit unit);

// Great-circle distance on a sphere of the Earth's mean radius; nothing when not finite.
std::optional<double> distanceKm(double lat1, double lon1, double lat2, double lon2);

// "UTC", "UTC-6", "UTC+5:30" for hours east of UTC.
std::string utcOffsetText(double hoursEast);

// "08:32 (UTC-6)": the time at that offset at now (Unix seconds); nothing for an offset
// no place on Earth has.
std::optional<std::string> localTimeValue(double hoursEast, std::int64_t now);

// "live", "cached 3 days ago"; with a source, "from <source>, " in front.
// "HamQTH" for "hamqth.com", "callook.info" for itself; nothing for the data service or an
// unknown host, whose records the card shows as ever.
std::optional<std::string> freeSourceName(std::string_view host);

std::string recordValue(std::optional<bool> cached, std::optional<std::int64_t> fetchedAt,
                        std::int64_t now, const std::optional<std::string>& source = std::nullopt);

}  // namespace vok::card
