// The country file and the calls resolved against it. Whatever the bytes: each line is read
// or reported once, and every answer holds an entity of the file with zones and a position
// in range. The same bytes, taken as calls, resolve against the real file alike.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "check.h"
#include "prefix/country_file.h"
#include "prefix/country_table.h"

namespace {

const vok::prefix::CountryTable& systemTable() {
  static const vok::prefix::CountryTable table = [] {
    std::ifstream file(vok::prefix::kSystemCountryFile);
    std::stringstream text;
    text << file.rdbuf();
    return vok::prefix::CountryTable::parse(text.str());
  }();
  return table;
}

void checkPlace(const std::optional<vok::prefix::Place>& place) {
  if (!place) return;
  VOK_CHECK(!place->country.empty());
  VOK_CHECK(place->continent.size() == 2);
  VOK_CHECK(place->cqZone >= 1 && place->cqZone <= 40);
  VOK_CHECK(place->ituZone >= 1 && place->ituZone <= 90);
  VOK_CHECK(std::fabs(place->lat) <= 90 && std::fabs(place->lon) <= 180);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::set<std::size_t> reported;
  const auto table = vok::prefix::CountryTable::parse(
      text, [&reported](std::size_t line, std::string_view why) {
        VOK_CHECK(!why.empty());
        VOK_CHECK(reported.insert(line).second);
      });
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    checkPlace(table.resolve(line));
    checkPlace(systemTable().resolve(line));
  }
  return 0;
}
