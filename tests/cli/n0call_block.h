#pragma once
// What vok prints for the fixture's N0CALL seen from the own position in London.

#include <cstdio>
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
// (Plain search: GCC 12 warns inside std::regex under the sanitizers.)
inline std::string withoutClock(std::string out) {
  const std::string label = "Local time: ";
  for (auto at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
    const auto clock = at + label.size();
    if (out.size() >= clock + 5 && out[clock + 2] == ':') out.replace(clock, 5, "hh:mm");
  }
  return out;
}

}  // namespace vok::test
