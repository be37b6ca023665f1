#include "settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "settings/atomic_file.h"
#include "settings/config_dir.h"
#include "settings/credential_store.h"
#include "settings/settings_file.h"

namespace vok {
namespace {

constexpr const char* kFileName = "config.json";

}  // namespace

VOKSettings loadSettings() {
  const auto text = readSettingsText(configPath(kFileName));
  if (!text) return {};
  auto settings = decodeSettings(*text);
  if (!settings) return {};
  // The store wins; a password still in the file (from before the store was used) is the fallback.
  if (auto stored = lookupPassword(settings->username)) settings->password = std::move(*stored);
  return *settings;
}

bool saveSettings(const VOKSettings& settings) {
  if (!ensureConfigDirectory()) return false;
  const auto text = encodeSettings(settings);
  if (!text) return false;
  if (!storePassword(settings.username, settings.password)) return false;
  // The file is created 0600, so no permission change is left to do after the rename.
  return writeFileAtomically(configPath(kFileName), *text);
}

}  // namespace vok
