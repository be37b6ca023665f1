// Reading the CSV form of the country file into a CountryTable.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "plain/plain_text.h"
#include "prefix/country_table.h"

namespace vok::prefix {

namespace {

using plain::number;
using plain::trimmed;
using plain::upper;

// Example: with the range 1 to 40, " 7 " gives 7; "7a", "" and "41" give nothing.
std::optional<int> whole(std::string_view text, int low, int high) {
  text = trimmed(text);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    return std::nullopt;
  }
  return value;
}

bool isContinent(std::string_view text) {
  // Matched exactly, so a lower-case code is refused.
  for (const char* known : {"AF", "AN", "AS", "EU", "NA", "OC", "SA"}) {
    if (text == known) return true;
  }
  return false;
}

// The file counts west positive. Subtracting from +0, unlike negating, keeps a longitude
// of 0 at +0, which JSON writes as 0.0 rather than -0.0.
double east(double westPositive) { return 0.0 - westPositive; }


// Tested on an upper-cased character, so lower-case letters in the file are accepted.
bool isCallChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/'; }

}  // namespace

// Fills a table line by line; a friend of CountryTable.
struct LineReader {
  // read appends directly to the table's entities_, calls_, prefixes_ and longestPrefix_.
  CountryTable& table;

  // Nothing when the line is good; otherwise why it is not.
  std::optional<std::string> read(std::string_view line) {
    // The first nine fields each end at a comma, and the tenth takes the rest of the line, commas
    // included; a line with only eight commas fails.
    std::string_view fields[10];
    for (int i = 0; i < 9; ++i) {
      const auto comma = line.find(',');
      if (comma == std::string_view::npos) return "it has fewer than ten fields";
      fields[i] = trimmed(line.substr(0, comma));
      line.remove_prefix(comma + 1);
    }
    fields[9] = trimmed(line);

    // Every check runs before anything is appended, so a rejected line leaves the table unchanged.
    CountryTable::Entity entity{};
    entity.name = std::string(fields[1]);
    if (fields[0].empty() || entity.name.empty()) return "the prefix or the name is empty";
    const auto dxcc = whole(fields[2], 1, 9999);
    if (!dxcc) return "the DXCC number is not a whole number";
    if (!isContinent(fields[3])) return "the continent is not one of AF AN AS EU NA OC SA";
    const auto cq = whole(fields[4], 1, 40);
    const auto itu = whole(fields[5], 1, 90);
    if (!cq || !itu) return "a zone is out of range";
    const auto lat = number(fields[6]);
    const auto lon = number(fields[7]);
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) {
      return "the position is not a latitude and longitude";
    }
    const auto utc = number(fields[8]);
    if (!utc || std::fabs(*utc) > 24) return "the UTC offset is not a number";
    if (!fields[9].ends_with(';')) return "the prefix list does not end in \";\"";
    entity.dxcc = *dxcc;
    // fields[3] passed isContinent, so it has exactly two characters.
    entity.continent[0] = fields[3][0];
    entity.continent[1] = fields[3][1];
    entity.cqZone = static_cast<std::uint8_t>(*cq);
    entity.ituZone = static_cast<std::uint8_t>(*itu);
    entity.lat = *lat;
    entity.lon = east(*lon);
    // The offset is negated the same way as the longitude: 5 in the file is stored as -5.
    entity.utcOffset = east(*utc);

    std::vector<std::pair<bool, std::pair<std::string, CountryTable::Alias>>> aliases;
    // Drops the ';' checked above.
    std::string_view list = fields[9].substr(0, fields[9].size() - 1);
    // The position the entity takes at the push_back below, so aliases can name it before it is
    // stored.
    const auto index = static_cast<std::uint32_t>(table.entities_.size());
    // Tokens are separated by runs of spaces or tabs, and the blanks between them are trimmed
    // away.
    while (!(list = trimmed(list)).empty()) {
      const auto end = list.find_first_of(" \t");
      const std::string_view token = list.substr(0, end);
      list = end == std::string_view::npos ? std::string_view() : list.substr(end);
      auto alias = readAlias(token, index);
      if (!alias) return "the prefix list has a malformed entry \"" + std::string(token) + "\"";
      aliases.push_back(std::move(*alias));
    }
    // A line whose list holds only blanks is rejected.
    if (aliases.empty()) return "the entity has no prefix and no call";

    table.entities_.push_back(std::move(entity));
    for (auto& [isCall, entry] : aliases) {
      auto& map = isCall ? table.calls_ : table.prefixes_;
      // Only prefixes count towards longestPrefix_; exact calls do not.
      if (!isCall && entry.first.size() > table.longestPrefix_) table.longestPrefix_ = entry.first.size();
      // emplace leaves an existing key untouched, so a later duplicate is ignored, even one within
      // the same line.
      map.emplace(std::move(entry.first), entry.second);  // the first entity to name it keeps it
    }
    return std::nullopt;
  }

  // "=CALL(cq)[itu]<lat/lon>{CC}~utc~", any overrides in any order.
  static std::optional<std::pair<bool, std::pair<std::string, CountryTable::Alias>>> readAlias(
      std::string_view token, std::uint32_t entity) {
    // A leading '=' marks an exact call, which goes into calls_ rather than prefixes_.
    const bool isCall = token.starts_with('=');
    if (isCall) token.remove_prefix(1);
    std::string name;
    // The name is the leading run of call characters, upper-cased; everything after it must be
    // overrides.
    while (!token.empty() && isCallChar(upper(token.front()))) {
      name.push_back(upper(token.front()));
      token.remove_prefix(1);
    }
    if (name.empty()) return std::nullopt;
    // The alias starts with the entity's index, and its override fields start unset.
    CountryTable::Alias alias{entity};
    while (!token.empty()) {
      const char open = token.front();
      const char close = open == '(' ? ')' : open == '[' ? ']' : open == '<' ? '>' : open == '{' ? '}'
                                                                    : open == '~' ? '~' : '\0';
      if (close == '\0') return std::nullopt;
      // The search starts at 1, so a '~' does not close on itself.
      const auto end = token.find(close, 1);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string_view inside = token.substr(1, end - 1);
      token.remove_prefix(end + 1);
      if (open == '(') {
        const auto zone = whole(inside, 1, 40);
        if (!zone) return std::nullopt;
        alias.cqZone = static_cast<std::uint8_t>(*zone);
      } else if (open == '[') {
        const auto zone = whole(inside, 1, 90);
        if (!zone) return std::nullopt;
        alias.ituZone = static_cast<std::uint8_t>(*zone);
      } else if (open == '<') {
        const auto slash = inside.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const auto lat = number(inside.substr(0, slash));
        const auto lon = number(inside.substr(slash + 1));
        // The same ranges as the entity's own position.
        if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return std::nullopt;
        alias.hasPosition = true;
        alias.lat = *lat;
        alias.lon = east(*lon);
      } else if (open == '{') {
        if (!isContinent(inside)) return std::nullopt;
        alias.continent[0] = inside[0];
        alias.continent[1] = inside[1];
      } else {
        const auto utc = number(inside);
        if (!utc || std::fabs(*utc) > 24) return std::nullopt;
        alias.hasUtcOffset = true;
        alias.utcOffset = east(*utc);
      }
    }
    return std::pair{isCall, std::pair{std::move(name), alias}};
  }
};

CountryTable CountryTable::parse(std::string_view text, const OnMalformedLine& onMalformed) {
  CountryTable table;
  // Every alias stands between blanks or after a comma: an upper bound that spares the
  // tables their growth. Kept to twice what the real file holds, so a file of blanks costs
  // no buckets; a larger table grows as its lines come.
  constexpr std::size_t kReserveLimit = 64 * 1024;
  // Example: a text with 300 '=' and 1000 spaces reserves 300 call slots and 700 prefix slots.
  const auto exactCalls = static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
  const auto blanks = static_cast<std::size_t>(std::count(text.begin(), text.end(), ' '));
  table.calls_.reserve(std::min(exactCalls, kReserveLimit));
  table.prefixes_.reserve(std::min(blanks > exactCalls ? blanks - exactCalls : 0, kReserveLimit));
  LineReader reader{table};
  // Blank and skipped lines are counted too, so onMalformed receives the 1-based line number in
  // the file.
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    // Trimming also removes the CR of a CRLF line ending.
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Lines starting with '*' are skipped in the same way as blank ones.
    if (line.empty() || line.front() == '*') continue;
    // A bad line is reported and skipped, and parsing continues; without a callback it is dropped
    // silently.
    if (const auto why = reader.read(line); why && onMalformed) onMalformed(number, *why);
  }
  return table;
}

}  // namespace vok::prefix
