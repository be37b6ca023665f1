#include "host/adi_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/version.h"
#include "posix/unique_fd.h"
#include "settings/home_directory.h"
#include "terminal/visible_text.h"

namespace vok {

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "of another kind";
}

}  // namespace

struct AdiLogFile::Batch {
  std::string path;
  std::deque<std::string> records;
};

std::string adiLogHeader() {
  return "QSOs logged in WSJT-X or JTDX, with the fields VOK looked up\n"
         "<ADIF_VER:5>3.1.4 <PROGRAMID:3>VOK <PROGRAMVERSION:" +
         std::to_string(std::strlen(kVersion)) + ">" + kVersion + "\n<EOH>\n";
}

void AdiLogFile::setPath(const std::string& path) {
  std::lock_guard lock(mutex_);
  path_ = path.empty() ? std::string() : expandTilde(path);
}

bool AdiLogFile::hasPath() const {
  std::lock_guard lock(mutex_);
  return !path_.empty();
}

std::size_t AdiLogFile::kept() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

std::size_t AdiLogFile::keptBytes() const {
  std::lock_guard lock(mutex_);
  return keptBytes_;
}

void AdiLogFile::keep(std::string record) {
  keptBytes_ += record.size();
  kept_.push_back(std::move(record));
}

bool AdiLogFile::append(std::string record, Clock::time_point now) {
  Batch batch;
  {
    std::lock_guard lock(mutex_);
    if (path_.empty()) return true;
    keep(std::move(record));
    // Whoever writes now takes this one along next time.
    if (writing_) return false;
    batch.path = path_;
    batch.records.swap(kept_);
    keptBytes_ = 0;
    writing_ = true;
  }
  // Without the lock: a settings save must not wait for a slow disk.
  const bool written = write(batch, now);
  unsigned long dropped = 0;
  bool done = false;
  {
    std::lock_guard lock(mutex_);
    writing_ = false;
    if (!written) {
      for (auto back = batch.records.rbegin(); back != batch.records.rend(); ++back) {
        keptBytes_ += back->size();
        kept_.push_front(std::move(*back));
      }
      while (keptBytes_ > kMaxKeptBytes) {
        keptBytes_ -= kept_.front().size();
        kept_.pop_front();
        ++dropped_;
      }
    }
    if (dropped_ > 0 && warnings_.allow("dropped", now)) dropped = std::exchange(dropped_, 0);
    done = written && kept_.empty();
  }
  if (dropped > 0) {
    logLine("wsjtx", std::to_string(dropped) + " logged QSO(s) dropped, the oldest first: more than " +
                         std::to_string(kMaxKeptBytes / (1024 * 1024)) + " MiB could not be written");
  }
  return done;
}

void AdiLogFile::warn(std::string_view cause, const std::string& text, Clock::time_point now) {
  if (auto line = warnings_.pass(cause, text, now)) logLine("wsjtx", *line);
}

// Opened for every batch, so that a file moved or removed by its reader starts anew.
bool AdiLogFile::write(const Batch& batch, Clock::time_point now) {
  const std::string shown = visibleText(batch.path);
  const std::string kept = std::to_string(batch.records.size()) + " logged QSO(s) kept until a write succeeds";
  const auto fail = [&](const char* what) {
    const std::string error = std::strerror(errno);
    warn(std::string(what) + error, std::string(what) + "(" + shown + "): " + error + "; " + kept, now);
    return false;
  };
  // A FIFO or device would block the writer or swallow the QSOs.
  const auto refuse = [&](mode_t mode) {
    warn("kind", "wsjtxLogFile " + shown + " is " + kindOf(mode) + ", not a regular file; " + kept, now);
    return false;
  };
  struct stat status {};
  UniqueFd fd(::open(batch.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644));
  if (!fd) {
    // A FIFO without a reader fails to open rather than block, a folder as well: say what it is.
    const int error = errno;
    if (::stat(batch.path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      return refuse(status.st_mode);
    }
    errno = error;
    return fail("open");
  }
  if (::fstat(fd.get(), &status) != 0) return fail("fstat");
  if (!S_ISREG(status.st_mode)) return refuse(status.st_mode);
  std::string bytes;
  if (status.st_size == 0) bytes = adiLogHeader();
  for (const auto& record : batch.records) (bytes += record) += '\n';
  // One write: a reader watching the file sees the records whole or not at all.
  if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
    const int error = errno;
    // No half record before the whole one written on the next try.
    const bool undone = ::ftruncate(fd.get(), status.st_size) == 0;
    static_cast<void>(undone);  // nothing more to try
    errno = error;
    return fail("write");
  }
  return true;
}

}  // namespace vok
