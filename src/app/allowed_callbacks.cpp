/*
 * Keeps the callback allowlist as one array member of a JSON state file. contains reads the file
 * anew at every call. add goes through changeStateMember, which passes in the member's current
 * value and stores the array the lambda returns.
 */
#include "app/allowed_callbacks.h"

#include <algorithm>
#include <utility>

#include "update/state_file.h"

namespace vok::app {

namespace {

using nlohmann::json;

constexpr const char* kKey = "urlscheme.allowedCallbacks";

// Only string elements equal to the target match. A non-array member, or elements of other types,
// match nothing.
bool listed(const json& list, const std::string& target) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(),
                     [&](const json& item) { return item.is_string() && item.get<std::string>() == target; });
}

}  // namespace

AllowedCallbacks::AllowedCallbacks(std::string statePath) : path_(std::move(statePath)) {}

bool AllowedCallbacks::contains(const std::string& target) const {
  const json doc = update::readStateFile(path_);
  const auto it = doc.find(kKey);
  return it != doc.end() && listed(*it, target);
}

bool AllowedCallbacks::add(const std::string& target) {
  return update::changeStateMember(path_, kKey, [&](const json& current) {
    // Whatever a hand edit left there that is no array gives way to one.
    json list = current.is_array() ? current : json::array();
    // A target already listed is not appended again, so adding it twice leaves one entry.
    if (!listed(list, target)) list.push_back(target);
    return list;
  });
}

}  // namespace vok::app
