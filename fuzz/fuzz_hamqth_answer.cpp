// HamQTH's reader over any body, then what the answer means. A record holds only VOK's keys,
// each once with a value; flags are 1 or 0; a failure carries the service's own words.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "check.h"
#include "client/failure.h"
#include "client/hamqth_answer.h"
#include "core/text.h"

namespace {

// The only keys a successful record may carry.
const std::set<std::string> kKeys = {"call", "fname", "name", "addr1", "addr2", "state", "country", "grid", "lat",
                                     "lon", "dxcc", "cqzone", "ituzone", "email", "qslmgr", "lotw", "eqsl", "mqsl"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const vok::HamqthAnswer answer = vok::readHamqth(body);
  // sessionId and error are optional; each one present must be valid UTF-8.
  for (const auto* value : {&answer.sessionId, &answer.error}) {
    if (*value) VOK_CHECK(vok::isValidUtf8(**value));
  }
  const vok::Result<vok::Pairs> result = vok::hamqthLookupResult(answer);
  if (const auto* record = std::get_if<vok::Pairs>(&result)) {
    // A record is only produced when the answer carried no error text.
    VOK_CHECK(!answer.error);
    VOK_CHECK(!record->empty());
    std::set<std::string> seen;
    for (const auto& [key, value] : *record) {
      VOK_CHECK(kKeys.count(key) == 1);
      VOK_CHECK(seen.insert(key).second);
      VOK_CHECK(!value.empty() && vok::isValidUtf8(value));
      if (key == "lotw" || key == "eqsl" || key == "mqsl") VOK_CHECK(value == "1" || value == "0");
    }
    return 0;
  }
  const auto& failure = std::get<vok::Failure>(result);
  using Kind = vok::Failure::Kind;
  // notFound has empty text. loginFailed and network require an error in the answer, and carry its
  // text verbatim.
  VOK_CHECK(failure.kind == Kind::notFound || failure.kind == Kind::loginFailed || failure.kind == Kind::network);
  if (failure.kind == Kind::notFound) {
    VOK_CHECK(failure.text.empty());
  } else {
    VOK_CHECK(answer.error.has_value());
    VOK_CHECK_TEXT_EQ(failure.text, *answer.error);
  }
  return 0;
}
