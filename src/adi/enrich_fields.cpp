/*
 * Turns a data-service record, a map from its own field names to text, into ADIF field and value
 * pairs. fieldRules holds one rule per ADIF field; each rule's function reads trimmed members of
 * the record and cleans them. adifValues walks the rules in their fixed order, drops the place
 * rules when withPlace is false, and keeps only the rules that give a non-empty value. The helpers
 * join the name, put the state before a bare county, check digits and write decimal degrees as
 * ADIF angles.
 */
#include "adi/enrich_fields.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "plain/plain_text.h"

namespace vok::adi {

namespace {

using Record = std::map<std::string, std::string>;

using plain::trimmed;

// A missing key and an empty value both give an empty string, so no rule can tell them apart.
std::string member(const Record& record, const char* key) {
  const auto it = record.find(key);
  return it == record.end() ? std::string() : std::string(trimmed(it->second));
}

std::string digitsOnly(std::string text) {
  // An empty text, or one with any character besides the ten digits, gives empty, and adifValues
  // then leaves the field out. Leading zeros are kept as they are, for example "05".
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  return text;
}

std::string name(const Record& r) {
  const std::string first = member(r, "fname");
  const std::string last = member(r, "name");
  // When only one part is present it stands alone with no space. When both are missing the result
  // is empty.
  if (first.empty() || last.empty()) return first + last;
  return first + " " + last;
}

// ADIF's county is "STATE,County".
std::string county(const Record& r) {
  const std::string state = member(r, "state");
  const std::string cnty = member(r, "county");
  // A county that already holds a comma is taken as already written with its state. Without a
  // state, the bare county is kept. Example: state "CT" and county "Hartford" give "CT,Hartford".
  if (cnty.empty() || state.empty() || cnty.find(',') != std::string::npos) return cnty;
  return state + "," + cnty;
}

std::string angle(std::string_view text, double limit, char positive, char negative) {
  text = trimmed(text);
  // from_chars accepts no leading '+', so one '+' is stripped first. A second '+' still fails the
  // parse.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, trailing characters, infinities and NaN, and any magnitude over limit (90
  // for latitude, 180 for longitude).
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || std::fabs(value) > limit) {
    return {};
  }
  const double magnitude = std::fabs(value);
  int degrees = static_cast<int>(magnitude);
  // Minutes are kept as thousandths. Example: 41.5 gives 41 degrees and 0.5 * 60000 = 30000,
  // written as "N041 30.000". A fraction that rounds to 60000 carries into the degrees, so
  // 41.9999999 becomes 42 degrees and 0 minutes.
  int thousandths = static_cast<int>(std::lround((magnitude - degrees) * 60000));
  if (thousandths >= 60000) {
    ++degrees;
    thousandths -= 60000;
  }
  char buffer[32];
  // The sign only picks the letter, since the number itself is the magnitude. Degrees always take
  // three digits, so latitude reads "N041" too.
  std::snprintf(buffer, sizeof buffer, "%c%03d %02d.%03d", value < 0 ? negative : positive,
                degrees, thousandths / 1000, thousandths % 1000);
  return buffer;
}

}  // namespace

std::string adifLatitude(std::string_view degrees) { return angle(degrees, 90, 'N', 'S'); }
std::string adifLongitude(std::string_view degrees) { return angle(degrees, 180, 'E', 'W'); }

const std::vector<FieldRule>& fieldRules() {
  static const std::vector<FieldRule> rules = {
      {"NAME", "fname + name", false, name},
      {"QTH", "addr2", true, [](const Record& r) { return member(r, "addr2"); }},
      {"GRIDSQUARE", "grid", true, [](const Record& r) { return member(r, "grid"); }},
      {"COUNTRY", "country", true, [](const Record& r) { return member(r, "country"); }},
      {"STATE", "state", true, [](const Record& r) { return member(r, "state"); }},
      {"CNTY", "state,county", true, county},
      {"LAT", "lat", true, [](const Record& r) { return adifLatitude(member(r, "lat")); }},
      {"LON", "lon", true, [](const Record& r) { return adifLongitude(member(r, "lon")); }},
      {"DXCC", "dxcc", true, [](const Record& r) { return digitsOnly(member(r, "dxcc")); }},
      {"CQZ", "cqzone", true, [](const Record& r) { return digitsOnly(member(r, "cqzone")); }},
      {"ITUZ", "ituzone", true, [](const Record& r) { return digitsOnly(member(r, "ituzone")); }},
      {"EMAIL", "email", false, [](const Record& r) { return member(r, "email"); }},
  };
  return rules;
}

std::vector<std::pair<std::string, std::string>> adifValues(const Record& record, bool withPlace) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& rule : fieldRules()) {
    // Place rules are skipped before their function runs, so those members are never read.
    if (rule.place && !withPlace) continue;
    if (std::string value = rule.value(record); !value.empty()) {
      values.emplace_back(rule.adif, std::move(value));
    }
  }
  return values;
}

}  // namespace vok::adi
