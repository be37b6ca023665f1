// vok-daemon --login without any Secret Service, and the warning about a password that
// config.json shows to other users.

#include <signal.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "daemon/daemon_fixture.h"

namespace vok {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Reads the whole file into a string; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The search restarts one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(Login, WithoutASecretServiceNothingIsWritten) {
  test::DaemonEnvironment env;  // no session bus
  const std::string settings = env.config.path("config.json");
  const std::string before = readFile(settings);

  // Standard input gives the username line and then the password line.
  const auto result = test::runProcess({VOK_DAEMON_PATH, "--login"}, "someone\nN3w-secret\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("no Secret Service answered"));
  EXPECT_THAT(result.err, HasSubstr("Nothing was saved"));
  // The new password must not be echoed on either stream.
  EXPECT_THAT(result.out + result.err, Not(HasSubstr("N3w-secret")));
  EXPECT_EQ(readFile(settings), before);
  // The config folder must hold exactly one entry, config.json itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.config.dir()), {}), 1)
      << "something beside config.json was written";
}

TEST(Login, TheDaemonWarnsOnceAboutAPasswordOthersCanRead) {
  // The warning is expected only when a password is stored and the group or others can read the
  // file: 0640 and 0604 warn, 0600 does not.
  const struct {
    unsigned mode;
    bool password;
    bool warns;
  } cases[] = {
      {0644, true, true},
      {0640, true, true},
      {0604, true, true},
      {0600, true, false},
      {0644, false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    test::DaemonEnvironment env;
    const std::string settings = env.config.path("config.json");
    std::ofstream(settings) << R"({"username":"demo",)"
                            << (cases[i].password ? R"("password":"demo",)" : "")
                            << R"("hotkeyKeyCode":0,"hotkeyModifiers":0})";
    // The mode is set after writing, because the mode the file gets on creation depends on the
    // umask.
    ASSERT_EQ(::chmod(settings.c_str(), cases[i].mode), 0);

    auto daemon = env.startDaemon();
    ASSERT_TRUE(daemon) << "case " << i;
    // The warning comes before the line the start waited for.
    const std::string& err = daemon->stderrText();
    // Counts the login hint to catch a warning printed twice as well as one that is missing.
    EXPECT_EQ(occurrences(err, "`vok-daemon --login`"), cases[i].warns ? 1u : 0u)
        << "case " << i << ":\n" << err;
    if (cases[i].warns) {
      EXPECT_THAT(err, HasSubstr("chmod 600 " + settings)) << "case " << i;
    }
    // SIGTERM must end the daemon with exit code 0 in every case.
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->waitForExit(), 0) << "case " << i;
  }
}

}  // namespace
}  // namespace vok
