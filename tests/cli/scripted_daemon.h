#pragma once
// A stand-in for vok-daemon on a real Unix socket: answers the n-th request line of each
// connection with the n-th scripted reply line, and stays silent once they run out.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "posix/unique_fd.h"

namespace vok::test {

class ScriptedDaemon {
 public:
  // Listens at path; listening() tells whether that worked.
  ScriptedDaemon(const std::string& path, std::vector<std::string> replies);
  ~ScriptedDaemon();  // stops and joins its thread
  ScriptedDaemon(const ScriptedDaemon&) = delete;
  ScriptedDaemon& operator=(const ScriptedDaemon&) = delete;

  bool listening() const { return listener_.get() >= 0; }
  std::vector<std::string> requests() const;  // the lines read so far, without line feeds
  // False when fewer than count lines came within the time.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds within) const;

 private:
  void run();
  void serve(int fd);
  bool waitReadable(int fd) const;  // false once stopping

  std::vector<std::string> replies_;
  UniqueFd listener_;
  UniqueFd stopRead_;
  UniqueFd stopWrite_;
  mutable std::mutex lock_;
  mutable std::condition_variable requested_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace vok::test
