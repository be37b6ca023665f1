#pragma once
// One connection to the daemon's socket: request lines out, reply lines in.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vok::cli {

class DaemonConnection {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Status { ok, closed, timedOut };

  // errno of the failed connect in error.
  static std::optional<DaemonConnection> open(const std::string& path, int& error);
  ~DaemonConnection();
  DaemonConnection(DaemonConnection&& other) noexcept;
  DaemonConnection& operator=(DaemonConnection&& other) noexcept;
  DaemonConnection(const DaemonConnection&) = delete;
  DaemonConnection& operator=(const DaemonConnection&) = delete;

  // The user the server at the other end runs as; nothing when the kernel does not say.
  std::optional<uid_t> serverUid() const;

  Status send(std::string_view bytes, Clock::time_point deadline);
  // The next reply, without its line feed, into line.
  Status readLine(std::string& line, Clock::time_point deadline);

 private:
  explicit DaemonConnection(int fd) : fd_(fd) {}
  // False at the deadline.
  bool waitFor(short events, Clock::time_point deadline);

  int fd_;
  std::string pending_;
};

}  // namespace vok::cli
