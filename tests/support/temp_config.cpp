/*
 * Creates a unique directory under $TMPDIR, or under /tmp when that is unset or empty, and points
 * VOK_CONFIG_DIR at its vok subdirectory. On destruction it restores the variable's previous state
 * and deletes the whole tree.
 */
#include "support/temp_config.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vok::test {

TempConfig::TempConfig() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vok-test-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
  dir_ = root_ + "/vok";
  // The old value is copied into saved_ at once, since the setenv below may invalidate the pointer
  // getenv returned.
  if (const char* old = std::getenv("VOK_CONFIG_DIR")) {
    saved_ = old;
    // hadSaved_ tells an unset variable apart from one set to an empty string, so the destructor
    // can restore either case exactly.
    hadSaved_ = true;
  }
  setenv("VOK_CONFIG_DIR", dir_.c_str(), 1);
}

TempConfig::~TempConfig() {
  if (hadSaved_) {
    setenv("VOK_CONFIG_DIR", saved_.c_str(), 1);
  } else {
    unsetenv("VOK_CONFIG_DIR");
  }
  std::error_code ec;
  // Tests may leave read-only directories behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Owner read, write and execute bits are added to every entry so remove_all can descend into
    // and delete them. Errors land in ec and are ignored.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root_, ec);
}

}  // namespace vok::test
