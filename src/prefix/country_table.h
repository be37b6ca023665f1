#pragma once
// The country file in memory: entities, their prefixes and exact calls, and how a callsign
// is resolved against them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "prefix/place.h"

namespace vok::prefix {

// Why a line was skipped; line counts from 1.
using OnMalformedLine = std::function<void(std::size_t line, std::string_view why)>;

class CountryTable {
 public:
  CountryTable() = default;
  CountryTable(CountryTable&&) = default;
  // Assigning would free the arena under the nodes it still holds.
  CountryTable& operator=(CountryTable&&) = delete;

  // The CSV form: one entity a line, "prefix,name,dxcc,continent,cq,itu,lat,lon,utc,
  // ALIAS ALIAS ...;" with the longitude and UTC offset west positive. An alias is a
  // prefix or "=" and an exact call, each with optional overrides (cq) [itu] <lat/lon>
  // {continent} ~utc~. Lines of WAE-only entities ("*" in front) carry no DXCC entity of
  // their own and are left out. A malformed line is skipped and reported.
  static CountryTable parse(std::string_view text, const OnMalformedLine& onMalformed = {});

  // Exact call first, then the longest prefix. Operating suffixes (/P, /M, /QRP, ...) are
  // ignored, /MM and /AM have no country, a prefix designator before or after the call
  // (DL/W1AW, W1AW/VE3) decides, and /<digit> moves the call to that call area.
  std::optional<Place> resolve(std::string_view callsign) const;
  // The same for the home call alone: designator, call area and suffixes left out.
  std::optional<Place> resolveHome(std::string_view callsign) const;

  std::size_t entityCount() const { return entities_.size(); }

 private:
  struct Entity {
    std::string name;
    int dxcc;
    char continent[2];
    std::uint8_t cqZone;
    std::uint8_t ituZone;
    double lat;  // north
    double lon;  // east
    double utcOffset;  // hours east
  };
  // One prefix or exact call: its entity and what it overrides (0: the entity's own).
  struct Alias {
    std::uint32_t entity;
    std::uint8_t cqZone = 0;
    std::uint8_t ituZone = 0;
    char continent[2] = {0, 0};
    bool hasPosition = false;
    double lat = 0;
    double lon = 0;
    bool hasUtcOffset = false;
    double utcOffset = 0;  // hours east
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // Nodes come from one arena: tens of thousands of them are made at once and go together.
  using AliasMap = std::pmr::unordered_map<std::string, Alias, Hash, std::equal_to<>>;

  friend struct LineReader;

  std::optional<Place> resolve(std::string_view callsign, bool atHome) const;
  const Alias* exact(std::string_view call) const;
  const Alias* longestPrefix(std::string_view call) const;
  Place place(const Alias& alias) const;

  std::vector<Entity> entities_;
  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_ =
      std::make_unique<std::pmr::monotonic_buffer_resource>();
  AliasMap calls_{arena_.get()};
  AliasMap prefixes_{arena_.get()};
  std::size_t longestPrefix_ = 0;
};

}  // namespace vok::prefix
