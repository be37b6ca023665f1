/*
 * Opens the path without blocking, then checks with fstat on that same descriptor that it is a
 * regular file no larger than limit, and only then reads it in 64 KiB chunks until end of file.
 * Each failure comes back as a RegularFileError, with errno kept for open and read errors.
 */
#include "posix/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "posix/unique_fd.h"

namespace vok {

std::string RegularFileError::text() const {
  switch (kind) {
    case Kind::cannotOpen:
    case Kind::cannotRead:
      return std::strerror(error);
    case Kind::notRegular:
      return "not a regular file";
    case Kind::tooLarge:
      break;
  }
  return "too large to read";
}

std::variant<std::string, RegularFileError> readRegularFile(const std::string& path, std::size_t limit) {
  using Kind = RegularFileError::Kind;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return RegularFileError{Kind::cannotOpen, errno};
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return RegularFileError{Kind::cannotRead, errno};
  if (!S_ISREG(status.st_mode)) return RegularFileError{Kind::notRegular};
  // A negative st_size counts as 0; the size only sizes the reserve and the first check, and the
  // read loop enforces the limit again.
  const auto size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  if (size > limit) return RegularFileError{Kind::tooLarge};
  std::string text;
  text.reserve(size);
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return RegularFileError{Kind::cannotRead, errno};
    if (got == 0) return text;
    // Written as limit minus the size so far, which cannot overflow: text never exceeds limit, so
    // the subtraction never wraps.
    if (static_cast<std::size_t>(got) > limit - text.size()) return RegularFileError{Kind::tooLarge};
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace vok
