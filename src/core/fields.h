#pragma once
// One callsign record: name/value pairs in the order the data service gave them.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vok {

struct Fields {
  // A key occurs at most once; order is the display and storage order.
  std::vector<std::pair<std::string, std::string>> items;

  std::optional<std::string> get(std::string_view key) const;
  // Absent value: no change. Existing key: replaced in place. New key: appended.
  void set(std::string_view key, std::optional<std::string> value);
  std::map<std::string, std::string> toDictionary() const;

  bool operator==(const Fields&) const = default;
};

}  // namespace vok
