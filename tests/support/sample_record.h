/*
 * Holds one fixed set of key and value entries, built on the first call and handed out by
 * reference afterwards, so repeated benchmark iterations all read the same object and never pay
 * for building it again.
 */
#pragma once
// A full record of the size the data service sends (three dozen fields), for benchmarks.

#include "client/failure.h"

namespace vok::test {

inline const Pairs& sampleRecord() {
  // A function-local static is initialized exactly once, even under concurrent first calls, and
  // lives until program exit, so the returned reference stays valid.
  static const Pairs record = {
      {"call", "N0CALL"},           {"othercalls", "N0CALL/P,N0CALL/M"}, {"entity", "291"},
      {"fname", "Pat"},             {"name", "Example"},      {"addr1", "12 Antenna Road"},
      {"addr2", "Springfield"},     {"state", "MO"},          {"zip", "64101"},
      {"country", "United States"}, {"lat", "39.100"},        {"lon", "-94.580"},
      {"grid", "EM29"},             {"county", "Jackson"},    {"countrycode", "271"},
      {"district", "29095"},        {"region", "United States"}, {"licensed", "2020-01-01"},
      {"expires", "2030-01-01"},    {"class", "E"},           {"privileges", "HVIE"},
      {"qslvia", "via bureau & direct"}, {"email", "pat@example.org"},
      {"url", "https://example.org/n0call"}, {"views", "1234"}, {"biography", "3456"},
      {"updated", "2024-05-01 12:00:00"}, {"metro", "3760"},  {"areacode", "816"},
      {"timezone", "Central"},      {"utcoffset", "-6"},      {"dst", "Y"},
      {"qslcard", "1"},             {"paperqsl", "1"},        {"cqzone", "4"},
      {"ituzone", "7"},
  };
  return record;
}

}  // namespace vok::test
