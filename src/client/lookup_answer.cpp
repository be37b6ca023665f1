/*
 * Turns what XMLDelegate gathered from a service answer into a record or a Failure, testing the
 * error text after toLowerFull, and merges repeated element names into one record.
 */
#include "client/lookup_answer.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "core/text.h"

namespace vok {

namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles) {
    if (text.find(n) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

Result<Pairs> classifyLookup(const XMLDelegate& answer) {
  const Pairs& pairs = answer.callsign;
  if (!answer.sessionError) {
    if (pairs.empty()) return Failure{Failure::Kind::notFound, {}};
    return buildRecord(pairs);
  }
  const std::string& error = *answer.sessionError;
  const std::string lower = toLowerFull(error);
  // A session problem wins even over a record in the same answer, so VOKAPI::fetch logs in again
  // and repeats the lookup.
  if (containsAny(lower, {"session timeout", "invalid session"})) return Failure{Failure::Kind::loginFailed, error};
  if (!pairs.empty()) return buildRecord(pairs);
  // An empty Error element with no pairs means nothing was found, the same as an absent one.
  if (error.empty()) return Failure{Failure::Kind::notFound, {}};
  if (containsAny(lower, {"not found"})) return Failure{Failure::Kind::notFound, {}};
  if (containsAny(lower, {"too many", "rate", "throttle"})) return Failure{Failure::Kind::rateLimited, error};
  if (containsAny(lower, {"password", "incorrect", "subscription", "not authorized"})) {
    return Failure{Failure::Kind::loginFailed, error};
  }
  return Failure{Failure::Kind::network, error};
}

Pairs buildRecord(const Pairs& pairs) {
  Pairs record;
  for (const auto& [name, value] : pairs) {
    if (value.empty()) continue;
    // A linear search: [(a,1), (b,""), (a,2)] gives [(a,2)], with a keeping its first slot and b
    // dropped.
    auto it = std::find_if(record.begin(), record.end(), [&key = name](const auto& e) { return e.first == key; });
    if (it != record.end()) {
      it->second = value;
    } else {
      record.emplace_back(name, value);
    }
  }
  return record;
}

}  // namespace vok
