#pragma once
// What vok prints for the fixture's N0CALL seen from the own position in London.

#include <cstdio>
#include <regex>
#include <string>

namespace vok::test {

// source: "live" or "cached". The local time shows as hh:mm: see withoutClock.
inline std::string n0call(const std::string& source) {
  return "N0CALL \u2014 Pat Example (" + source + ")\n"
         "  Country: United States (DXCC 291), NA, CQ 4, ITU 7\n"
         "  Grid: EM29\n"
         "  Heading: 299.6\u00B0 (WNW), long path 119.6\u00B0\n"
         "  Distance: 6991 km\n"
         "  Local time: hh:mm (UTC-5)\n"
         "  Record: " + (source == "cached" ? "cached less than a minute ago" : source) + "\n";
}

// vok's output with the station's local time, which moves with the clock, as hh:mm.
inline std::string withoutClock(const std::string& out) {
  static const std::regex clock("(Local time: )[0-2][0-9]:[0-5][0-9]");
  return std::regex_replace(out, clock, "$1hh:mm");
}

}  // namespace vok::test
