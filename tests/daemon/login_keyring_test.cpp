// vok-daemon --login against a real Secret Service: run inside a private session bus with an
// unlocked keyring.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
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

// On a terminal: the prompts show there, the password typed is not echoed, and the terminal
// echoes again afterwards.
TEST_F(LoginKeyring, OnATerminalThePasswordIsNotEchoed) {
  const UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master);
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  const UniqueFd terminal(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(terminal);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int target = 0; target < 3; ++target) {
    posix_spawn_file_actions_adddup2(&actions, terminal.get(), target);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string program = VOK_DAEMON_PATH;
  std::string option = "--login";
  char* argv[] = {program.data(), option.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ASSERT_EQ(spawned, 0);
  struct Reaper {
    pid_t pid;
    int status = 0;
    bool reaped = false;
    ~Reaper() {
      if (!reaped) ::kill(pid, SIGKILL);
      wait();
    }
    void wait() {
      if (!reaped) reaped = ::waitpid(pid, &status, 0) == pid;
    }
  } child{pid};

  // Everything the terminal shows until `text` appears or the deadline passes.
  std::string shown;
  const auto deadline = Clock::now() + test::kProcessWait;
  const auto waitFor = [&](const std::string& text) {
    while (shown.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd readable{master.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[512];
      const ssize_t n = ::read(master.get(), buffer, sizeof buffer);
      if (n <= 0) return false;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  };

  ASSERT_TRUE(waitFor("user name [olduser]: ")) << shown;
  ASSERT_EQ(::write(master.get(), "\n", 1), 1);
  ASSERT_TRUE(waitFor("Password: ")) << shown;
  const std::string password = "Typed-Pw-42";
  ASSERT_EQ(::write(master.get(), (password + "\n").c_str(), password.size() + 1),
            static_cast<ssize_t>(password.size() + 1));
  ASSERT_TRUE(waitFor("Stored the password for olduser")) << shown;

  child.wait();
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << shown;
  EXPECT_THAT(shown, Not(HasSubstr(password)));
  EXPECT_EQ(lookupPassword("olduser"), password);
  termios after{};
  ASSERT_EQ(::tcgetattr(terminal.get(), &after), 0);
  EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo was left off";
}

}  // namespace
}  // namespace vok
