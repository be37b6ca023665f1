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

}  // namespace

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

bool AdiLogFile::append(std::string record) {
  std::lock_guard lock(mutex_);
  if (path_.empty()) return true;
  kept_.push_back(std::move(record));
  while (!kept_.empty() && writeOne(kept_.front())) kept_.pop_front();
  if (kept_.size() > kMaxKept) {
    logLine("wsjtx", "more than " + std::to_string(kMaxKept) +
                         " logged QSOs could not be written; the oldest is dropped");
    kept_.pop_front();
  }
  return kept_.empty();
}

// Opened for every record, so that a file moved or removed by its reader starts anew.
bool AdiLogFile::writeOne(const std::string& record) {
  const auto fail = [&](const char* what) {
    logLine("wsjtx", std::string(what) + "(" + path_ + "): " + std::strerror(errno) + "; " +
                         std::to_string(kept_.size()) + " logged QSO(s) kept until a write succeeds");
    return false;
  };
  UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return fail("open");
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return fail("fstat");
  std::string bytes;
  if (status.st_size == 0) bytes = adiLogHeader();
  bytes += record;
  bytes += '\n';
  // One write: a reader watching the file sees the record whole or not at all.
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
