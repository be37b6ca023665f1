/*
 * Installs the bundled vok command-line tool. performToolInstall first tries a system-wide install
 * through pkexec and install to kSystemToolPath. It falls back to copying into ~/.local/bin when
 * pkexec is missing, cannot run or fails, but not when the user dismisses the password dialog.
 * ToolInstallCancel is shared with another thread: it holds the pkexec child while that runs, so
 * cancel() can signal it, and its flag stops the fallback before the copy is renamed into place.
 */
#include "app/tool_install.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "posix/unique_fd.h"
#include "settings/home_directory.h"

extern char** environ;

namespace vok::app {

namespace {

constexpr int kDismissed = 126;  // pkexec: the user dismissed the authentication dialog
constexpr const char* kStopped = "The install was stopped.";

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset PATH counts as empty, so nothing is found.
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    // The last entry has no colon after it. Taking the substring up to npos gives the rest as the
    // directory, and the loop then ends.
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;  // relative entries: not for a password prompt
    const std::string candidate = dir + "/" + program;
    // The first executable regular file, in PATH order, wins.
    if (isRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The exit status, or nullopt when pkexec could not run or ended on a signal.
std::optional<int> runProgram(const std::vector<std::string>& args, ToolInstallCancel* cancel) {
  std::vector<char*> argv;
  // posix_spawn takes mutable char* with a trailing null. The pointers refer into args, which
  // outlives the spawn.
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  // Nothing to read: the password goes to the desktop's authentication agent.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // argv[0] is a full path, so posix_spawn rather than posix_spawnp is used, with this process's
  // environment.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  if (cancel) {
    cancel->watch(pid);
    // Not reaped yet, so the pid cannot pass to another process while cancel() may signal it.
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped; waitpid below collects the status.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    cancel->unwatch();
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // A signal, including SIGTERM from cancel(), gives nullopt, which performToolInstall treats like
  // a pkexec that failed.
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

std::string describe(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// `to` names the open file `out` in messages.
bool copyFile(const std::string& from, int out, const std::string& to, std::string& error) {
  const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) {
    error = describe(from, errno);
    return false;
  }
  std::array<char, 65536> buffer{};
  bool ok = true;
  while (ok) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = describe(from, errno);
      ok = false;
      break;
    }
    // write may take fewer bytes than asked, so the rest is written in a loop. A zero return
    // counts as an I/O error so the loop cannot spin.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error = describe(to, w < 0 ? errno : EIO);
        ok = false;
        break;
      }
      done += w;
    }
  }
  return ok;
}

ToolInstallOutcome installForUser(const std::string& tool, const ToolInstallCancel* cancel) {
  const std::string dir = homeDirectory() + "/.local/bin";
  const std::string dest = dir + "/vok";
  const auto failed = [](const std::string& description) {
    return ToolInstallOutcome{"Could not install to /usr/local/bin or ~/.local/bin:\n" + description, true};
  };
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return failed(dir + ": " + ec.message());
  // The copy is made beside the old one and renamed over it once complete: a copy that fails
  // half-way leaves no broken vok on the PATH. The rename replaces a read-only old copy too
  // (the folder's permission decides).
  std::string temp = dir + "/.vok-XXXXXX";
  // mkostemp replaces the Xs in temp with a unique name and opens the file exclusively. temp then
  // holds that real name for rename and unlink.
  UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (!out) return failed(describe(dir, errno));
  std::string error;
  bool ok = copyFile(tool, out.get(), dest, error);
  if (ok && ::fchmod(out.get(), 0755) != 0) {
    error = describe(dest, errno);
    ok = false;
  }
  // release() hands the descriptor to close, so UniqueFd does not close it a second time. close
  // can still report a late write error.
  if (ok && ::close(out.release()) != 0) {
    error = describe(dest, errno);
    ok = false;
  }
  // The last point at which to stop: once the rename is done, the tool is installed.
  if (ok && cancel && cancel->cancelled()) {
    ::unlink(temp.c_str());
    return {kStopped, true};
  }
  if (ok && ::rename(temp.c_str(), dest.c_str()) != 0) {
    error = describe(dest, errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return failed(error);
  }
  return {dest + "\n\nMake sure ~/.local/bin is on your PATH.", false};
}

std::string executableDirectory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string{} : exe.parent_path().string();
}

}  // namespace

std::optional<std::string> toolPathInBundle() {
  std::vector<std::string> candidates;
  // Search order: beside the running executable, then the libexec and bin install directories. The
  // first regular file wins.
  if (const std::string dir = executableDirectory(); !dir.empty()) candidates.push_back(dir + "/vok");
  candidates.push_back(std::string(VOK_INSTALL_LIBEXECDIR) + "/vok/vok");
  candidates.push_back(std::string(VOK_INSTALL_BINDIR) + "/vok");
  for (const auto& candidate : candidates) {
    if (isRegularFile(candidate)) return candidate;
  }
  return std::nullopt;
}

void ToolInstallCancel::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  // child_ is non-zero only between watch and unwatch, while the child is still unreaped, so the
  // kill cannot reach a reused pid.
  if (child_ > 0) ::kill(child_, SIGTERM);
}

bool ToolInstallCancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void ToolInstallCancel::watch(pid_t child) {
  std::lock_guard lock(mutex_);
  child_ = child;
  // A cancel that came in before the spawn finished still stops the child as soon as it is
  // watched.
  if (cancelled_) ::kill(child_, SIGTERM);
}

void ToolInstallCancel::unwatch() {
  std::lock_guard lock(mutex_);
  child_ = 0;
}

ToolInstallOutcome performToolInstall(const std::optional<std::string>& found, ToolInstallCancel* cancel) {
  if (!found) return {"Bundled vok binary not found in the app.", true};
  // pkexec starts in "/": a relative path would name another file.
  std::error_code ec;
  const std::string tool = std::filesystem::absolute(*found, ec).string();
  if (ec) return {"Bundled vok binary not found in the app.", true};
  if (const auto pkexec = findOnPath("pkexec")) {
    const auto status = runProgram({*pkexec, "--disable-internal-agent", "/usr/bin/install", "-D", "-m",
                                    "755", tool, kSystemToolPath},
                                   cancel);
    if (status == 0) return {kSystemToolPath, false};
    // Dismissing the password dialog ends the install. Any other failure, or no pkexec at all,
    // falls through to the per-user install.
    if (status == kDismissed) return {"System-wide install to /usr/local/bin was cancelled.", true};
  }
  if (cancel && cancel->cancelled()) return {kStopped, true};
  return installForUser(tool, cancel);
}

}  // namespace vok::app
