#pragma once
// Reading a file named in a configuration or the environment: opened without blocking (a FIFO
// or a device would hold the reader forever) and read only when it is a regular file, up to a
// bound.

#include <cstddef>
#include <string>
#include <variant>

namespace vok {

struct RegularFileError {
  enum class Kind { cannotOpen, notRegular, tooLarge, cannotRead };
  Kind kind;
  int error = 0;  // errno for cannotOpen and cannotRead
  // "No such file or directory", "not a regular file", "too large to read", ...
  std::string text() const;
};

// The whole file, or why not. A file that grows past limit while it is read is too large.
std::variant<std::string, RegularFileError> readRegularFile(const std::string& path, std::size_t limit);

}  // namespace vok
