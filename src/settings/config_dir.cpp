#include "settings/config_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// Sticky or not: in a directory others can write they can create the files VOK has not
// made yet, the socket among them.
std::string configDirectoryRisk() {
  const std::string dir = configDirectory();
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return {};
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    return dir + " belongs to another user (uid " + std::to_string(st.st_uid) +
           "), who could replace VOK's socket in it; use a directory of your own.";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return dir + " can be written by other users (mode " + mode +
         "), who could replace VOK's socket in it; run \"chmod go-w " + dir + "\" and start again.";
}

std::string configPath(const std::string& name) { return join(configDirectory(), name); }

}  // namespace vok
