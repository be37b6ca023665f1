#include "update/update_state.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "settings/atomic_file.h"

namespace vok::update {

namespace {

using nlohmann::json;

constexpr const char* kLastCheck = "update.lastCheck";
constexpr const char* kDismissedVersion = "update.dismissedVersion";

json readObject(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return json::object();
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  return doc.is_object() ? doc : json::object();
}

// The folder is created the way the configuration directory is: for the owner only.
void ensureParent(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  ::mkdir(path.substr(0, slash).c_str(), 0700);
}

}  // namespace

UpdateState::UpdateState(std::string path) : path_(std::move(path)) {
  const json doc = readObject(path_);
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
  return store(kLastCheck, seconds, nullptr);
}

bool UpdateState::setDismissedVersion(const std::string& version) {
  std::lock_guard lock(mutex_);
  dismissedVersion_ = version;
  return store(kDismissedVersion, 0, &version);
}

// Read again before writing, so members another program added meanwhile survive.
bool UpdateState::store(const char* key, double number, const std::string* text) {
  try {
    json doc = readObject(path_);
    if (text != nullptr) {
      doc[key] = *text;
    } else {
      doc[key] = number;
    }
    // Invalid UTF-8 in a version is replaced rather than failing the write.
    const std::string contents = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    ensureParent(path_);
    return writeFileAtomically(path_, contents);
  } catch (...) {
    return false;
  }
}

}  // namespace vok::update
