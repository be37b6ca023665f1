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

// The whole content of a regular file; nullopt for anything else (a FIFO would block a plain read).
std::optional<std::string> readRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string data;
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        text = std::move(data);
        break;
      }
      data.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

VOKSettings loadSettings() {
  const auto text = readRegularFile(configPath(kFileName));
  if (!text) return {};
  auto settings = decodeSettings(*text);
  if (!settings) return {};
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
