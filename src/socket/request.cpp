/*
 * Turns one socket request line into a LookupRequest. A line that does not start with a brace is a
 * bare callsign, and one that does must be a JSON object with a non-empty string call. Optional
 * members are read leniently: a flag or timeout of an unexpected type falls back instead of
 * rejecting the request. malformedRequestResponse answers a line that fails to parse, and
 * isQuitCommand recognises a line that ends the connection.
 */
#include "socket/request.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace vok {

namespace {

bool readFlag(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;  // unsigned fits as well
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // A whole float such as 1.0 counts as true, while 0.5 and 0.0 count as false.
    return number == std::trunc(number) && number != 0;
  }
  return false;
}

double readTimeout(const nlohmann::json& value) {
  // true reads as 1 and false as 0; a string or any other type keeps the default.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number()) return value.get<double>();
  return kDefaultLookupTimeout;
}

}  // namespace

std::optional<LookupRequest> parseRequestLine(std::string_view line) {
  if (!isValidUtf8(line)) return std::nullopt;
  const std::string_view text = trimWhitespace(line);
  if (text.empty()) return std::nullopt;
  if (text.front() != '{') return LookupRequest{std::string(text), false, kDefaultLookupTimeout};

  const auto object = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a parse error yields a discarded value, which is not an object, so
  // malformed JSON is refused here.
  if (!object.is_object()) return std::nullopt;  // a parse error is "discarded", not an object
  const auto call = object.find("call");
  if (call == object.end() || !call->is_string()) return std::nullopt;
  LookupRequest request;
  request.input = call->get<std::string>();
  if (request.input.empty()) return std::nullopt;
  if (const auto refresh = object.find("refresh"); refresh != object.end()) {
    request.refresh = readFlag(*refresh);
  }
  if (const auto timeout = object.find("timeout"); timeout != object.end()) {
    request.timeout = readTimeout(*timeout);
  }
  if (const auto prefix = object.find("prefix"); prefix != object.end()) {
    request.prefix = readFlag(*prefix);
  }
  for (const auto& member : object.items()) {
    // Any member beyond these three, prefix and turn included, sets asksMore, which sends the
    // reply through the extension path.
    if (member.key() != "call" && member.key() != "refresh" && member.key() != "timeout") {
      request.asksMore = true;
    }
  }
  if (const auto turn = object.find("turn"); turn != object.end()) {
    request.turn = turn->is_string() ? turn->get<std::string>() : turn->dump();
  }
  return request;
}

LookupResponse malformedRequestResponse(std::string_view trimmedLine) {
  return failureResponse(std::string(trimmedLine), "", VOKErrorCode::badRequest,
                         "could not parse request");
}

bool isQuitCommand(std::string_view trimmedLine) {
  // Only ASCII letters lower-case to the letters of "quit" and "exit" under full case
  // mapping, so anything but four bytes is neither.
  if (trimmedLine.size() != 4) return false;
  const std::string lower = toLowerFull(trimmedLine);
  return lower == "quit" || lower == "exit";
}

}  // namespace vok
