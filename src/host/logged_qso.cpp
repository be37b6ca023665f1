#include "host/logged_qso.h"

#include <algorithm>
#include <cstring>

#include "adi/adi_reader.h"
#include "adi/enrich_fields.h"
#include "adi/record_edit.h"
#include "plain/plain_text.h"

namespace vok {

namespace {

using plain::trimmed;

std::string enriched(const adi::Item& record, bool characters, const CallLookup& lookup) {
  const adi::Field* field = record.find("CALL");
  const std::string call(field ? trimmed(record.data(*field)) : std::string_view());
  if (call.empty()) return record.bytes;
  const LookupResponse response = lookup(call);
  if (!response.ok || !response.fields) return record.bytes;
  // A portable or prefixed call's record is the home station's: no place fields then.
  const bool samePlace = response.call == plain::upper(call);
  return adi::fillFields(record, adi::adifValues(response.fields->toDictionary(), samePlace),
                         /*overwrite=*/false, characters)
      .bytes;
}

}  // namespace

std::vector<std::string> enrichLoggedAdif(std::string_view adif, const CallLookup& lookup) {
  std::size_t at = 0;
  adi::Reader reader([&](char* into, std::size_t size) -> long {
    const std::size_t n = std::min(size, adif.size() - at);
    if (n > 0) std::memcpy(into, adif.data() + at, n);  // an empty text may have no data
    at += n;
    return static_cast<long>(n);
  });
  std::vector<std::string> records;
  adi::Item item;
  bool looked = false;
  while (reader.next(item)) {
    std::string bytes;
    if (item.kind == adi::Item::Kind::record) {
      bytes = looked ? item.bytes : enriched(item, reader.countsCharacters(), lookup);
      looked = true;
    } else if (item.kind == adi::Item::Kind::malformed) {
      bytes = item.bytes;
    }
    if (const std::string_view text = trimmed(bytes); !text.empty()) records.emplace_back(text);
  }
  return records;
}

}  // namespace vok
