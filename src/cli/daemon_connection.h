#pragma once
// One connection to the daemon's socket: request lines out, reply lines in.

#include <optional>
#include <string>
#include <string_view>

namespace vok::cli {

class DaemonConnection {
 public:
  // errno of the failed connect in error.
  static std::optional<DaemonConnection> open(const std::string& path, int& error);
  ~DaemonConnection();
  DaemonConnection(DaemonConnection&& other) noexcept;
  DaemonConnection& operator=(DaemonConnection&& other) noexcept;
  DaemonConnection(const DaemonConnection&) = delete;
  DaemonConnection& operator=(const DaemonConnection&) = delete;

  bool send(std::string_view bytes);
  // The next reply without its line feed; nothing when the daemon closed the connection.
  std::optional<std::string> readLine();

 private:
  explicit DaemonConnection(int fd) : fd_(fd) {}
  int fd_;
  std::string pending_;
};

}  // namespace vok::cli
