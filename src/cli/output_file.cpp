/*
 * Writes output either straight into an existing non-regular file such as a pipe or terminal, or
 * into a temporary file beside the target that commit renames over it. write buffers bytes and
 * flushes past 256 KiB; the first failure is kept in error_ and makes every later write, flush and
 * commit fail. commit syncs the temporary, optionally keeps a backup of the old file, renames, and
 * syncs the directory; the destructor removes a temporary that was never committed. Signals are
 * held while the temporary is created, renamed or removed, so the name given to removeOnSignal
 * changes together with the file.
 */
#include "cli/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "cli/signal_cleanup.h"
#include "posix/unique_fd.h"

namespace vok::cli {

namespace {

constexpr std::size_t kFlushAt = 256 * 1024;

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // Interrupted writes are retried; a zero-byte write counts as failure so the loop cannot spin.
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
  // An old backup is removed first, since link refuses an existing name.
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return false;
  if (::link(path.c_str(), backup.c_str()) == 0) return true;
  const UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return false;
  struct stat info {};
  ::fstat(in.get(), &info);
  // O_EXCL makes the copy fail rather than write into a file that appeared at the backup name
  // after the unlink.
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

// Where path's chain of symbolic links ends: the file to replace, or the name to create
// when the last link dangles.
std::optional<std::string> linkTarget(std::string path) {
  // After 40 hops a link cycle is reported as ELOOP. A relative link target is resolved against
  // the link's own directory: a/out pointing to log.adi becomes a/log.adi.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string to(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), to.data(), to.size());
    if (length < 0) return std::nullopt;
    to.resize(static_cast<std::size_t>(length));
    if (to.empty()) {
      errno = ENOENT;
      return std::nullopt;
    }
    const auto slash = path.rfind('/');
    if (to.front() != '/' && slash != std::string::npos) to.insert(0, path, 0, slash + 1);
    path = std::move(to);
  }
  errno = ELOOP;
  return std::nullopt;
}

// The temporary file takes the owner, group and permission bits of the file it replaces.
// Where the group cannot be kept, its bits are not given to another group.
void takeOwnerAndMode(int fd, const struct stat& original) {
  mode_t mode = original.st_mode & 0777;
  // If the full owner change fails, the group alone is tried; when that fails too, the group bits
  // are cleared so another group gets no access.
  if (::fchown(fd, original.st_uid, original.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), original.st_gid) != 0) {
    mode &= ~static_cast<mode_t>(070);
  }
  ::fchmod(fd, mode);
}

}  // namespace

OutputFile::OutputFile() = default;

OutputFile::OutputFile(int fd, std::string target, std::string temporary)
    : fd_(fd), owned_(true), target_(std::move(target)), temporary_(std::move(temporary)) {}

std::optional<OutputFile> OutputFile::open(const std::string& target, std::string& error) {
  struct stat info {};
  // An existing non-regular target, such as a FIFO or /dev/stdout, is written directly and never
  // renamed over, so temporary_ stays empty.
  if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot write " + target + ": " + std::strerror(errno);
      return std::nullopt;
    }
    return OutputFile(fd, target, {});
  }
  const std::optional<std::string> file = linkTarget(target);
  if (!file) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // The temporary sits beside the final file so the rename stays within one directory.
  std::string pattern = *file + ".vok-XXXXXX";
  int fd;
  {
    const SignalsHeld held;
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) removeOnSignal(pattern);
  }
  if (fd < 0) {
    error = "cannot write beside " + target + ": " + std::strerror(errno);
    return std::nullopt;
  }
  OutputFile output(fd, *file, pattern);
  // A new file gets the mode an ordinary create would: 0666 less the umask, e.g. 0644 under umask
  // 022.
  if (::stat(file->c_str(), &info) == 0) {
    takeOwnerAndMode(fd, info);
  } else {
    ::fchmod(fd, 0666 & ~currentUmask());
  }
  return output;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {}

OutputFile::~OutputFile() {
  // A moved-from object has fd_ -1, owned_ false and an empty temporary_, so it does nothing here.
  if (owned_ && fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) {
    const SignalsHeld held;
    ::unlink(temporary_.c_str());
    removeOnSignal({});
  }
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
  // Bytes stay buffered until 256 KiB accumulate, so a failure may only surface at a later write
  // or at commit.
  return buffer_.size() < kFlushAt || flush();
}

bool OutputFile::commit(bool backup) {
  if (!flush()) return false;
  if (!owned_) return true;
  if (temporary_.empty()) {
    return ::close(std::exchange(fd_, -1)) == 0 || fail("cannot write " + target_);
  }
  if (::fsync(fd_) != 0) return fail("cannot write " + target_);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return fail("cannot write " + target_);
  // The backup is made after the new contents are on disk but before the rename, so the .bak name
  // still points at the old file.
  if (backup && !keepBackup(target_, target_ + ".bak")) {
    return fail("cannot keep " + target_ + ".bak");
  }
  {
    const SignalsHeld held;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail("cannot replace " + target_);
    removeOnSignal({});
    temporary_.clear();
  }
  // The rename itself reaches the disk with its directory.
  const auto slash = target_.rfind('/');
  // "log.adi" gives ".", "/log.adi" gives "/".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
  if (const UniqueFd directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); directory) {
    ::fsync(directory.get());
  }
  return true;
}

}  // namespace vok::cli
