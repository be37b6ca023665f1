#include "rotator/azimuth_range.h"

#include <cmath>

namespace vok {

namespace {

// Controllers report their limits as printed decimals; a heading on the limit still fits.
constexpr double kSlack = 1e-6;
// Two full turns: the widest range a controller has (-180..540). Anything wider is no
// rotator, and would have the loop below count turns without end.
constexpr double kWidest = 720;

}  // namespace

std::optional<double> mapHeading(double heading, AzimuthRange range, double current) {
  if (!std::isfinite(heading) || !std::isfinite(range.min) || !std::isfinite(range.max) ||
      !std::isfinite(current) || range.min > range.max || range.max - range.min > kWidest + kSlack) {
    return std::nullopt;
  }
  // The lowest turn of heading at or above min, then every further turn up to max.
  double candidate = heading + 360 * std::ceil((range.min - kSlack - heading) / 360);
  std::optional<double> best;
  for (; candidate <= range.max + kSlack; candidate += 360) {
    if (!best || std::abs(candidate - current) < std::abs(*best - current)) best = candidate;
  }
  return best;
}

}  // namespace vok
