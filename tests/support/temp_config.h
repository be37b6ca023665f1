#pragma once
// A fresh configuration directory for one test: VOK_CONFIG_DIR points at it while it lives.

#include <string>

namespace vok::test {

class TempConfig {
 public:
  TempConfig();   // mkdtemp under $TMPDIR, VOK_CONFIG_DIR set to "<tmp>/vok"
  ~TempConfig();  // restores VOK_CONFIG_DIR, removes the whole tree
  TempConfig(const TempConfig&) = delete;
  TempConfig& operator=(const TempConfig&) = delete;

  const std::string& root() const { return root_; }  // the temporary directory
  const std::string& dir() const { return dir_; }    // the configuration directory (not created)
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string root_;
  std::string dir_;
  std::string saved_;
  bool hadSaved_ = false;
};

}  // namespace vok::test
