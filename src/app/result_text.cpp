/*
 * Builds the alert and menu texts for a lookup. resultAlertText gives a title and an informative
 * text: the error and the prefix's place for a failure, one line per known item for a result.
 * cardText flattens card rows into lines, and lastLookupText extends lookupSummary. Text from
 * outside passes through visibleText.
 */
#include "app/result_text.h"

#include <charconv>

#include "core/lookup_summary.h"
#include "terminal/visible_text.h"

namespace vok::app {

std::string headingText(double degrees) {
  char buffer[64];
  // to_chars writes the shortest form that reads back the same: 45.0 gives "45", which becomes
  // "45.0", while 12.5 stays as it is. "1e+20", "inf" and "nan" contain 'e' or 'n', so nothing is
  // added to them.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, degrees).ptr;
  std::string text(buffer, end);
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

namespace {

std::optional<double> heading(const PrefixAnswer& prefix) {
  if (!prefix.bearing) return std::nullopt;
  return prefix.bearing->heading;
}

}  // namespace

AlertText resultAlertText(const LookupResponse& response, const std::optional<PrefixAnswer>& prefix) {
  if (!response.ok) {
    // For a failure, a missing message gives an empty start, and the prefix line then follows
    // without a blank line.
    std::string informative = visibleText(response.message.value_or(""));
    if (prefix) {
      if (!informative.empty()) informative += "\n\n";
      informative += visibleText("Prefix: " + prefix::placeText(prefix->place, heading(*prefix)));
    }
    // The title is the call and the error text, for example "K1ABC: " followed by errorText's
    // words.
    return {visibleText(response.call + ": " + errorText(response)), informative};
  }
  std::string lines;
  bool first = true;
  // A line may be empty (a country with no name) and still counts.
  const auto add = [&lines, &first](const std::string& line) {
    if (!first) lines += '\n';
    first = false;
    lines += visibleText(line);
  };
  if (const std::string words = nameWords(response); !words.empty()) add(words);
  if (response.fields) {
    if (const auto country = response.fields->get("country")) add(*country);
    if (const auto grid = response.fields->get("grid")) add("Grid " + *grid);
  }
  if (response.bearing) {
    add("Heading " + headingText(response.bearing->heading) + "\u00b0 (" + response.bearing->label + ")");
  }
  // A response without a cached flag counts as live.
  add(response.cached.value_or(false) ? "(cached)" : "(live)");
  return {visibleText(response.call), lines};
}

std::string cardText(const std::vector<card::Row>& rows) {
  std::string text;
  for (const card::Row& row : rows) {
    if (!text.empty()) text += '\n';
    // Only values go through visibleText; labels are added as they are.
    text += row.label + ": " + visibleText(row.value);
  }
  return text;
}

std::string lastLookupText(const LookupResponse& response, const std::optional<PrefixAnswer>& prefix) {
  std::string text = lookupSummary(response);
  // Only a failure with a prefix answer gets the country added in parentheses.
  if (!response.ok && prefix) text += " (" + prefix->place.country + ")";
  return visibleText(text);
}

}  // namespace vok::app
