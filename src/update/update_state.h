#pragma once
// The update check's lasting values in "state.json": "update.lastCheck" (seconds since 1970)
// and "update.dismissedVersion". Safe to use from any thread.

#include <mutex>
#include <optional>
#include <string>

namespace vok::update {

class UpdateState {
 public:
  // Reads the file now; a missing or unusable file, or a value of the wrong type, reads as absent.
  explicit UpdateState(std::string path);

  std::optional<double> lastCheck() const;
  std::optional<std::string> dismissedVersion() const;

  // Rewrite the file at once (atomically, 0600), keeping the members it does not know.
  // False when the file could not be written; the value is kept for this run all the same.
  bool setLastCheck(double seconds);
  bool setDismissedVersion(const std::string& version);

  const std::string& path() const { return path_; }

 private:
  bool store(const char* key, double number, const std::string* text);

  std::string path_;
  mutable std::mutex mutex_;
  std::optional<double> lastCheck_;
  std::optional<std::string> dismissedVersion_;
};

}  // namespace vok::update
