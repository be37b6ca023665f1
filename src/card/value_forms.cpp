/*
 * Formats each card row's value from numbers: headings to one decimal, distances in whole km or
 * miles, local time with its UTC offset, and the age of a cached record. It also computes the
 * haversine distance that the distance row rests on.
 */
#include "card/value_forms.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vok::card {

namespace {

std::string fixed1(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

std::string count(std::int64_t n, const char* unit) {
  // count(1, "hour") gives "1 hour ago"; count(3, "day") gives "3 days ago".
  return std::to_string(n) + " " + unit + (n == 1 ? "" : "s") + " ago";
}

}  // namespace

std::string headingValue(const Heading& heading) {
  std::string text = fixed1(heading.heading) + "\u00b0";
  if (!heading.label.empty()) text += " (" + heading.label + ")";
  return text + ", long path " + fixed1(heading.longpath) + "\u00b0";
}

std::string distanceValue(double kilometres, DistanceUnit unit) {
  // 7521 km / 1.609344 = 4673.3, rounded to 4673 mi.
  const double value = unit == DistanceUnit::mi ? kilometres / 1.609344 : kilometres;
  return std::to_string(std::lround(value)) + (unit == DistanceUnit::mi ? " mi" : " km");
}

std::optional<double> distanceKm(double lat1, double lon1, double lat2, double lon2) {
  for (const double x : {lat1, lon1, lat2, lon2}) {
    if (!std::isfinite(x)) return std::nullopt;
  }
  constexpr double kRadians = 3.14159265358979323846 / 180;
  constexpr double kEarthRadiusKm = 6371.0;
  const double dLat = (lat2 - lat1) * kRadians;
  const double dLon = (lon2 - lon1) * kRadians;
  // Haversine: well-conditioned for the short distances the cosine form rounds badly.
  const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1 * kRadians) * std::cos(lat2 * kRadians) * std::sin(dLon / 2) *
                       std::sin(dLon / 2);
  // a is clamped to [0, 1] so that rounding can never push sqrt or asin out of their domain.
  const double km = 2 * kEarthRadiusKm * std::asin(std::sqrt(std::fmin(1.0, std::fmax(0.0, a))));
  if (!std::isfinite(km)) return std::nullopt;
  return km;
}

std::string utcOffsetText(double hoursEast) {
  // The offset is rounded to whole minutes first: 5.5 gives 330 and "UTC+5:30"; -3.5 gives -210
  // and "UTC-3:30".
  const long minutes = std::lround(hoursEast * 60);
  if (minutes == 0) return "UTC";
  const long whole = std::labs(minutes);
  std::string text = std::string("UTC") + (minutes < 0 ? "-" : "+") + std::to_string(whole / 60);
  if (whole % 60 != 0) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, ":%02ld", whole % 60);
    text += buffer;
  }
  return text;
}

std::optional<std::string> localTimeValue(double hoursEast, std::int64_t now) {
  // The check comes before any arithmetic, so lround never sees an infinite or oversized product.
  if (!std::isfinite(hoursEast) || std::fabs(hoursEast) > 14) return std::nullopt;
  const std::int64_t local = now + std::lround(hoursEast * 60) * 60;
  // Adding 86400 before the second modulo keeps times before the epoch in range: now 0 at UTC-6
  // gives local -21600, so ofDay is 64800 and the time reads "18:00".
  const std::int64_t ofDay = ((local % 86400) + 86400) % 86400;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d", static_cast<int>(ofDay / 3600),
                static_cast<int>(ofDay / 60 % 60));
  return std::string(buffer) + " (" + utcOffsetText(hoursEast) + ")";
}

std::optional<std::string> freeSourceName(std::string_view host) {
  if (host == "hamqth.com") return "HamQTH";
  if (host == "callook.info") return "callook.info";
  return std::nullopt;
}

std::string recordValue(std::optional<bool> cached, std::optional<std::int64_t> fetchedAt,
                        std::int64_t now, const std::optional<std::string>& source) {
  std::string text = source ? "from " + *source + ", " : "";
  // Anything not known to be cached reads as live, whether or not a fetch time is given.
  if (!cached.value_or(false)) return text + "live";
  text += "cached";
  if (!fetchedAt) return text;
  // A clock set back since the fetch reads as just now, not as the future.
  const std::int64_t age = now > *fetchedAt ? now - *fetchedAt : 0;
  // Each band truncates: 7199 s reads "1 hour ago" and 90000 s reads "1 day ago".
  if (age < 60) return text + " less than a minute ago";
  if (age < 3600) return text + " " + count(age / 60, "minute");
  if (age < 86400) return text + " " + count(age / 3600, "hour");
  return text + " " + count(age / 86400, "day");
}

}  // namespace vok::card
