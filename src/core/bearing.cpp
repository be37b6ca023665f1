/*
 * Reads coordinate text independently of the process locale and turns two latitude/longitude pairs
 * into a great-circle heading, its reciprocal and a compass name. computeBearing takes the label
 * from the unrounded heading and rounds both angles to tenths.
 */
#include "core/bearing.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace vok {

namespace {

constexpr double k = 0.017453292519943295;

constexpr std::array<std::string_view, 16> kCompassNames{
    "N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};

// The process locale may use a decimal comma; record coordinates never do.
locale_t cLocale() {
  // Created once on first call and kept for the process; the "C" numeric rules make '.' the only
  // decimal point.
  static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

double roundTenths(double v) { return std::round(v * 10) / 10; }

}  // namespace

std::optional<double> readCoordinate(std::string_view text) {
  if (text.empty()) return std::nullopt;
  switch (text.front()) {
    case '\0': case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
      return std::nullopt;
    default:
      break;
  }
  // strtod_l needs a terminated string; the copy supplies the terminator a string_view may lack.
  const std::string terminated(text);
  char* end = nullptr;
  const double value = strtod_l(terminated.c_str(), &end, cLocale());
  // The whole text must be consumed: "12.5x" stops at x and reads as nothing, and "1e999"
  // overflows to infinity and is refused.
  if (end != terminated.c_str() + terminated.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<Bearing> computeBearing(double ownLat, double ownLon, double lat, double lon) {
  if (!std::isfinite(ownLat) || !std::isfinite(ownLon) || !std::isfinite(lat) || !std::isfinite(lon)) {
    return std::nullopt;
  }
  const double phi1 = ownLat * k;
  const double phi2 = lat * k;
  const double delta = (lon - ownLon) * k;
  const double y = std::cos(phi2) * std::sin(delta);
  const double x = std::cos(phi1) * std::sin(phi2) - (std::sin(phi1) * std::cos(phi2)) * std::cos(delta);
  double theta = std::atan2(y, x) / k;
  if (!std::isfinite(theta)) return std::nullopt;
  // atan2 gives -180..180, so -90 becomes 270. Rounding can still give 360: -0.02 becomes 359.98
  // and is stored as 360.
  if (theta < 0) theta = theta + 360;
  double longpath = theta + 180;
  if (longpath >= 360) longpath = longpath - 360;
  return Bearing{roundTenths(theta), roundTenths(longpath), std::string(compassLabel(theta))};
}

std::string_view compassLabel(double heading) {
  if (!std::isfinite(heading)) return kCompassNames[0];
  // In doubles, so that no heading can overflow an integer conversion; floor, not trunc,
  // so that a heading below 0 lands in the sector of its direction.
  double index = std::fmod(std::floor(heading / 22.5 + 0.5), 16.0);
  // fmod keeps the sign: heading -30 gives floor(-0.83) = -1, then 15, which is NNW.
  if (index < 0) index += 16;
  return kCompassNames[static_cast<std::size_t>(index)];
}

}  // namespace vok
