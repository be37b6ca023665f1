/*
 * Moves a damaged database and its -wal and -shm files to the first free numbered name, renaming
 * without replacement so no existing file is overwritten.
 */
#include "cache/set_aside.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace vok {

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

std::optional<std::string> setAsideDamaged(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  for (int n = 1; n < 1000; ++n) {
    const std::string target = path + ".corrupt-" + std::to_string(n);
    // A number whose companions are still there from an earlier set-aside is skipped, so they
    // would not be mixed with this file's.
    if (exists(target + "-wal") || exists(target + "-shm")) continue;
    if (!renameNoReplace(path, target)) {
      // Another file holds this name; the next number is tried.
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
      if (exists(path + suffix) && !renameNoReplace(path + suffix, target + suffix)) return std::nullopt;
    }
    return target;
  }
  return std::nullopt;
}

}  // namespace vok
