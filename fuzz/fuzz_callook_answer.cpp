// callook.info's reader over any body: a record holds only the keys it can fill, each once
// with a value, the country always the United States; anything else is INVALID's notFound or
// a network-class failure, never a throw.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "check.h"
#include "client/callook_answer.h"
#include "client/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const vok::Result<vok::Pairs> result = vok::readCallook(body);
  static const std::set<std::string> keys = {"call", "name", "addr1", "addr2", "state", "country", "grid", "lat", "lon"};
  if (const auto* record = std::get_if<vok::Pairs>(&result)) {
    std::set<std::string> seen;
    bool country = false;
    for (const auto& [key, value] : *record) {
      VOK_CHECK(keys.count(key) == 1);
      VOK_CHECK(seen.insert(key).second);
      VOK_CHECK(!value.empty());
      if (key == "country") country = value == "United States";
    }
    VOK_CHECK(country);
  } else {
    const auto kind = std::get<vok::Failure>(result).kind;
    VOK_CHECK(kind == vok::Failure::Kind::notFound || kind == vok::Failure::Kind::network);
  }
  // The call check reads any bytes.
  static_cast<void>(vok::isUsCall(body));
  return 0;
}
