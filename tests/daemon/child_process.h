#pragma once
// Real programs run from tests: vok-daemon in the background, vok to completion.
// Children inherit the environment (VOK_CONFIG_DIR, VOK_SERVICE_URL); every wait is bounded.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vok::test {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kProcessWait = 30s;  // sanitizer builds are slow

struct ProcessResult {
  std::optional<int> exitCode;  // nothing: killed by a signal, or by us at the deadline
  std::string out;
  std::string err;
};

// Runs argv with `input` on standard input until it exits.
ProcessResult runProcess(const std::vector<std::string>& argv, std::string_view input = {},
                         std::chrono::milliseconds within = kProcessWait);

class BackgroundProcess {
 public:
  // Standard input and output on /dev/null; standard error is captured.
  explicit BackgroundProcess(const std::vector<std::string>& argv);
  ~BackgroundProcess();  // kills and reaps a child still running
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Reads standard error until it holds `text`; false at the deadline or its end.
  bool waitForStderr(std::string_view text, std::chrono::milliseconds within = kProcessWait);
  const std::string& stderrText() const { return err_; }
  void signal(int number);
  // The exit status; nothing when killed by a signal or still running at the deadline.
  std::optional<int> waitForExit(std::chrono::milliseconds within = kProcessWait);
  // The signal that ended the child; 0 when it exited or runs.
  int killedBy() const { return killedBy_; }

 private:
  bool pump(std::chrono::steady_clock::time_point deadline);
  pid_t pid_ = -1;
  int pidFd_ = -1;
  int errFd_ = -1;
  bool reaped_ = false;
  std::optional<int> exitCode_;
  int killedBy_ = 0;
  std::string err_;
};

}  // namespace vok::test
