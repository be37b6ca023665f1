#include "settings/config_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "settings/home_directory.h"

namespace vok {
namespace {

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p where every directory created gets 0700 whatever the umask; existing ones are left
// as they are.
bool makeDirectories(const std::string& path) {
  if (path.empty()) return false;
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    if (!prefix.empty() && prefix.back() != '/' && !isDirectory(prefix)) {
      if (mkdir(prefix.c_str(), 0700) == 0) {
        chmod(prefix.c_str(), 0700);
      } else if (errno != EEXIST) {
        return false;
      }
    }
    if (end == std::string::npos) break;
  }
  return isDirectory(path);
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

std::string configDirectory() {
  if (const char* dir = std::getenv("VOK_CONFIG_DIR"); dir && *dir) return expandTilde(dir);
  return join(homeDirectory(), ".config/vok");
}

bool ensureConfigDirectory() {
  // The base directory is a courtesy to other programs; only the configuration directory counts.
  makeDirectories(join(homeDirectory(), ".config"));
  return makeDirectories(configDirectory());
}

std::string configPath(const std::string& name) { return join(configDirectory(), name); }

}  // namespace vok
