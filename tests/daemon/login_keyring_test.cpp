// vok-daemon --login against a real Secret Service: run inside a private session bus with an
// unlocked keyring.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "daemon/child_process.h"
#include "posix/unique_fd.h"
#include "settings/credential_store.h"
#include "support/temp_config.h"

extern char** environ;

namespace vok {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

unsigned mode(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFFFFFFu;
}

class LoginKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
    std::filesystem::create_directories(config.dir());
    // The user's own legacy file, with the password as a member.
    std::ofstream(settings()) << R"({"username":"olduser","password":"legacy-Pw","hotkeyKeyCode":7,)"
                              << R"("hotkeyModifiers":3,"qthLat":51.5,"qthLon":-0.12})";
    ::chmod(settings().c_str(), 0600);
  }
  void TearDown() override {
    for (const char* user : {"olduser", "newuser"}) storePassword(user, "");
    storeSourcePassword("hamqth", "olduser", "");
  }

  std::string settings() const { return config.path("config.json"); }

  test::TempConfig config;
};

TEST_F(LoginKeyring, StoresThePasswordInTheSecretServiceAndKeepsItOutOfTheFile) {
  const struct {
    std::string input;
    std::string user;
    std::string password;
  } cases[] = {
      {"\nFirst pw;&=%41\n", "olduser", "First pw;&=%41"},  // an empty name keeps the stored one
      {"newuser\r\nSecond-pw\r\n", "newuser", "Second-pw"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto result = test::runProcess({VOK_DAEMON_PATH, "--login"}, cases[i].input);
    EXPECT_EQ(result.exitCode, 0) << "case " << i << ": " << result.err;
    EXPECT_THAT(result.out + result.err, Not(HasSubstr(cases[i].password))) << "case " << i;
    EXPECT_EQ(lookupPassword(cases[i].user), cases[i].password) << "case " << i;

    const std::string text = readFile(settings());
    EXPECT_THAT(text, Not(HasSubstr("password"))) << "case " << i << ": " << text;
    const Json saved = Json::parse(text, nullptr, false);
    EXPECT_EQ(saved.value("username", ""), cases[i].user) << text;
    EXPECT_EQ(saved.value("hotkeyKeyCode", 0), 7) << text;
    EXPECT_EQ(saved.value("hotkeyModifiers", 0), 3) << text;
    EXPECT_EQ(saved.value("qthLat", 0.0), 51.5) << text;
    EXPECT_EQ(mode(settings()), 0600u);
  }
}

// HamQTH's account sits beside the data service's: the same user name addresses its own
// item, the data service's password stays, and HamQTH joins the free sources once.
TEST_F(LoginKeyring, HamqthsPasswordIsStoredUnderItsOwnAttributes) {
  ASSERT_TRUE(storePassword("olduser", "data-pw"));
  for (int round = 0; round < 2; ++round) {
    const auto result = test::runProcess({VOK_DAEMON_PATH, "--login", "--source", "hamqth"}, "olduser\nham-pw\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  EXPECT_EQ(lookupSourcePassword("hamqth", "olduser"), "ham-pw");
  EXPECT_EQ(lookupPassword("olduser"), "data-pw");
  const Json saved = Json::parse(readFile(settings()), nullptr, false);
  EXPECT_EQ(saved.value("hamqthUsername", ""), "olduser");
  EXPECT_EQ(saved.value("username", ""), "olduser");
  EXPECT_EQ(saved["fallbackSources"], Json::array({"hamqth"}));
  EXPECT_THAT(readFile(settings()), Not(HasSubstr("pw")));
}

TEST_F(LoginKeyring, EmptyAnswersSaveNothing) {
  const std::string before = readFile(settings());
  for (const std::string input : {"olduser\n\n", "olduser\n", ""}) {
    const auto result = test::runProcess({VOK_DAEMON_PATH, "--login"}, input);
    EXPECT_EQ(result.exitCode, 1) << input;
    EXPECT_THAT(result.err, HasSubstr("nothing was saved")) << input;
  }
  EXPECT_EQ(readFile(settings()), before);
  EXPECT_EQ(lookupPassword("olduser"), std::nullopt);
}

// vok-daemon --login run on a terminal of its own as a shell runs a job: a session leader
// that stands in for the shell holds the terminal, the daemon is the foreground process group
// below it, so that Ctrl+Z stops it (a stop in an orphaned group would be dropped). The leader
// passes on the daemon's pid, then every status waitpid reports for it: stopped, or its end.
class TerminalLogin {
 public:
  explicit TerminalLogin(const std::string& workDir) : deadline_(Clock::now() + test::kProcessWait) {
    master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) return;
    const std::string name = ::ptsname(master_.get());
    terminal_.reset(::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    int fds[2];
    if (!terminal_ || ::pipe2(fds, O_CLOEXEC) != 0) return;
    reports_.reset(fds[0]);
    const UniqueFd reportWrite(fds[1]);
    std::string program = VOK_DAEMON_PATH;
    std::string option = "--login";
    char* argv[] = {program.data(), option.data(), nullptr};

    leader_ = ::fork();
    if (leader_ == 0) {
      // Only system calls from here: the test process has threads.
      ::setsid();
      const int tty = ::open(name.c_str(), O_RDWR);  // becomes the session's terminal
      if (tty < 0) ::_exit(127);
      const pid_t job = ::fork();
      if (job == 0) {
        ::setpgid(0, 0);
        sigset_t ttou, old;
        ::sigemptyset(&ttou);
        ::sigaddset(&ttou, SIGTTOU);
        ::sigprocmask(SIG_BLOCK, &ttou, &old);  // taking the foreground from the background
        ::tcsetpgrp(tty, ::getpid());
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        for (int target = 0; target < 3; ++target) ::dup2(tty, target);
        if (::chdir(workDir.c_str()) == 0) ::execve(argv[0], argv, environ);
        ::_exit(127);
      }
      if (::write(reportWrite.get(), &job, sizeof job) != sizeof job) ::_exit(1);
      for (;;) {
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED) < 0) {
          if (errno == EINTR) continue;
          ::_exit(1);
        }
        if (::write(reportWrite.get(), &status, sizeof status) != sizeof status) ::_exit(1);
        if (!WIFSTOPPED(status)) ::_exit(0);
      }
    }
    if (leader_ > 0 && !readReport(&pid_, sizeof pid_)) pid_ = -1;
  }

  ~TerminalLogin() {
    if (pid_ > 0 && !ended_) ::kill(pid_, SIGKILL);
    if (leader_ > 0) ::waitpid(leader_, nullptr, 0);
  }
  TerminalLogin(const TerminalLogin&) = delete;
  TerminalLogin& operator=(const TerminalLogin&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& shown() const { return shown_; }

  // Reads what the terminal shows until it holds `text` `times` times; false at the deadline.
  bool waitFor(const std::string& text, int times = 1) {
    while (occurrences(text) < times) {
      pollfd readable{master_.get(), POLLIN, 0};
      if (::poll(&readable, 1, millisecondsLeft()) <= 0) return false;
      char buffer[512];
      const ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
      if (n <= 0) return false;
      shown_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Keys typed on the terminal: text, Ctrl+Z ("\x1a"), Ctrl+\ ("\x1c").
  bool type(std::string_view keys) {
    return ::write(master_.get(), keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }

  bool echoes() const {
    termios modes{};
    return ::tcgetattr(terminal_.get(), &modes) == 0 && (modes.c_lflag & ECHO) != 0;
  }

  // The daemon's next status from waitpid: stopped, or how it ended.
  std::optional<int> nextStatus() {
    int status = 0;
    if (!readReport(&status, sizeof status)) return std::nullopt;
    ended_ = !WIFSTOPPED(status);
    return status;
  }

 private:
  int millisecondsLeft() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }
  int occurrences(const std::string& text) const {
    int count = 0;
    for (auto at = shown_.find(text); at != std::string::npos; at = shown_.find(text, at + 1)) ++count;
    return count;
  }
  bool readReport(void* data, std::size_t size) {
    pollfd readable{reports_.get(), POLLIN, 0};
    return ::poll(&readable, 1, millisecondsLeft()) == 1 &&
           ::read(reports_.get(), data, size) == static_cast<ssize_t>(size);
  }

  Clock::time_point deadline_;
  UniqueFd master_;
  UniqueFd terminal_;
  UniqueFd reports_;
  pid_t leader_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string shown_;
};

// On a terminal: the prompts show there, the password typed is not echoed, and the terminal
// echoes again afterwards.
TEST_F(LoginKeyring, OnATerminalThePasswordIsNotEchoed) {
  TerminalLogin login(config.root());
  ASSERT_GT(login.pid(), 0);
  ASSERT_TRUE(login.waitFor("user name [olduser]: ")) << login.shown();
  ASSERT_TRUE(login.type("\n"));
  ASSERT_TRUE(login.waitFor("Password: ")) << login.shown();
  const std::string password = "Typed-Pw-42";
  ASSERT_TRUE(login.type(password + "\n"));
  ASSERT_TRUE(login.waitFor("Stored the password for olduser")) << login.shown();

  const auto status = login.nextStatus();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << login.shown();
  EXPECT_THAT(login.shown(), Not(HasSubstr(password)));
  EXPECT_EQ(lookupPassword("olduser"), password);
  EXPECT_TRUE(login.echoes()) << "echo was left off";
}

// Ctrl+Z at the password prompt gives the shell an echoing terminal; on continuing, echo is
// off again before the prompt shows anew.
TEST_F(LoginKeyring, ASuspendedPromptLeavesTheTerminalEchoing) {
  TerminalLogin login(config.root());
  ASSERT_GT(login.pid(), 0);
  ASSERT_TRUE(login.waitFor("user name [olduser]: ")) << login.shown();
  ASSERT_TRUE(login.type("\n"));
  ASSERT_TRUE(login.waitFor("Password: ")) << login.shown();
  ASSERT_FALSE(login.echoes());

  ASSERT_TRUE(login.type("\x1a"));
  const auto stopped = login.nextStatus();
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(WIFSTOPPED(*stopped)) << *stopped;
  EXPECT_TRUE(login.echoes()) << "echo stayed off while suspended";

  ASSERT_EQ(::kill(login.pid(), SIGCONT), 0);
  ASSERT_TRUE(login.waitFor("Password: ", 2)) << login.shown();
  EXPECT_FALSE(login.echoes());
  const std::string password = "After-Fg-7";
  ASSERT_TRUE(login.type(password + "\n"));
  ASSERT_TRUE(login.waitFor("Stored the password for olduser")) << login.shown();
  const auto ended = login.nextStatus();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << login.shown();
  EXPECT_THAT(login.shown(), Not(HasSubstr(password)));
  EXPECT_EQ(lookupPassword("olduser"), password);
  EXPECT_TRUE(login.echoes());
}

// A core dump would hold the password: Ctrl+\ at the prompt, with core dumps allowed, leaves
// none, and the terminal echoing.
TEST_F(LoginKeyring, ThePromptLeavesNoCoreDump) {
  TerminalLogin login(config.root());
  ASSERT_GT(login.pid(), 0);
  ASSERT_TRUE(login.waitFor("user name [olduser]: ")) << login.shown();
  ASSERT_TRUE(login.type("\n"));
  ASSERT_TRUE(login.waitFor("Password: ")) << login.shown();
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  if (::prlimit(login.pid(), RLIMIT_CORE, &unlimited, nullptr) != 0) {
    GTEST_SKIP() << "cannot allow core dumps here";
  }
  ASSERT_TRUE(login.type("\x1c"));

  const auto status = login.nextStatus();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
  EXPECT_EQ(WTERMSIG(*status), SIGQUIT);
  EXPECT_FALSE(WCOREDUMP(*status)) << "a core dump was written";
  for (const auto& entry : std::filesystem::directory_iterator(config.root())) {
    EXPECT_EQ(entry.path().filename().string().rfind("core", 0), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(login.echoes());
}

}  // namespace
}  // namespace vok
