#pragma once
// The ADI file logged QSOs are appended to: a header when the file is new, and records that
// could not be written kept, up to a size, until a write succeeds. Only a regular file is
// written: the path is opened without waiting, and a FIFO or device is refused.

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "core/warning_limiter.h"

namespace vok {

class AdiLogFile {
 public:
  using Clock = std::chrono::steady_clock;
  // Far more QSOs than a station logs while a disk is full or a folder is away; beyond it
  // the oldest go.
  static constexpr std::size_t kMaxKeptBytes = 4 * 1024 * 1024;

  explicit AdiLogFile(const std::string& path = {}) { setPath(path); }

  // A new path ("~" expanded) for the records appended after it; empty: none kept.
  void setPath(const std::string& path);
  // Writes what was kept and then record (through its <EOR>) on lines of their own, in one
  // write and one sync, without holding the lock setPath takes. False when something is
  // still kept; failures are logged, each kind at most once a minute.
  bool append(std::string record, Clock::time_point now);
  std::size_t kept() const;       // records
  std::size_t keptBytes() const;
  bool hasPath() const;

 private:
  struct Batch;
  bool write(const Batch& batch, Clock::time_point now);
  void keep(std::string record);  // under mutex_
  void warn(std::string_view cause, const std::string& text, Clock::time_point now);

  mutable std::mutex mutex_;
  std::string path_;
  std::deque<std::string> kept_;
  std::size_t keptBytes_ = 0;
  unsigned long dropped_ = 0;  // since the last line that said so
  bool writing_ = false;       // a batch is being written, without the lock
  WarningLimiter warnings_;
};

// The header of a new file.
std::string adiLogHeader();

}  // namespace vok
