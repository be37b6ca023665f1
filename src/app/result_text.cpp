#include "app/result_text.h"

#include <charconv>

#include "core/lookup_summary.h"
#include "terminal/visible_text.h"

namespace vok::app {

std::string headingText(double degrees) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, degrees).ptr;
  std::string text(buffer, end);
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

AlertText resultAlertText(const LookupResponse& response) {
  if (!response.ok) {
    return {visibleText(response.call + ": " + errorText(response)),
            visibleText(response.message.value_or(""))};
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
  add(response.cached.value_or(false) ? "(cached)" : "(live)");
  return {visibleText(response.call), lines};
}

}  // namespace vok::app
