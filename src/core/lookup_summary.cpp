/*
 * Makes a one-line summary. On failure it gives the call and its error text. On success it gives
 * the call, then an em dash and the non-empty fname and name joined by a space, or the call alone.
 */
#include "core/lookup_summary.h"

namespace vok {

std::string nameWords(const LookupResponse& response) {
  std::string words;
  if (!response.fields) return words;
  for (const char* key : {"fname", "name"}) {
    const auto word = response.fields->get(key);
    if (!word || word->empty()) continue;
    if (!words.empty()) words += ' ';
    words += *word;
  }
  return words;
}

std::string errorText(const LookupResponse& response) {
  // A response without a code gives "error".
  return response.error ? std::string(rawValue(*response.error)) : std::string("error");
}

std::string lookupSummary(const LookupResponse& response) {
  if (!response.ok) return response.call + ": " + errorText(response);
  const std::string words = nameWords(response);
  return words.empty() ? response.call : response.call + " \u2014 " + words;
}

}  // namespace vok
