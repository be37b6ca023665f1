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

LoggedQso enrichLoggedAdif(std::string_view adif, const CallLookup& lookup) {
  std::size_t at = 0;
  adi::Reader reader([&](char* into, std::size_t size) -> long {
    const std::size_t n = std::min(size, adif.size() - at);
    if (n > 0) std::memcpy(into, adif.data() + at, n);  // an empty text may have no data
    at += n;
    return static_cast<long>(n);
  });
  LoggedQso qso;
  adi::Item item;
  while (reader.next(item)) {
    const bool record = item.kind == adi::Item::Kind::record;
    if (!record && item.kind != adi::Item::Kind::malformed) continue;
    if (item.bytes.size() > kMaxLoggedRecord) {
      qso.tooLong = true;
      return qso;
    }
    // A record the reader cannot take apart is still the operator's QSO: kept as it came.
    const std::string bytes = record ? enriched(item, reader.countsCharacters(), lookup) : item.bytes;
    if (const std::string_view text = trimmed(bytes); !text.empty()) qso.record.emplace(text);
    return qso;
  }
  return qso;
}

}  // namespace vok
