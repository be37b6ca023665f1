/*
 * Turns one JSON reply line from the daemon into the text vok prints. In JSON mode that is the raw
 * line; for a successful record it is a name line plus card rows; for a failure it is one line,
 * with a Prefix line when the reply has a usable "prefix". The card's input comes from the reply
 * and the caller's CardContext. renderTurn separately reads "turn" to report whether the antenna
 * was commanded. Replies are parsed without exceptions, so malformed lines take the unreadable or
 * failure paths.
 */
#include "cli/reply_format.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/prefix_text.h"
#include "terminal/visible_text.h"

namespace vok::cli {

namespace {

using Json = nlohmann::json;

// Every text of a reply comes from outside; shown escaped, it cannot forge a line.
std::string stringMember(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? visibleText(it->get_ref<const std::string&>())
                                               : std::string();
}

// Formats with one decimal, as the antenna line shows; 299.64 becomes "299.6".
std::string fixed1(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// Joins first name then name with one space, skipping empty ones. {"fname":"Jo","name":"Smith"}
// gives "Jo Smith", and "name" alone gives "Smith".
std::string nameWords(const Json& fields) {
  std::string words;
  for (const char* key : {"fname", "name"}) {
    const std::string word = stringMember(fields, key);
    if (word.empty()) continue;
    if (!words.empty()) words += ' ';
    words += word;
  }
  return words;
}

// Both heading and longpath must be numbers, else there is no heading at all; a missing or
// non-string label becomes empty.
std::optional<card::Heading> headingFrom(const Json& object) {
  const auto bearing = object.find("bearing");
  if (bearing == object.end() || !bearing->is_object()) return std::nullopt;
  const auto heading = bearing->find("heading");
  const auto longpath = bearing->find("longpath");
  if (heading == bearing->end() || !heading->is_number() || longpath == bearing->end() ||
      !longpath->is_number()) {
    return std::nullopt;
  }
  const auto label = bearing->find("label");
  return card::Heading{heading->get<double>(), longpath->get<double>(),
                       label != bearing->end() && label->is_string() ? label->get<std::string>() : ""};
}

card::CardInput cardInput(const Json& reply, const Json& fields, const CardContext& context) {
  card::CardInput input;
  input.ok = true;
  // Only string-valued fields reach the card; numbers, nulls and nested values are dropped here.
  // Their values are not escaped yet: recordBlock escapes each row's value.
  for (const auto& [key, value] : fields.items()) {
    if (value.is_string()) input.fields.emplace_back(key, value.get<std::string>());
  }
  input.heading = headingFrom(reply);
  if (const auto cached = reply.find("cached"); cached != reply.end() && cached->is_boolean()) {
    input.cached = cached->get<bool>();
  }
  // A cache hit says "cache" here; a live answer names its source's host.
  if (const auto source = reply.find("source"); source != reply.end() && source->is_string()) {
    input.recordSource = source->get<std::string>();
  }
  if (const auto at = reply.find("fetchedAt"); at != reply.end() && at->is_number_integer()) {
    input.fetchedAt = at->get<std::int64_t>();
  }
  if (const auto member = reply.find("prefix"); member != reply.end()) {
    input.place = placeFromJson(*member);
    // The daemon says where the heading points; from the entity, the station works there.
    const auto position = member->is_object() ? member->find("position") : member->end();
    // Only when the daemon marks the position as "prefix" does the entity's coordinates stand for
    // the station, with its country as where it operates from.
    if (input.place && position != member->end() && *position == "prefix") {
      input.station = std::pair{input.place->lat, input.place->lon};
      input.operatingFrom = input.place->country;
    }
  }
  input.ownPosition = context.own;
  input.unit = context.unit;
  input.now = context.now;
  return input;
}

std::string recordBlock(const Json& reply, const CardContext& context) {
  const auto fieldsIt = reply.find("fields");
  // A missing or non-object "fields" becomes an empty object, so the name line and card still form
  // from the call alone.
  const Json fields = fieldsIt != reply.end() && fieldsIt->is_object() ? *fieldsIt : Json::object();
  std::string text = stringMember(reply, "call");
  if (const std::string name = nameWords(fields); !name.empty()) text += " \u2014 " + name;
  const auto cached = reply.find("cached");
  text += cached != reply.end() && cached->is_boolean() && cached->get<bool>() ? " (cached)\n"
                                                                              : " (live)\n";
  for (const card::Row& row : card::cardRows(cardInput(reply, fields, context))) {
    text += "  " + row.label + ": " + visibleText(row.value) + "\n";
  }
  return text;
}

std::string failureLine(const Json& reply) {
  std::string call = stringMember(reply, "call");
  // A failure without a call falls back to the raw input, and a missing error code shows as
  // "error". {"input":"x","error":"bad_request"} gives "x: bad_request".
  if (call.empty()) call = stringMember(reply, "input");
  std::string error = stringMember(reply, "error");
  if (error.empty()) error = "error";
  std::string text = call + ": " + error;
  if (const std::string message = stringMember(reply, "message"); !message.empty()) {
    text += ": " + message;
  }
  return text + "\n" + prefixLine(reply);
}

}  // namespace

RenderedTurn renderTurn(std::string_view line) {
  const Json reply = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  // find is only called on an object; any other parse result, including the discarded value of a
  // malformed line, goes to the older-daemon message.
  const auto turn = reply.is_object() ? reply.find("turn") : reply.end();
  if (!reply.is_object() || turn == reply.end() || !turn->is_object()) {
    return {false, "vok: the daemon did not turn the antenna (is it older than this vok?)\n"};
  }
  const std::string path = stringMember(*turn, "path");
  const auto azimuth = turn->find("azimuth");
  if (azimuth != turn->end() && azimuth->is_number()) {
    return {true, "  Antenna: turned to " + fixed1(azimuth->get<double>()) + "\u00B0 (" + path +
                      " path)\n"};
  }
  std::string error = stringMember(*turn, "error");
  if (error.empty()) error = "no reason given";
  return {false, "vok: the antenna did not turn: " + error + "\n"};
}

RenderedReply renderReply(std::string_view line, bool json, const CardContext& context) {
  const Json reply = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  const bool readable = reply.is_object();
  const auto ok = readable ? reply.find("ok") : reply.end();
  RenderedReply rendered;
  // ok needs a real boolean true; a string "true" or a number counts as failure.
  rendered.ok = readable && ok != reply.end() && ok->is_boolean() && ok->get<bool>();
  if (json) {
    // JSON mode prints the line unchanged, even when unreadable, but ok is still worked out from
    // it for the caller.
    rendered.text = std::string(line) + "\n";
  } else if (!readable) {
    rendered.text = "vok: unreadable reply from the daemon: " + visibleText(line) + "\n";
  } else {
    rendered.text = rendered.ok ? recordBlock(reply, context) : failureLine(reply);
  }
  return rendered;
}

}  // namespace vok::cli
