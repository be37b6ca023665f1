#pragma once
// Where a rotator can point, and which of its azimuths stands for a compass heading.

#include <optional>

namespace vok {

// Three full turns either way: past that a number from a rotator is no azimuth.
inline constexpr double kMaxAzimuthDegrees = 1080;

// Degrees as the rotator counts them: -180..180, 0..360, or with overlap, 0..450 or -180..540.
struct AzimuthRange {
  double min = 0;
  double max = 360;

  bool operator==(const AzimuthRange&) const = default;
};

// Finite limits within kMaxAzimuthDegrees, min below max, at most two full turns apart.
bool isUsable(AzimuthRange range);

// The representation of heading (0..360) within the range that lies nearest to current;
// nothing when none does or the range is not usable. Never wraps: a heading the rotator
// cannot reach is no heading.
std::optional<double> mapHeading(double heading, AzimuthRange range, double current);

}  // namespace vok
