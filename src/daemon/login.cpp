#include "daemon/login.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "posix/unique_fd.h"
#include "settings/credential_store.h"
#include "settings/settings.h"

namespace vok::daemon {

namespace {

void say(std::string_view text) { std::fprintf(stderr, "vok-daemon: %.*s\n", static_cast<int>(text.size()), text.data()); }

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One line without its line feed (and a carriage return before it); nothing at the end of
// input before any byte. Byte by byte, so nothing past the line is taken from a pipe.
std::optional<std::string> readLine(int fd) {
  std::string line;
  for (;;) {
    char byte;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (byte == '\n') break;
    line.push_back(byte);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

constexpr std::string_view kPasswordPrompt = "Password: ";

// The terminal's settings before echo was turned off, for a signal that ends or suspends the
// process while the password is typed, and where the prompt goes again after a suspend.
int gEchoFd = -1;
int gPromptFd = -1;
termios gEchoSaved;

termios withoutEcho(const termios& settings) {
  termios quiet = settings;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  return quiet;
}

void restoreEchoAndDie(int signal) {
  ::tcsetattr(gEchoFd, TCSAFLUSH, &gEchoSaved);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Ctrl+Z: the shell gets its terminal back echoing, and the half-typed password is flushed
// rather than left for the shell to read. Once continued, echo goes off again and the
// prompt shows anew. In an orphaned process group the stop is dropped and this only blinks.
void suspendWithEcho(int) {
  const int savedErrno = errno;
  ::tcsetattr(gEchoFd, TCSAFLUSH, &gEchoSaved);
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t suspend;
  ::sigemptyset(&suspend);
  ::sigaddset(&suspend, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  ::raise(SIGTSTP);
  ::signal(SIGTSTP, suspendWithEcho);
  const termios quiet = withoutEcho(gEchoSaved);
  ::tcsetattr(gEchoFd, TCSAFLUSH, &quiet);
  [[maybe_unused]] const ssize_t shown =
      ::write(gPromptFd, kPasswordPrompt.data(), kPasswordPrompt.size());
  errno = savedErrno;
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Echo off while it lives, the line feed still shown; the terminal is left as found on
// every way out, and while suspended.
class EchoOff {
 public:
  EchoOff(int fd, int promptFd) {
    if (::tcgetattr(fd, &gEchoSaved) != 0) return;
    gEchoFd = fd;
    gPromptFd = promptFd;
    for (const int signal : kEndingSignals) ::signal(signal, restoreEchoAndDie);
    ::signal(SIGTSTP, suspendWithEcho);
    const termios quiet = withoutEcho(gEchoSaved);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    if (gEchoFd < 0) return;
    ::tcsetattr(gEchoFd, TCSAFLUSH, &gEchoSaved);
    for (const int signal : kEndingSignals) ::signal(signal, SIG_DFL);
    ::signal(SIGTSTP, SIG_DFL);
    gEchoFd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
};

struct Answers {
  std::optional<std::string> username;
  std::optional<std::string> password;
};

Answers askOnTerminal(const std::string& account, const std::string& storedName) {
  // The terminal itself, so that the prompts show even with standard error redirected.
  const UniqueFd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  const int in = tty ? tty.get() : STDIN_FILENO;
  const int out = tty ? tty.get() : STDERR_FILENO;
  Answers answers;
  writeAll(out, storedName.empty() ? account + " user name: " : account + " user name [" + storedName + "]: ");
  answers.username = readLine(in);
  if (!answers.username) return answers;
  // Echo goes off before the prompt shows, so nothing typed after it is ever echoed.
  const EchoOff quiet(in, out);
  writeAll(out, kPasswordPrompt);
  answers.password = readLine(in);
  return answers;
}

Answers readTwoLines() {
  Answers answers;
  answers.username = readLine(STDIN_FILENO);
  if (answers.username) answers.password = readLine(STDIN_FILENO);
  return answers;
}

}  // namespace

int runLogin(const std::string& source) {
  const bool hamqth = source == "hamqth";
  // From here on the process holds the password (the stored one, then the one typed): no
  // core dump may carry it, and no other process of the user may read its memory.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Before the password is typed, not after: without a store there is nowhere to keep it.
  if (!credentialStoreReachable()) {
    say("no Secret Service answered on the session bus, so the password cannot be stored; "
        "start the desktop's keyring (and unlock it) and try again. Nothing was saved.");
    return 1;
  }
  VOKSettings settings = loadSettings();
  std::string& username = hamqth ? settings.hamqthUsername : settings.username;
  std::string& password = hamqth ? settings.hamqthPassword : settings.password;
  Answers answers = ::isatty(STDIN_FILENO)
                        ? askOnTerminal(hamqth ? "HamQTH" : "VOK data service", username)
                        : readTwoLines();
  if (!answers.username || !answers.password) {
    say("input ended before the user name and password; nothing was saved.");
    return 1;
  }
  if (!answers.username->empty()) username = std::move(*answers.username);
  if (username.empty()) {
    say("no user name given; nothing was saved.");
    return 1;
  }
  if (answers.password->empty()) {
    say("no password given; nothing was saved.");
    return 1;
  }
  password = std::move(*answers.password);
  const bool added = hamqth && std::find(settings.fallbackSources.begin(), settings.fallbackSources.end(),
                                         "hamqth") == settings.fallbackSources.end();
  if (added) settings.fallbackSources.push_back("hamqth");
  // The file is written without the password, so one kept there before is gone with it.
  if (!saveSettings(settings)) {
    say("could not save the settings for " + username + ".");
    return 1;
  }
  std::printf("Stored the %spassword for %s in the Secret Service.%s A running vok-daemon uses it "
              "after a restart.\n", hamqth ? "HamQTH " : "", username.c_str(),
              added ? " HamQTH is now asked after the data service." : "");
  return 0;
}

}  // namespace vok::daemon
