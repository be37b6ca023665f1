/*
 * Turns a HamQTH XML answer into VOK data. readHamqth runs walkXml with a Reader that fills a
 * HamqthAnswer. hamqthLookupResult uses the session error to choose between a record and a failure
 * kind. hamqthRecord renames the search elements to VOK's keys and passes them to buildRecord. The
 * Reader keeps a stack of local element names, so only an element's direct parent decides where
 * its text goes.
 */
#include "client/hamqth_answer.h"

#include <string_view>
#include <vector>

#include "client/lookup_answer.h"
#include "client/xml_reader.h"
#include "core/text.h"
#include "plain/plain_text.h"

namespace vok {

namespace {

// Drops any namespace prefix: "hq:search" gives "search", and a name without a colon comes back as
// it is.
std::string_view localName(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

class Reader : public XmlEvents {
 public:
  explicit Reader(HamqthAnswer& answer) : answer_(answer) {}

  void startElement(std::string_view name) override {
    stack_.emplace_back(localName(name));
    // Text is cleared at every start and end, so an element's text is only what came after its
    // last child; for the leaf elements read here that is all of it.
    text_.clear();
  }
  void characters(std::string_view data) override { text_.append(data); }
  void endElement(std::string_view) override {
    if (stack_.empty()) return;
    const std::string name = std::move(stack_.back());
    stack_.pop_back();
    // The ending element is already popped, so the new top is its parent; at the root the parent
    // is empty and matches nothing.
    const std::string_view parent = stack_.empty() ? std::string_view() : std::string_view(stack_.back());
    if (parent == "session") {
      if (name == "session_id") answer_.sessionId = std::string(trimWhitespace(text_));
      if (name == "error") answer_.error = std::string(trimWhitespace(text_));
    } else if (parent == "search") {
      answer_.search.emplace_back(name, std::string(trimWhitespace(text_)));
    }
    text_.clear();
  }

 private:
  HamqthAnswer& answer_;
  std::vector<std::string> stack_;
  std::string text_;
};

// Only "Y" or "N" after plain::upper map to "1" or "0"; any other value gives an empty text, which
// buildRecord drops, so that key is absent from the record.
std::string flag(std::string_view value) {
  const std::string v = plain::upper(value);
  if (v == "Y") return "1";
  if (v == "N") return "0";
  return {};
}

const std::string* find(const Pairs& pairs, std::string_view name) {
  for (const auto& [n, v] : pairs) {
    if (n == name && !v.empty()) return &v;
  }
  return nullptr;
}

}  // namespace

HamqthAnswer readHamqth(std::string_view body) {
  HamqthAnswer answer;
  Reader reader(answer);
  walkXml(body, reader);
  return answer;
}

Result<Pairs> hamqthLookupResult(const HamqthAnswer& answer) {
  if (!answer.error) {
    Pairs record = hamqthRecord(answer.search);
    if (record.empty()) return Failure{Failure::Kind::notFound, {}};
    return record;
  }
  // The tests run on toLowerFull's result in this order, so a text holding both "expired" and "not
  // found" counts as loginFailed; the Failure keeps the service's own text.
  const std::string lower = toLowerFull(*answer.error);
  if (lower.find("expired") != std::string::npos || lower.find("does not exist") != std::string::npos) {
    return Failure{Failure::Kind::loginFailed, *answer.error};
  }
  if (lower.find("not found") != std::string::npos) return Failure{Failure::Kind::notFound, {}};
  if (lower.find("password") != std::string::npos) return Failure{Failure::Kind::loginFailed, *answer.error};
  return Failure{Failure::Kind::network, *answer.error};
}

Pairs hamqthRecord(const Pairs& search) {
  static constexpr std::pair<std::string_view, std::string_view> kPlain[] = {
      {"nick", "fname"},       {"adr_name", "name"}, {"adr_street1", "addr1"}, {"us_state", "state"},
      {"country", "country"},  {"grid", "grid"},     {"latitude", "lat"},      {"longitude", "lon"},
      {"adif", "dxcc"},        {"cq", "cqzone"},     {"itu", "ituzone"},       {"email", "email"},
      {"qsl_via", "qslmgr"},
  };
  static constexpr std::pair<std::string_view, std::string_view> kFlags[] = {
      {"lotw", "lotw"}, {"eqsl", "eqsl"}, {"qsldirect", "mqsl"}};

  Pairs record;
  // When present, the call is always the record's first entry.
  if (const auto* call = find(search, "callsign")) record.emplace_back("call", plain::upper(*call));
  for (const auto& [from, to] : kPlain) {
    if (const auto* value = find(search, from)) record.emplace_back(std::string(to), *value);
    // The city, or the place the station names when the address has none.
    if (to == "addr1") {
      // adr_city wins over qth; addr2 is added at the addr1 slot even when there is no street, so
      // a record can hold addr2 without addr1.
      const auto* city = find(search, "adr_city");
      if (city == nullptr) city = find(search, "qth");
      if (city != nullptr) record.emplace_back("addr2", *city);
    }
  }
  for (const auto& [from, to] : kFlags) {
    if (const auto* value = find(search, from)) record.emplace_back(std::string(to), flag(*value));
  }
  return buildRecord(record);
}

}  // namespace vok
