#pragma once
// Which ADIF fields a lookup fills (vok enrich, logged QSOs) from which record fields of
// the data service.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vok::adi {

struct FieldRule {
  const char* adif;          // the ADIF field
  const char* source;        // the data service's record field(s), as documented
  bool place;                // says where the station is: wrong for a portable or
                             // prefixed call, whose record is the home station's
  std::string (*value)(const std::map<std::string, std::string>& record);
};

// In the order new fields are added to a record.
const std::vector<FieldRule>& fieldRules();

// The ADIF fields and values for a record; withPlace false leaves out the place fields.
std::vector<std::pair<std::string, std::string>> adifValues(
    const std::map<std::string, std::string>& record, bool withPlace);

// Decimal degrees as ADIF's "XDDD MM.MMM"; empty when the text is not a number in range.
std::string adifLatitude(std::string_view degrees);
std::string adifLongitude(std::string_view degrees);

}  // namespace vok::adi
