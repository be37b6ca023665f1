#pragma once
// The callback targets the user allowed: the array "urlscheme.allowedCallbacks" of "state.json".
// Read at every question, so an edit of the file counts at once.

#include <string>

namespace vok::app {

class AllowedCallbacks {
 public:
  explicit AllowedCallbacks(std::string statePath);

  // Exactly as stored; a missing file, or a member that is no array, allows nothing.
  bool contains(const std::string& target) const;
  // Appends the target, keeping the file's other members; false when it could not be written.
  bool add(const std::string& target);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vok::app
