/*
 * Runs the binary at VOK_DAEMON_PATH as a child: stdin from /dev/null, stdout and stderr into one
 * pipe, extra environment entries ahead of the inherited ones. A reader thread appends the pipe's
 * bytes to a buffer under a mutex and signals a condition variable on growth and at end of stream;
 * waitForOutput waits on it. A pidfd lets waitForExit poll for exit with a timeout before reaping.
 * The destructor kills and reaps if nobody did, then joins the reader.
 */
#include "load/daemon_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace vok::test {

namespace {

// Calls pidfd_open through syscall directly; -1 on failure, which the destructor checks before
// closing.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

DaemonProcess::DaemonProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);

  std::vector<std::string> argv{VOK_DAEMON_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  for (auto& arg : argv) argp.push_back(arg.data());
  argp.push_back(nullptr);
  // Copied so the char pointers handed to posix_spawn stay valid until the call returns.
  std::vector<std::string> env(extraEnv);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);

  const int rc = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  pidFd_ = pidfdOpen(pid_);
  reader_ = std::thread(&DaemonProcess::drain, this, fds[0]);
}

DaemonProcess::~DaemonProcess() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (pidFd_ >= 0) ::close(pidFd_);
  // The pipe ends once the daemon and anything it started have gone.
  reader_.join();
}

void DaemonProcess::drain(int fd) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of stream and a read error both end the loop and mark the output ended.
    if (n <= 0) break;
    {
      std::lock_guard lock(lock_);
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    grew_.notify_all();
  }
  ::close(fd);
  {
    std::lock_guard lock(lock_);
    ended_ = true;
  }
  grew_.notify_all();
}

bool DaemonProcess::waitForOutput(std::string_view text, std::chrono::milliseconds within) {
  return waitForOutput([text](const std::string& output) { return output.find(text) != std::string::npos; }, within);
}

bool DaemonProcess::waitForOutput(const std::function<bool(const std::string&)>& done,
                                  std::chrono::milliseconds within) {
  std::unique_lock lock(lock_);
  // Waits until the predicate holds, the stream ends or time runs out. The predicate is checked
  // again, so an ended stream without the text gives false.
  grew_.wait_for(lock, within, [&] { return ended_ || done(output_); });
  return done(output_);
}

std::string DaemonProcess::output() const {
  std::lock_guard lock(lock_);
  return output_;
}

long DaemonProcess::rssKiB() const {
  // VmRSS is read from /proc in KiB. The result is -1 if the file or key is missing, as after the
  // process has been reaped.
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = -1;
      status >> kib;
      return kib;
    }
    // Skips the rest of each line whose key is not wanted.
    status.ignore(4096, '\n');
  }
  return -1;
}

void DaemonProcess::signal(int number) {
  if (!reaped_) ::kill(pid_, number);
}

std::optional<int> DaemonProcess::waitForExit(std::chrono::milliseconds within) {
  if (!reaped_) {
    pollfd exited{pidFd_, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // A negative time left is clamped to 0, so poll returns at once.
      const int ready = ::poll(&exited, 1, static_cast<int>(std::max<long>(0, left.count())));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      break;
    }
    int status = 0;
    // Reaping happens once; later calls skip straight to the output wait and return the saved
    // result.
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    reaped_ = true;
    if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
  }
  // Its last words too.
  std::unique_lock lock(lock_);
  // Waits for the reader to reach end of stream, so lines printed just before exit are in
  // output().
  grew_.wait_for(lock, within, [&] { return ended_; });
  // exitCode_ is set only on a normal exit; a death by signal records signal_ instead.
  return exitCode_;
}

}  // namespace vok::test
