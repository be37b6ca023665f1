#include "core/lookup_summary.h"

namespace vok {

std::string lookupSummary(const LookupResponse& response) {
  if (!response.ok) {
    return response.call + ": " +
           std::string(response.error ? rawValue(*response.error) : std::string_view("error"));
  }
  std::string words;
  if (response.fields) {
    for (const char* key : {"fname", "name"}) {
      const auto word = response.fields->get(key);
      if (!word || word->empty()) continue;
      if (!words.empty()) words += ' ';
      words += *word;
    }
  }
  return words.empty() ? response.call : response.call + " \u2014 " + words;
}

}  // namespace vok
