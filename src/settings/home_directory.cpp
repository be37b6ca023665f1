/*
 * Finds home directories and expands a leading tilde with them. A home comes from $HOME or from
 * the password database, read through the reentrant lookups with a buffer that grows while too
 * small. expandTilde splits the path at its first slash into a user part and the rest, picks that
 * user's home, and joins the two.
 */
#include "settings/home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

namespace vok {
namespace {

// Calls getpwnam_r/getpwuid_r through `get`, growing the buffer while it reports ERANGE.
template <typename Get>
std::optional<std::string> passwdHome(Get get) {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no limit, so 1024 bytes is the starting size then.
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = get(&entry, buffer.data(), buffer.size(), &found);
    // Doubling stops once the buffer reaches 1 MiB; an ERANGE after that falls through and counts
    // as not found.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // An error, no entry, or an empty home directory all count as not found.
    if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

std::optional<std::string> homeOfUser(const std::string& name) {
  return passwdHome([&](passwd* entry, char* buf, size_t size, passwd** found) {
    return getpwnam_r(name.c_str(), entry, buf, size, found);
  });
}

}  // namespace

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  auto own = passwdHome([](passwd* entry, char* buf, size_t size, passwd** found) {
    return getpwuid_r(getuid(), entry, buf, size, found);
  });
  return own ? *own : "/";
}

std::string expandTilde(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const size_t slash = path.find('/');
  // For "~op/x", slash is 3, so user is "op" and rest is "/x"; a bare "~" leaves both empty.
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string rest = slash == std::string::npos ? "" : path.substr(slash);

  std::string home;
  if (user.empty()) {
    home = homeDirectory();
  } else if (auto found = homeOfUser(user)) {
    home = *found;
  } else {
    return path;
  }
  // "/" + "/x" should read "/x", not "//x".
  if (!rest.empty() && home.back() == '/') home.pop_back();
  return home + rest;
}

}  // namespace vok
