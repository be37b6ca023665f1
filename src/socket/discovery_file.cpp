#include "socket/discovery_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/version.h"
#include "posix/unique_fd.h"
#include "settings/atomic_file.h"
#include "settings/config_dir.h"

namespace vok {

void writeDiscoveryFile(const std::string& socketPath) {
  ensureConfigDirectory();
  std::string text;
  try {
    const nlohmann::json object = {
        {"protocol", kProtocolVersion},
        {"version", kVersion},
        {"pid", static_cast<std::int32_t>(::getpid())},
        {"socket", socketPath},
        {"startedAt", static_cast<std::int64_t>(std::time(nullptr))},
        {"http", nullptr},
    };
    text = object.dump(2);  // throws on a path that is not UTF-8
  } catch (const nlohmann::json::exception&) {
    return;
  }
  // Owner-only whatever the umask, and a reader never sees half of it.
  writeFileAtomically(configPath(kDiscoveryFileName), text);
}

namespace {

// The file is a few hundred bytes; anything much larger is not ours.
constexpr std::size_t kMaxDiscoveryBytes = 64 * 1024;

std::optional<std::int64_t> announcedPid(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status;
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() < kMaxDiscoveryBytes) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  const auto object = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  const auto pid = object.find("pid");
  if (pid == object.end() || !pid->is_number_integer()) return std::nullopt;
  return pid->get<std::int64_t>();
}

}  // namespace

void removeDiscoveryFile() {
  const std::string path = configPath(kDiscoveryFileName);
  // Another process may have started since and announced itself in the same file.
  if (announcedPid(path) == std::int64_t{::getpid()}) ::unlink(path.c_str());
}

}  // namespace vok
