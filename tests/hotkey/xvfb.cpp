/*
 * Starts Xvfb as a child with -displayfd pointed at a pipe, reads the display number the server
 * writes there up to a newline, and sets DISPLAY to it; the destructor stops and reaps the child.
 * If pipe, fork or exec fails, or no newline arrives within ten seconds, display stays empty.
 * runOnDisplay runs a shell line with output discarded and returns its exit code, or -1 on an
 * abnormal end.
 */
#include "hotkey/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace vok::test {

namespace {
constexpr int kStartMs = 10000;
}

Xvfb::Xvfb() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 3);  // -displayfd 3 (dup2 clears close-on-exec)
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
           // Without it the server resets, keymap included, whenever its last client leaves.
           "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{fds[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The +1 keeps a remaining time under one millisecond from turning into a non-blocking poll.
    if (poll(&pfd, 1, static_cast<int>(left.count()) + 1) <= 0) break;
    char c = 0;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') {
      display_ = ":" + number;
      break;
    }
    number += c;
  }
  close(fds[0]);
  if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

int runOnDisplay(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vok::test
