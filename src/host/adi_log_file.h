#pragma once
// The ADI file logged QSOs are appended to: a header when the file is new, each record
// synced to disk, and records that could not be written kept until a write succeeds.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace vok {

class AdiLogFile {
 public:
  static constexpr std::size_t kMaxKept = 10000;

  explicit AdiLogFile(const std::string& path = {}) { setPath(path); }

  // A new path ("~" expanded) for the records appended after it; empty: none kept.
  void setPath(const std::string& path);
  // Writes what was kept, then record: one logged message's records, each through its
  // <EOR>, on lines of their own. False when something is still kept; each failure has been
  // logged.
  bool append(std::string record);
  std::size_t kept() const;
  bool hasPath() const;

 private:
  bool writeOne(const std::string& record);

  mutable std::mutex mutex_;
  std::string path_;
  std::deque<std::string> kept_;
};

// The header of a new file.
std::string adiLogHeader();

}  // namespace vok
