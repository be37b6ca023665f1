/*
 * Maps error codes to and from their wire texts through one table, builds a response's JSON object
 * and makes failure responses. The object is filled member by member; the library keeps object
 * members in key order, so the order of the assignments does not show in the output.
 */
#include "core/lookup_response.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/service_host.h"

namespace vok {

namespace {

// Both directions read this one table: a code missing here is written as "internal" and is never
// read back.
constexpr std::array<std::pair<VOKErrorCode, std::string_view>, 6> kRawCodes{{
    {VOKErrorCode::badRequest, "bad_request"},
    {VOKErrorCode::notFound, "not_found"},
    {VOKErrorCode::authFailed, "auth_failed"},
    {VOKErrorCode::rateLimited, "rate_limited"},
    {VOKErrorCode::networkError, "network_error"},
    {VOKErrorCode::internalErr, "internal"},
}};

}  // namespace

std::string_view rawValue(VOKErrorCode code) {
  for (const auto& [c, raw] : kRawCodes) {
    if (c == code) return raw;
  }
  return "internal";
}

std::optional<VOKErrorCode> errorCodeFromRaw(std::string_view raw) {
  for (const auto& [c, text] : kRawCodes) {
    if (text == raw) return c;
  }
  return std::nullopt;
}

nlohmann::json LookupResponse::jsonObject() const {
  nlohmann::json object = nlohmann::json::object();
  object["ok"] = ok;
  object["protocol"] = 1;
  object["input"] = input;
  object["call"] = call;
  if (ok) {
    // Missing values take defaults: source becomes liveSourceName, cached becomes false and
    // fetchedAt becomes 0.
    object["source"] = source ? *source : std::string(liveSourceName);
    object["cached"] = cached.value_or(false);
    object["fetchedAt"] = fetchedAt.value_or(0);
    nlohmann::json record = nlohmann::json::object();
    if (fields) {
      // Assigning in order lets a repeated key's later value win, as toDictionary does.
      for (const auto& [key, value] : fields->items) record[key] = value;
    }
    object["fields"] = std::move(record);
    if (bearing) {
      object["bearing"] = {
          {"heading", bearing->heading}, {"longpath", bearing->longpath}, {"label", bearing->label}};
    }
  } else {
    // A failure without a code is reported as internal, and one without a message gets empty text.
    object["error"] = rawValue(error.value_or(VOKErrorCode::internalErr));
    object["message"] = message.value_or("");
  }
  return object;
}

LookupResponse failureResponse(std::string input, std::string call, VOKErrorCode code,
                               std::string message) {
  // The other members stay empty, so jsonObject writes only the failure members.
  LookupResponse response;
  response.ok = false;
  response.input = std::move(input);
  response.call = std::move(call);
  response.error = code;
  response.message = std::move(message);
  return response;
}

}  // namespace vok
