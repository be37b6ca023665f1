#pragma once
// A QSO that WSJT-X or JTDX logged (its one-record ADI file), filled with the fields
// `vok enrich` fills, by the same table and rules.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/lookup_response.h"

namespace vok {

using CallLookup = std::function<LookupResponse(const std::string& call)>;

// A QSO far longer than any program logs; a longer one is no QSO worth a lookup or the disk.
inline constexpr std::size_t kMaxLoggedRecord = 16 * 1024;

struct LoggedQso {
  std::optional<std::string> record;  // through its <EOR>; nothing when none is written
  bool tooLong = false;               // the first record was longer than kMaxLoggedRecord
};

// The message's first record, enriched where the lookup found its call, as logged otherwise.
// A malformed first record is kept as it came. The programs log one QSO per message:
// anything after it is left out, so one datagram can neither spend the quota on thousands
// of calls nor fill the disk. A first record over kMaxLoggedRecord is dropped unasked.
LoggedQso enrichLoggedAdif(std::string_view adif, const CallLookup& lookup);

}  // namespace vok
