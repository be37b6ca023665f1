/*
 * Decides whether a call is a United States one by its prefix, and maps callook.info's JSON status
 * and fields onto VOK's record keys. The city line is split into city and state, and the record
 * then goes through buildRecord.
 */
#include "client/callook_answer.h"

#include <nlohmann/json.hpp>

#include "client/lookup_answer.h"
#include "plain/plain_text.h"

namespace vok {

namespace {

using nlohmann::json;

// Walks the nested keys; any missing key, non-object step or non-string end gives an empty string,
// so absent members become empty fields.
std::string text(const json& doc, std::initializer_list<const char*> path) {
  const json* node = &doc;
  for (const char* key : path) {
    if (!node->is_object()) return {};
    const auto it = node->find(key);
    if (it == node->end()) return {};
    node = &*it;
  }
  return node->is_string() ? std::string(plain::trimmed(node->get_ref<const std::string&>())) : std::string();
}

struct CityLine {
  std::string city;
  std::string state;
};

// "SPRINGFIELD, MO 65801": the city before the last comma, the state the word after it.
CityLine splitCityLine(std::string_view line) {
  const auto comma = line.rfind(',');
  // Without a comma the whole line is the city and the state is empty; when no space follows the
  // state, find gives npos and the whole rest is kept.
  if (comma == std::string_view::npos) return {std::string(plain::trimmed(line)), {}};
  std::string_view rest = plain::trimmed(line.substr(comma + 1));
  return {std::string(plain::trimmed(line.substr(0, comma))), std::string(rest.substr(0, rest.find(' ')))};
}

}  // namespace

bool isUsCall(std::string_view call) {
  if (call.empty()) return false;
  const char first = plain::upper(call[0]);
  if (first == 'K' || first == 'N' || first == 'W') return true;
  // A lone "A" is not enough; "AL7X" passes, "AM1X" does not.
  if (first != 'A' || call.size() < 2) return false;
  const char second = plain::upper(call[1]);
  return second >= 'A' && second <= 'L';
}

Result<Pairs> readCallook(std::string_view body) {
  const json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return Failure{Failure::Kind::network, "unreadable answer from callook.info"};
  // The status is upper-cased first, so "valid" counts as VALID.
  const std::string status = plain::upper(text(doc, {"status"}));
  if (status == "INVALID") return Failure{Failure::Kind::notFound, {}};
  if (status == "UPDATING") return Failure{Failure::Kind::network, "callook.info is updating"};
  if (status != "VALID") return Failure{Failure::Kind::network, "unreadable answer from callook.info"};

  const CityLine cityLine = splitCityLine(text(doc, {"address", "line2"}));
  Pairs record = {
      {"call", plain::upper(text(doc, {"current", "callsign"}))},
      {"name", text(doc, {"name"})},
      {"addr1", text(doc, {"address", "line1"})},
      {"addr2", cityLine.city},
      {"state", cityLine.state},
      {"country", "United States"},
      {"grid", text(doc, {"location", "gridsquare"})},
      {"lat", text(doc, {"location", "latitude"})},
      {"lon", text(doc, {"location", "longitude"})},
  };
  return buildRecord(record);
}

}  // namespace vok
