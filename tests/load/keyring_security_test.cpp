// The password saved to the credential store: the daemon uses it, and it shows nowhere else.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

#include "load/load_environment.h"
#include "load/password_check.h"
#include "settings/settings.h"

namespace vok::test {
namespace {

unsigned mode(const std::string& path) {
  struct stat status {};
  // Permission bits including setuid, setgid and sticky. A failed lstat gives 0xFFFFFFFF, which
  // matches no expected mode.
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFFFFFFu;
}

TEST(KeyringSecurity, ThePasswordStaysInTheCredentialStore) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  LoadEnvironment env(PasswordIn::credentialStore);
  EXPECT_EQ(mode(env.config.dir()), 0700u);
  EXPECT_EQ(mode(env.config.path("config.json")), 0600u);

  const auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  std::vector<Output> outputs;
  const std::string vok = VOK_CLI_PATH;
  // An ordinary lookup. The two replies queued next expire the session and then reject the login,
  // so the second run must exit 1.
  EXPECT_EQ(runLogged(outputs, {vok, "--json", "N0CALL", "LD1X"}).exitCode, 0);
  env.fake->enqueue(Reply{200, errorAnswer("Invalid session key")});
  env.fake->enqueue(Reply{200, errorAnswer("Username/password incorrect")});
  EXPECT_EQ(runLogged(outputs, {vok, "--refresh", "LD2X"}).exitCode, 1);
  // The next refresh must succeed, which needs another login with the stored password.
  EXPECT_EQ(runLogged(outputs, {vok, "--refresh", "LD3X"}).exitCode, 0);
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->waitForExit(30s), 0);
  outputs.push_back({"vok-daemon -v", daemon->output()});

  // The password must not appear in any file under the config root or in any captured output,
  // including the daemon's verbose log.
  EXPECT_EQ(passwordSightings(env.config.root(), outputs), std::vector<std::string>{});
  std::size_t logins = 0;
  // Counts logins that sent the stored password. At least two are expected.
  for (const auto& request : env.fake->requests()) logins += request.isLogin() && request.param("password") == kPassword;
  EXPECT_GE(logins, 2u) << "the daemon did not log in with the stored password";

  VOKSettings settings;
  settings.username = kUser;
  EXPECT_TRUE(saveSettings(settings));  // removes the item
}

}  // namespace
}  // namespace vok::test
