#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "posix/unique_fd.h"

namespace vok::cli {

namespace {

constexpr std::size_t kFlushAt = 256 * 1024;

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A second name for path; a copy where the file system has no hard links.
bool keepBackup(const std::string& path, const std::string& backup) {
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return false;
  if (::link(path.c_str(), backup.c_str()) == 0) return true;
  const UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return false;
  struct stat info {};
  ::fstat(in.get(), &info);
  UniqueFd out(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
  if (!out) return false;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    const ssize_t got = ::read(in.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    if (!writeAll(out.get(), std::string_view(chunk.data(), static_cast<std::size_t>(got)))) {
      return false;
    }
  }
  return ::fsync(out.get()) == 0 && ::close(out.release()) == 0;
}

}  // namespace

OutputFile::OutputFile() = default;

OutputFile::OutputFile(int fd, std::string target, std::string temporary)
    : fd_(fd), owned_(true), target_(std::move(target)), temporary_(std::move(temporary)) {}

std::optional<OutputFile> OutputFile::beside(const std::string& target, const std::string& modeOf,
                                             std::string& error) {
  std::string pattern = target + ".vok-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  OutputFile file(fd, target, pattern);
  struct stat info {};
  const mode_t mode = !modeOf.empty() && ::stat(modeOf.c_str(), &info) == 0
                          ? info.st_mode & 07777
                          : 0666 & ~currentUmask();
  ::fchmod(fd, mode);
  return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {}

OutputFile::~OutputFile() {
  if (owned_ && fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool OutputFile::fail(const std::string& what) {
  if (error_.empty()) error_ = what + ": " + std::strerror(errno);
  return false;
}

bool OutputFile::flush() {
  if (!error_.empty()) return false;
  if (!writeAll(fd_, buffer_)) return fail("cannot write " + (owned_ ? target_ : "standard output"));
  buffer_.clear();
  return true;
}

bool OutputFile::write(std::string_view bytes) {
  if (!error_.empty()) return false;
  buffer_.append(bytes);
  return buffer_.size() < kFlushAt || flush();
}

bool OutputFile::commit(const std::string& backupOf) {
  if (!flush()) return false;
  if (!owned_) return true;
  if (::fsync(fd_) != 0) return fail("cannot write " + target_);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return fail("cannot write " + target_);
  if (!backupOf.empty() && !keepBackup(backupOf, backupOf + ".bak")) {
    return fail("cannot keep " + backupOf + ".bak");
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail("cannot replace " + target_);
  temporary_.clear();
  // The rename itself reaches the disk with its directory.
  const auto slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
  if (const UniqueFd directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); directory) {
    ::fsync(directory.get());
  }
  return true;
}

}  // namespace vok::cli
