/*
 * Keeps the update values in memory behind one mutex and mirrors each setter into state.json
 * through changeStateMember, which rereads the file so that the other members survive.
 */
#include "update/update_state.h"

#include "update/state_file.h"

namespace vok::update {

namespace {

using nlohmann::json;

constexpr const char* kLastCheck = "update.lastCheck";
constexpr const char* kDismissedVersion = "update.dismissedVersion";

}  // namespace

UpdateState::UpdateState(std::string path) : path_(std::move(path)) {
  const json doc = readStateFile(path_);
  if (const auto it = doc.find(kLastCheck); it != doc.end() && it->is_number()) {
    lastCheck_ = it->get<double>();
  }
  if (const auto it = doc.find(kDismissedVersion); it != doc.end() && it->is_string()) {
    dismissedVersion_ = it->get<std::string>();
  }
}

std::optional<double> UpdateState::lastCheck() const {
  std::lock_guard lock(mutex_);
  return lastCheck_;
}

std::optional<std::string> UpdateState::dismissedVersion() const {
  std::lock_guard lock(mutex_);
  return dismissedVersion_;
}

bool UpdateState::setLastCheck(double seconds) {
  std::lock_guard lock(mutex_);
  lastCheck_ = seconds;
  // Holding the lock through the write keeps the order of updates in the file the same as the
  // order in memory.
  return store(kLastCheck, seconds, nullptr);
}

bool UpdateState::setDismissedVersion(const std::string& version) {
  std::lock_guard lock(mutex_);
  dismissedVersion_ = version;
  // The number passed here is ignored, because store writes the text whenever one is given.
  return store(kDismissedVersion, 0, &version);
}

// The change callback ignores the member's current value and replaces it outright with either the
// text or the number.
bool UpdateState::store(const char* key, double number, const std::string* text) {
  return changeStateMember(path_, key, [&](const json&) {
    return text != nullptr ? json(*text) : json(number);
  });
}

}  // namespace vok::update
