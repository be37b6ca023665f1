// The XML reader over any response body, then the classification of that answer.
// Besides invariants of each result, renaming "Callsign" or "Session" throughout the body
// (same length, so the parser stops at the same place) must take away exactly the pairs or
// exactly the session values and leave the rest alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "check.h"
#include "client/failure.h"
#include "client/lookup_answer.h"
#include "client/xml_reader.h"
#include "core/text.h"

namespace {

vok::XMLDelegate read(std::string_view body) {
  vok::XMLDelegate d;
  d.parse(body);
  return d;
}

std::string renamed(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
    out.replace(at, from.size(), to);
  }
  return out;
}

void checkTexts(const vok::XMLDelegate& d) {
  for (const auto* value : {&d.sessionKey, &d.sessionError}) {
    if (!*value) continue;
    VOK_CHECK(vok::isValidUtf8(**value));
    VOK_CHECK_TEXT_EQ(std::string(vok::trimWhitespace(**value)), **value);
  }
  for (const auto& [name, value] : d.callsign) {
    VOK_CHECK(!name.empty());
    VOK_CHECK(vok::isValidUtf8(name) && vok::isValidUtf8(value));
  }
}

// A record: empty values gone, each name once at its first non-empty place with its last value.
void checkRecord(const vok::Pairs& pairs, const vok::Pairs& record) {
  std::set<std::string> names;
  std::size_t from = 0;
  for (const auto& [name, value] : record) {
    VOK_CHECK(names.insert(name).second);
    VOK_CHECK(!value.empty());
    std::string last;
    for (const auto& [n, v] : pairs) {
      if (n == name && !v.empty()) last = v;
    }
    VOK_CHECK_TEXT_EQ(value, last);
    // Order of first non-empty appearance.
    std::size_t first = 0;
    while (!(pairs[first].first == name && !pairs[first].second.empty())) ++first;
    VOK_CHECK(first >= from);
    from = first;
  }
  for (const auto& [n, v] : pairs) VOK_CHECK(v.empty() || names.count(n) == 1);
}

void checkClassification(const vok::XMLDelegate& d) {
  const vok::Result<vok::Pairs> result = vok::classifyLookup(d);
  if (const auto* record = std::get_if<vok::Pairs>(&result)) {
    VOK_CHECK(!d.callsign.empty());
    checkRecord(d.callsign, *record);
    return;
  }
  const auto& failure = std::get<vok::Failure>(result);
  using Kind = vok::Failure::Kind;
  switch (failure.kind) {
    case Kind::notFound:
      VOK_CHECK(failure.text.empty());
      break;
    case Kind::loginFailed:
    case Kind::rateLimited:
    case Kind::network:
      // The service's own words, as received.
      VOK_CHECK(d.sessionError.has_value());
      VOK_CHECK_TEXT_EQ(failure.text, *d.sessionError);
      VOK_CHECK(!d.sessionError->empty());
      break;
    default:
      VOK_CHECK(!"the client raises no other failure for an answer");
  }
  if (failure.kind == Kind::network || failure.kind == Kind::rateLimited) VOK_CHECK(d.callsign.empty());
  if (!d.sessionError) VOK_CHECK(failure.kind == Kind::notFound && d.callsign.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const vok::XMLDelegate d = read(body);
  checkTexts(d);
  checkClassification(d);

  // A document type can build markup out of character references, and in UTF-16 the names
  // are not these bytes: in both a rename in the bytes is not a rename in the document.
  if (body.find("<!") != std::string_view::npos || body.find('\0') != std::string_view::npos) return 0;
  // The new names must be new, or the rename could also mend a mismatched end tag.
  if (body.find("Callsigx") != std::string_view::npos || body.find("Sessiox") != std::string_view::npos) return 0;

  // Texts may hold the renamed word too, also written with character references that the
  // rename does not touch: compare them with the rename applied to both sides.
  auto same = [](const std::optional<std::string>& a, const std::optional<std::string>& b,
                 std::string_view from, std::string_view to) {
    return a.has_value() == b.has_value() && (!a || renamed(*a, from, to) == renamed(*b, from, to));
  };
  const vok::XMLDelegate noCallsign = read(renamed(body, "Callsign", "Callsigx"));
  VOK_CHECK(noCallsign.callsign.empty());
  VOK_CHECK(same(noCallsign.sessionKey, d.sessionKey, "Callsign", "Callsigx"));
  VOK_CHECK(same(noCallsign.sessionError, d.sessionError, "Callsign", "Callsigx"));

  const vok::XMLDelegate noSession = read(renamed(body, "Session", "Sessiox"));
  VOK_CHECK(!noSession.sessionKey && !noSession.sessionError);
  VOK_CHECK(noSession.callsign.size() == d.callsign.size());
  for (std::size_t i = 0; i < d.callsign.size(); ++i) {
    VOK_CHECK_TEXT_EQ(noSession.callsign[i].first, renamed(d.callsign[i].first, "Session", "Sessiox"));
    VOK_CHECK(same(noSession.callsign[i].second, d.callsign[i].second, "Session", "Sessiox"));
  }
  return 0;
}
