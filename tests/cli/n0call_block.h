#pragma once
// What vok prints for the fixture's N0CALL seen from the own position in London.

#include <cstdio>
#include <string>

namespace vok::test {

// source: "live" or "cached".
inline std::string n0call(const char* source) {
  char text[256];
  std::snprintf(text, sizeof text,
                "N0CALL \u2014 Pat Example (%s)\n"
                "  Country: United States\n"
                "  Grid:    EM29\n"
                "  Heading: 299.6\u00B0 (WNW), long path 119.6\u00B0\n",
                source);
  return text;
}

}  // namespace vok::test
