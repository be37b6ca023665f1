/*
 * Adds the country file's COUNTRY, DXCC, CQZ, ITUZ and CONT after the lookup's values. Each one is
 * skipped when the lookup already gave that field or when its text is empty.
 */
#include "adi/prefix_fields.h"

#include <algorithm>

namespace vok::adi {

void addPrefixValues(std::vector<std::pair<std::string, std::string>>& values,
                     const prefix::Place& place) {
  const std::pair<const char*, std::string> fromFile[] = {
      {"COUNTRY", place.country},
      {"DXCC", std::to_string(place.dxcc)},
      {"CQZ", std::to_string(place.cqZone)},
      {"ITUZ", std::to_string(place.ituZone)},
      {"CONT", place.continent},
  };
  // Only the entries present on entry count as given. The numeric fields come from to_string,
  // which is never empty, so they are appended whenever the lookup lacks them, even when their
  // value is 0.
  const std::size_t fromLookup = values.size();
  for (const auto& [field, value] : fromFile) {
    const auto end = values.begin() + static_cast<std::ptrdiff_t>(fromLookup);
    const bool given = std::any_of(values.begin(), end, [name = field](const auto& entry) {
      return entry.first == name;
    });
    if (!given && !value.empty()) values.emplace_back(field, value);
  }
}

}  // namespace vok::adi
