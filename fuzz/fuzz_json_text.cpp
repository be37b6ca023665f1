// The JSON form of a response built from arbitrary field bytes: always one JSON object that
// reads back to the response's values, or exactly the fallback text, never anything else;
// and always the very bytes the JSON library writes for jsonObject().

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "check.h"
#include "core/lookup_response.h"
#include "core/service_host.h"
#include "core/text.h"
#include "response_from_bytes.h"

namespace {

using nlohmann::json;

// Collects member names so that the full member set can be compared, which catches both extra and
// missing members.
std::set<std::string> memberNames(const json& object) {
  std::set<std::string> names;
  for (const auto& item : object.items()) names.insert(item.key());
  return names;
}

// The member must exist, be a JSON string, and equal expected byte for byte.
void checkString(const json& object, const std::string& name, const std::string& expected) {
  const auto it = object.find(name);
  VOK_CHECK(it != object.end() && it->is_string());
  VOK_CHECK_TEXT_EQ(it->get<std::string>(), expected);
}

void checkNumber(const json& value, double expected) {
  if (!std::isfinite(expected)) return;  // no JSON number for these; bearings are always finite
  VOK_CHECK(value.is_number());
  VOK_CHECK(value.get<double>() == expected);
}

// Indent -1 writes compact output and ensure_ascii false keeps UTF-8 bytes unescaped. The strict
// handler throws on invalid UTF-8, and that case maps to kJsonFallback. jsonText must reproduce
// exactly this result.
std::string libraryText(const vok::LookupResponse& r) {
  try {
    return r.jsonObject().dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    return std::string(vok::kJsonFallback);
  }
}

// Every text that the JSON form of r carries.
bool writtenTextsValid(const vok::LookupResponse& r) {
  bool valid = vok::isValidUtf8(r.input) && vok::isValidUtf8(r.call);
  if (r.ok) {
    if (r.source) valid = valid && vok::isValidUtf8(*r.source);
    if (r.fields) {
      for (const auto& [key, value] : r.fields->toDictionary()) {
        valid = valid && vok::isValidUtf8(key) && vok::isValidUtf8(value);
      }
    }
    if (r.bearing) valid = valid && vok::isValidUtf8(r.bearing->label);
  } else if (r.message) {
    valid = valid && vok::isValidUtf8(*r.message);
  }
  return valid;
}

}  // namespace

// responseFrom builds an arbitrary LookupResponse from the fuzz bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const vok::LookupResponse r = vok::fuzz::responseFrom(in);
  const std::string text = r.jsonText();
  VOK_CHECK_TEXT_EQ(text, libraryText(r));

  // Compact output escapes line feeds inside strings, so no raw LF can appear.
  VOK_CHECK(text.find('\n') == std::string::npos);
  if (text == vok::kJsonFallback) {
    // Only text that cannot be written as UTF-8 JSON may end in the fallback.
    VOK_CHECK(!writtenTextsValid(r));
    return 0;
  }
  const json object = json::parse(text, nullptr, false);
  VOK_CHECK(!object.is_discarded());
  VOK_CHECK(object.is_object());

  VOK_CHECK(object.contains("ok") && object["ok"].is_boolean() && object["ok"].get<bool>() == r.ok);
  VOK_CHECK(object.contains("protocol") && object["protocol"].is_number_integer() &&
            object["protocol"].get<int>() == 1);
  checkString(object, "input", r.input);
  checkString(object, "call", r.call);

  // A failure carries exactly these six members. error falls back to "internal" when r.error is
  // unset, and message falls back to empty text.
  if (!r.ok) {
    VOK_CHECK((memberNames(object) ==
               std::set<std::string>{"ok", "protocol", "input", "call", "error", "message"}));
    checkString(object, "error",
                std::string(r.error ? vok::rawValue(*r.error) : std::string_view("internal")));
    checkString(object, "message", r.message.value_or(""));
    return 0;
  }

  // bearing is present only when the response has one; every other success member is always
  // written.
  std::set<std::string> expectedNames{"ok", "protocol", "input", "call", "source", "cached", "fetchedAt", "fields"};
  if (r.bearing) expectedNames.insert("bearing");
  VOK_CHECK(memberNames(object) == expectedNames);
  // Missing values fall back to defaults: source to liveSourceName, cached to false, fetchedAt to
  // 0.
  checkString(object, "source", r.source.value_or(std::string(vok::liveSourceName)));
  VOK_CHECK(object["cached"].is_boolean() && object["cached"].get<bool>() == r.cached.value_or(false));
  VOK_CHECK(object["fetchedAt"].is_number_integer() &&
            object["fetchedAt"].get<std::int64_t>() == r.fetchedAt.value_or(0));

  const json& fields = object["fields"];
  VOK_CHECK(fields.is_object());
  // An absent fields becomes an empty object. Matching sizes plus a check of each map key proves
  // the two key sets are equal.
  const auto dictionary = r.fields ? r.fields->toDictionary() : std::map<std::string, std::string>{};
  VOK_CHECK(fields.size() == dictionary.size());
  for (const auto& [key, value] : dictionary) checkString(fields, key, value);

  if (r.bearing) {
    const json& bearing = object["bearing"];
    VOK_CHECK(bearing.is_object());
    VOK_CHECK((memberNames(bearing) == std::set<std::string>{"heading", "longpath", "label"}));
    checkNumber(bearing["heading"], r.bearing->heading);
    checkNumber(bearing["longpath"], r.bearing->longpath);
    checkString(bearing, "label", r.bearing->label);
  }
  return 0;
}
