#pragma once
// Where vok enrich writes: standard output; a FIFO or device as it is; else a temporary
// file beside the file (beside a symbolic link's target) that replaces it only once
// everything was written and flushed.

#include <optional>
#include <string>
#include <string_view>

namespace vok::cli {

class OutputFile {
 public:
  // Standard output.
  OutputFile();
  // For target; nothing, with the reason in error, when it cannot be written. A file that
  // is there keeps its owner, group and permission bits, never setuid or setgid; a new
  // one gets the umask's. SIGINT, SIGTERM and SIGHUP remove the temporary file.
  static std::optional<OutputFile> open(const std::string& target, std::string& error);
  ~OutputFile();  // removes a temporary file not committed
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False, with the reason in error(), once a write failed.
  bool write(std::string_view bytes);
  // Flushes; for a file, syncs it and renames it over the file. With backup, the file
  // that was there first gets a second name, its own + ".bak".
  bool commit(bool backup = false);
  const std::string& error() const { return error_; }
  // A file that stays as it was unless committed.
  bool replaces() const { return !temporary_.empty(); }

 private:
  OutputFile(int fd, std::string target, std::string temporary);
  bool flush();
  bool fail(const std::string& what);

  int fd_ = 1;
  bool owned_ = false;
  std::string target_;     // the file written, past any symbolic links
  std::string temporary_;  // empty when written straight
  std::string buffer_;
  std::string error_;
};

}  // namespace vok::cli
