#pragma once
// Where a rotator can point, and which of its azimuths stands for a compass heading.

#include <optional>

namespace vok {

// Degrees as the rotator counts them: -180..180, 0..360, or with overlap, 0..450 or -180..540.
struct AzimuthRange {
  double min = 0;
  double max = 360;

  bool operator==(const AzimuthRange&) const = default;
};

// The representation of heading (0..360) within the range that lies nearest to current;
// nothing when none does. Never wraps: a heading the rotator cannot reach is no heading.
std::optional<double> mapHeading(double heading, AzimuthRange range, double current);

}  // namespace vok
