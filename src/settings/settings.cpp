#include "settings/settings.h"

#include <mutex>

#include "core/log.h"

#include "settings/atomic_file.h"
#include "settings/config_dir.h"
#include "settings/credential_store.h"
#include "settings/settings_file.h"

namespace vok {
namespace {

constexpr const char* kFileName = "config.json";

// Each program reads the file at start and again whenever its settings are shown: a file that
// cannot be used is told once, and again only when the reason changes.
void tellUnusable(const std::string& why) {
  static std::mutex lock;
  static std::string told;
  std::lock_guard guard(lock);
  if (why.empty() || why == told) return;
  told = why;
  logLine(kFileName, why + "; the defaults are in use until the settings are saved");
}

}  // namespace

VOKSettings loadSettings() {
  std::string why;
  const auto text = readSettingsText(configPath(kFileName), &why);
  if (!text) {
    tellUnusable(why);
    return {};
  }
  auto settings = decodeSettings(*text, &why);
  if (!settings) {
    tellUnusable(why);
    return {};
  }
  // The store wins; a password still in the file (from before the store was used) is the fallback.
  if (auto stored = lookupPassword(settings->username)) settings->password = std::move(*stored);
  if (!settings->hamqthUsername.empty()) {
    if (auto stored = lookupSourcePassword("hamqth", settings->hamqthUsername)) {
      settings->hamqthPassword = std::move(*stored);
    }
  }
  return *settings;
}

bool saveSettings(const VOKSettings& settings) {
  if (!ensureConfigDirectory()) return false;
  const auto text = encodeSettings(settings);
  if (!text) return false;
  if (!storePassword(settings.username, settings.password)) return false;
  if (!settings.hamqthUsername.empty() &&
      !storeSourcePassword("hamqth", settings.hamqthUsername, settings.hamqthPassword)) {
    return false;
  }
  // The file is created 0600, so no permission change is left to do after the rename.
  return writeFileAtomically(configPath(kFileName), *text);
}

}  // namespace vok
