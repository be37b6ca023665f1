#include "rotator/azimuth_range.h"

#include <cmath>

namespace vok {

namespace {

// Controllers report their limits as printed decimals; a heading on the limit still fits.
constexpr double kSlack = 1e-6;
// Two full turns: the widest range a controller has (-180..540).
constexpr double kWidest = 720;
// A range of two turns holds a heading at most three times.
constexpr int kMostTurns = 3;

bool within(double value) { return std::isfinite(value) && std::abs(value) <= kMaxAzimuthDegrees; }

}  // namespace

bool isUsable(AzimuthRange range) {
  return within(range.min) && within(range.max) && range.min < range.max &&
         range.max - range.min <= kWidest + kSlack;
}

std::optional<double> mapHeading(double heading, AzimuthRange range, double current) {
  if (!std::isfinite(heading) || !std::isfinite(current) || !isUsable(range)) return std::nullopt;
  // The lowest turn of heading at or above min, then the further turns up to max. Counted,
  // not tested against max alone: a loop over outside numbers must end whatever they are.
  const double lowest = heading + 360 * std::ceil((range.min - kSlack - heading) / 360);
  std::optional<double> best;
  for (int turn = 0; turn < kMostTurns; ++turn) {
    const double candidate = lowest + 360.0 * turn;
    if (candidate > range.max + kSlack) break;
    if (!best || std::abs(candidate - current) < std::abs(*best - current)) best = candidate;
  }
  return best;
}

}  // namespace vok
