#include "prefix/country_table.h"

#include <algorithm>
#include <array>

#include "plain/plain_text.h"

namespace vok::prefix {

namespace {

// Longer than any callsign with designator and suffixes; longer text is not one.
constexpr std::size_t kMaxCallLength = 48;
constexpr std::size_t kMaxParts = 8;

// What an operator appends that says nothing about where the station is.
bool isOperatingSuffix(std::string_view part) {
  for (const char* suffix : {"P", "M", "A", "B", "T", "J", "QRP", "QRPP", "LH", "LGT"}) {
    if (part == suffix) return true;
  }
  return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const CountryTable::Alias* CountryTable::exact(std::string_view call) const {
  const auto it = calls_.find(call);
  return it == calls_.end() ? nullptr : &it->second;
}

const CountryTable::Alias* CountryTable::longestPrefix(std::string_view call) const {
  for (std::size_t length = std::min(call.size(), longestPrefix_); length > 0; --length) {
    const auto it = prefixes_.find(call.substr(0, length));
    if (it != prefixes_.end()) return &it->second;
  }
  return nullptr;
}

Place CountryTable::place(const Alias& alias) const {
  const Entity& entity = entities_[alias.entity];
  Place place;
  place.country = entity.name;
  place.dxcc = entity.dxcc;
  const char* continent = alias.continent[0] ? alias.continent : entity.continent;
  place.continent.assign(continent, 2);
  place.cqZone = alias.cqZone ? alias.cqZone : entity.cqZone;
  place.ituZone = alias.ituZone ? alias.ituZone : entity.ituZone;
  place.lat = alias.hasPosition ? alias.lat : entity.lat;
  place.lon = alias.hasPosition ? alias.lon : entity.lon;
  place.utcOffset = alias.hasUtcOffset ? alias.utcOffset : entity.utcOffset;
  return place;
}

std::optional<Place> CountryTable::resolve(std::string_view callsign) const {
  return resolve(callsign, /*home=*/false);
}

std::optional<Place> CountryTable::resolveHome(std::string_view callsign) const {
  return resolve(callsign, /*home=*/true);
}

std::optional<Place> CountryTable::resolve(std::string_view callsign, bool atHome) const {
  callsign = plain::trimmed(callsign);
  if (callsign.empty()) return std::nullopt;
  if (callsign.size() > kMaxCallLength) return std::nullopt;
  std::array<char, kMaxCallLength> buffer;
  for (std::size_t i = 0; i < callsign.size(); ++i) {
    const char c = plain::upper(callsign[i]);
    if (!isDigit(c) && !(c >= 'A' && c <= 'Z') && c != '/') return std::nullopt;
    buffer[i] = c;
  }
  const std::string_view call(buffer.data(), callsign.size());
  const bool slashed = call.find('/') != std::string_view::npos;
  if (!(atHome && slashed)) {
    if (const Alias* alias = exact(call)) return place(*alias);
  }

  // The pieces between slashes; after the first, suffixes drop out and a lone digit is a
  // call area.
  std::array<std::string_view, kMaxParts> parts;
  std::size_t count = 0;
  char area = '\0';
  std::string_view rest = call;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty()) continue;
    if (count > 0) {
      if (part == "MM" || part == "AM") return std::nullopt;  // at sea or in the air
      if (isOperatingSuffix(part)) continue;
      if (part.size() == 1 && isDigit(part[0])) {
        area = part[0];
        continue;
      }
    }
    if (count == kMaxParts) return std::nullopt;
    parts[count++] = part;
  }
  if (count == 0) return std::nullopt;

  std::string_view home = parts[0];
  if (count > 1) {
    // The shorter piece is the designator of the country the station works from; of two
    // equally long ones the first, where a designator is written.
    const bool firstIsDesignator = parts[0].size() <= parts[1].size();
    const std::string_view designator = firstIsDesignator ? parts[0] : parts[1];
    home = firstIsDesignator ? parts[1] : parts[0];
    if (atHome) {
      // The longer piece with a digit is the home call, as the lookup picks it.
      const bool firstHasDigit = parts[0].find_first_of("0123456789") != std::string_view::npos;
      const bool secondHasDigit = parts[1].find_first_of("0123456789") != std::string_view::npos;
      if (firstHasDigit != secondHasDigit) home = firstHasDigit ? parts[0] : parts[1];
    } else if (const Alias* alias = longestPrefix(designator)) {
      return place(*alias);
    }
  }

  if (area == '\0' || atHome) {
    if (const Alias* alias = exact(home)) return place(*alias);
    if (const Alias* alias = longestPrefix(home)) return place(*alias);
    return std::nullopt;
  }
  // W1AW/6 works from call area 6: the call's last digit is its area.
  std::array<char, kMaxCallLength> moved;
  std::copy(home.begin(), home.end(), moved.begin());
  const auto digit = home.find_last_of("0123456789");
  if (digit != std::string_view::npos) moved[digit] = area;
  if (const Alias* alias = longestPrefix(std::string_view(moved.data(), home.size()))) {
    return place(*alias);
  }
  return std::nullopt;
}

}  // namespace vok::prefix
