#pragma once
// vok-daemon as a child process. Its standard output and error are drained by a thread of
// ours into memory as they come, so a long -v run never blocks on a full pipe.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vok::test {

using namespace std::chrono_literals;

class DaemonProcess {
 public:
  // Starts VOK_DAEMON_PATH with args; throws when it cannot.
  explicit DaemonProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});
  ~DaemonProcess();  // SIGKILL and reap when still running
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Until the output holds text; false when the deadline passes or the output ends first.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds within);
  // Until done(output so far) holds; false at the deadline or when the output ends first.
  bool waitForOutput(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds within);
  std::string output() const;  // stdout and stderr so far, interleaved as written

  // VmRSS of the running process in KiB; -1 when it cannot be read.
  long rssKiB() const;
  void signal(int number);
  // The exit status; nothing when ended by a signal or still running at the deadline.
  std::optional<int> waitForExit(std::chrono::milliseconds within);
  bool killedBySignal(int number) const { return signal_ == number; }

 private:
  void drain(int fd);

  pid_t pid_ = -1;
  int pidFd_ = -1;
  bool reaped_ = false;
  std::optional<int> exitCode_;
  int signal_ = 0;

  mutable std::mutex lock_;
  std::condition_variable grew_;
  std::string output_;
  bool ended_ = false;
  std::thread reader_;
};

}  // namespace vok::test
