/*
 * Linear-scan accessors over the ordered pair list: get copies the first match's value, set
 * replaces or appends, and toDictionary builds a key-sorted map.
 */
#include "core/fields.h"

#include <algorithm>

namespace vok {

namespace {

auto findKey(auto& items, std::string_view key) {
  return std::find_if(items.begin(), items.end(), [key](const auto& item) { return item.first == key; });
}

}  // namespace

std::optional<std::string> Fields::get(std::string_view key) const {
  auto it = findKey(items, key);
  if (it == items.end()) return std::nullopt;
  return it->second;
}

void Fields::set(std::string_view key, std::optional<std::string> value) {
  if (!value) return;
  auto it = findKey(items, key);
  if (it != items.end()) {
    it->second = std::move(*value);
  } else {
    items.emplace_back(std::string(key), std::move(*value));
  }
}

std::map<std::string, std::string> Fields::toDictionary() const {
  std::map<std::string, std::string> result;
  // A later repeated key overwrites an earlier one; set itself never adds a repeat.
  for (const auto& [key, value] : items) result.insert_or_assign(key, value);
  return result;
}

}  // namespace vok
