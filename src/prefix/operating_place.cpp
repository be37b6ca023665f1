/*
 * Decides from a typed call whether the station works from its home entity, from another entity,
 * or at sea or in the air. /MM or /AM in any part after the first slash means moving. Otherwise
 * the full resolution is compared with the home call's by DXCC number.
 */
#include "prefix/operating_place.h"

#include <string>

#include "plain/plain_text.h"

namespace vok::prefix {

Operating operatingFrom(const CountryTable& table, std::string_view typed) {
  const std::string call = plain::upper(plain::trimmed(typed));
  const auto firstSlash = call.find('/');
  if (firstSlash == std::string::npos) return {};
  std::string_view rest = std::string_view(call).substr(firstSlash + 1);
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "MM" || part == "AM") return {Operating::Kind::moving, std::nullopt};
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  auto working = table.resolve(call);
  if (!working) return {};
  const auto home = table.resolveHome(call);
  // When the home call cannot be resolved, a resolved working place counts as elsewhere.
  if (home && home->dxcc == working->dxcc) return {};
  return {Operating::Kind::elsewhere, std::move(working)};
}

}  // namespace vok::prefix
