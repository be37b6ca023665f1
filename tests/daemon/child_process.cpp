/*
 * Starts programs for tests with posix_spawn and collects what they write within a deadline.
 * runProcess feeds standard input and drains stdout and stderr in one poll loop until both close,
 * then waits for the exit and kills the child if the deadline passes. BackgroundProcess keeps a
 * running child; pump polls its stderr and a pidfd that becomes readable when it exits.
 * waitForStderr and waitForExit loop over pump, and the destructor kills and reaps a child never
 * reaped.
 */
#include "daemon/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace vok::test {

namespace {

using Clock = std::chrono::steady_clock;

// glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Clamped at zero so poll never gets a negative timeout, which would make it wait without limit.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    // O_CLOEXEC keeps each pipe end out of the child. The exception is a descriptor dup2 places on
    // 0, 1 or 2, since the copy has the flag cleared.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read = fds[0];
    write = fds[1];
  }
};

// stdin, stdout, stderr of the child: a descriptor each (-1: /dev/null).
pid_t spawn(const std::vector<std::string>& argv, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int fds[3] = {in, out, err};
  for (int target = 0; target < 3; ++target) {
    if (fds[target] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    } else {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_RDWR, 0);
    }
  }
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Signals act by their default, whatever the test runner ignores or blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  // The mask is copied into the attributes while the set is still empty; only after that is the
  // set filled with the signals to reset to their defaults.
  posix_spawnattr_setsigmask(&attributes, &signals);
  for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
    sigaddset(&signals, number);
  }
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // args[0] is taken as a path and not searched for on PATH, since this is posix_spawn rather than
  // posix_spawnp.
  const int rc = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

std::optional<int> statusToExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

// False on end of file or a read error other than EINTR, which tells the caller to close the
// stream; an interrupted read keeps it open.
bool readInto(int fd, std::string& text) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && errno == EINTR);
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, std::string_view input,
                         std::chrono::milliseconds within) {
  Pipe in, out, err;
  const pid_t pid = spawn(argv, in.read, out.write, err.write);
  ::close(in.read);
  ::close(out.write);
  ::close(err.write);
  ::fcntl(in.write, F_SETFL, O_NONBLOCK);

  ProcessResult result;
  const auto deadline = Clock::now() + within;
  int inFd = in.write;
  // With no input the child sees end of file at once; a descriptor of -1 makes poll skip that
  // entry.
  if (input.empty()) ::close(std::exchange(inFd, -1));
  int openOutputs = 2;
  pollfd watched[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {inFd, POLLOUT, 0}};
  while (openOutputs > 0 && millisecondsLeft(deadline) > 0) {
    watched[2].fd = inFd;
    if (::poll(watched, 3, millisecondsLeft(deadline)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (watched[i].fd >= 0 && watched[i].revents != 0 &&
          !readInto(watched[i].fd, i == 0 ? result.out : result.err)) {
        ::close(watched[i].fd);
        watched[i].fd = -1;
        --openOutputs;
      }
    }
    if (inFd >= 0 && watched[2].revents != 0) {
      const ssize_t n = ::write(inFd, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      // Input is closed once fully written, or on a write error other than EAGAIN or EINTR, so the
      // child sees end of file.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) {
        ::close(std::exchange(inFd, -1));
      }
    }
  }
  for (const auto& w : watched) {
    if (w.fd >= 0) ::close(w.fd);
  }
  if (inFd >= 0) ::close(inFd);

  const int pidFd = pidfdOpen(pid);
  pollfd exited{pidFd, POLLIN, 0};
  // A poll result of 0 means the child had not exited by the deadline, so it is killed. waitpid
  // then reaps it either way, and exitCode stays empty unless the child exited normally.
  if (pidFd >= 0 && ::poll(&exited, 1, millisecondsLeft(deadline)) == 0) ::kill(pid, SIGKILL);
  if (pidFd >= 0) ::close(pidFd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = statusToExitCode(status);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
  Pipe err;
  pid_ = spawn(argv, -1, -1, err.write);
  ::close(err.write);
  errFd_ = err.read;
  pidFd_ = pidfdOpen(pid_);
}

BackgroundProcess::~BackgroundProcess() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (pidFd_ >= 0) ::close(pidFd_);
  if (errFd_ >= 0) ::close(errFd_);
}

void BackgroundProcess::signal(int number) {
  if (!reaped_) ::kill(pid_, number);
}

// Waits for stderr output or the child's exit; false once the deadline has passed.
bool BackgroundProcess::pump(Clock::time_point deadline) {
  // Once the child is reaped its entry is -1, so only stderr is watched.
  pollfd watched[2] = {{errFd_, POLLIN, 0}, {reaped_ ? -1 : pidFd_, POLLIN, 0}};
  const int ready = ::poll(watched, 2, millisecondsLeft(deadline));
  if (ready < 0 && errno != EINTR) return false;
  if (watched[0].revents != 0 && !readInto(errFd_, err_)) {
    ::close(errFd_);
    errFd_ = -1;
  }
  if (watched[1].revents != 0 && !reaped_) {
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) {
      reaped_ = true;
      exitCode_ = statusToExitCode(status);
      if (WIFSIGNALED(status)) killedBy_ = WTERMSIG(status);
    }
  }
  // Reports only whether time remains, not whether anything was read.
  return Clock::now() < deadline;
}

bool BackgroundProcess::waitForStderr(std::string_view text, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (err_.find(text) == std::string::npos) {
    // At the end of stderr or at the deadline, one last search decides, since the final pump may
    // have read the text.
    if (errFd_ < 0 || !pump(deadline)) return err_.find(text) != std::string::npos;
  }
  return true;
}

std::optional<int> BackgroundProcess::waitForExit(std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  // Until the child is gone and its last words are read.
  while ((!reaped_ || errFd_ >= 0) && pump(deadline)) {
  }
  return reaped_ ? exitCode_ : std::nullopt;
}

}  // namespace vok::test
