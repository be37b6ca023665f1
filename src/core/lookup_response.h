#pragma once
// The result of one lookup, whatever door it came through, and its JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/bearing.h"
#include "core/fields.h"

namespace vok {

enum class VOKErrorCode { badRequest, notFound, authFailed, rateLimited, networkError, internalErr };

// "bad_request", "not_found", ... : the texts used on every wire.
std::string_view rawValue(VOKErrorCode code);
// Exactly the six raw texts; anything else gives nothing.
std::optional<VOKErrorCode> errorCodeFromRaw(std::string_view raw);

struct LookupResponse {
  bool ok = false;
  std::string input;
  std::string call;
  std::optional<std::string> source;
  // The host the record came from, also for a cache hit (whose source is "cache"); not on
  // the wire. The data service's for records cached before sources were kept.
  std::optional<std::string> recordSource;
  std::optional<bool> cached;
  std::optional<std::int64_t> fetchedAt;
  std::optional<Fields> fields;
  std::optional<Bearing> bearing;
  std::optional<VOKErrorCode> error;
  std::optional<std::string> message;

  nlohmann::json jsonObject() const;
  // Compact UTF-8 JSON, the bytes of jsonObject().dump(); kJsonFallback when a text
  // is not UTF-8. Never throws.
  std::string jsonText() const;
};

inline constexpr std::string_view kJsonFallback = R"({"ok":false,"error":"internal"})";

// A failure response: ok false, the given code and message, nothing else.
LookupResponse failureResponse(std::string input, std::string call, VOKErrorCode code,
                               std::string message);

}  // namespace vok
