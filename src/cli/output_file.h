#pragma once
// Where vok enrich writes: standard output, or a temporary file beside the target that
// replaces it only once everything was written and flushed.

#include <optional>
#include <string>
#include <string_view>

namespace vok::cli {

class OutputFile {
 public:
  // Standard output.
  OutputFile();
  // A temporary file beside target; nothing, with errno's text in error, when it cannot
  // be made. modeOf: a file whose permissions the result takes, else the umask's.
  static std::optional<OutputFile> beside(const std::string& target, const std::string& modeOf,
                                          std::string& error);
  ~OutputFile();  // removes a temporary file not committed
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False, with the reason in error(), once a write failed.
  bool write(std::string_view bytes);
  // Flushes; for a file, syncs it and renames it over the target. With backupOf, the
  // target first gets a second name, backupOf + ".bak".
  bool commit(const std::string& backupOf = {});
  const std::string& error() const { return error_; }

 private:
  OutputFile(int fd, std::string target, std::string temporary);
  bool flush();
  bool fail(const std::string& what);

  int fd_ = 1;
  bool owned_ = false;
  std::string target_;
  std::string temporary_;
  std::string buffer_;
  std::string error_;
};

}  // namespace vok::cli
