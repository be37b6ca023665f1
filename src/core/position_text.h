#pragma once
// The own station's latitude or longitude as a person types it: decimal degrees with a point
// or a comma, a sign or a hemisphere letter ("51,05 N", "N 51.05", "0.12 W", "-0.12").

#include <optional>
#include <string>
#include <string_view>

namespace vok {

enum class Axis { latitude, longitude };

struct DegreesReading {
  std::optional<double> value;  // north and east positive
  std::string why;              // when there is no value: one line for the user
};

// White space around the text is ignored. A number out of range (beyond 90 or 180) or a
// letter of the other axis does not read. The empty text reads as nothing, with a reason.
DegreesReading readDegrees(std::string_view text, Axis axis);

}  // namespace vok
