// What another user can reach, what the files let through, and where the password shows.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "load/load_environment.h"
#include "load/password_check.h"

namespace vok::test {
namespace {

namespace fs = std::filesystem;

unsigned mode(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFFFFFFu;
}

std::size_t summaryLines(const std::string& output) {
  std::size_t lines = 0;
  std::size_t start = 0;
  for (std::size_t feed; (feed = output.find('\n', start)) != std::string::npos; start = feed + 1) {
    if (output.compare(start, 12, "vok-daemon: ") != 0) ++lines;
  }
  return lines;
}

// Each file exists and neither group nor others may do anything with it.
void expectOwnerOnly(const LoadEnvironment& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const unsigned bits = mode(env.config.path(name));
    EXPECT_NE(bits, 0xFFFFFFFFu) << name << " is missing";
    EXPECT_EQ(bits & 077, 0u) << name << " has mode " << std::oct << bits;
  }
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

TEST(Security, AConnectionFromAnotherUserIsClosedWithoutAReply) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root";
  if (!fs::exists("/usr/bin/setpriv") || ::getpwnam("nobody") == nullptr) GTEST_SKIP() << "no setpriv or no nobody";
  LoadEnvironment env;
  const auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);

  // A copy of vok that nobody may run, outside the private directory.
  const std::string bin = env.config.root() + "/bin";
  fs::create_directory(bin);
  fs::copy_file(VOK_CLI_PATH, bin + "/vok");
  fs::permissions(bin, fs::perms(0755));
  fs::permissions(env.config.root(), fs::perms(0711));
  const std::vector<std::string> asNobody{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                          bin + "/vok", "--json", "N0CALL"};

  // As the daemon leaves it, the directory keeps others from the socket altogether.
  const ProcessResult shutOut = runProcess(asNobody);
  EXPECT_EQ(shutOut.exitCode, 3) << shutOut.err;
  EXPECT_NE(shutOut.err.find("Permission denied"), std::string::npos) << shutOut.err;

  // Opened up for the test, only the check of the peer's user id stands in the way.
  fs::permissions(env.config.dir(), fs::perms(0711));
  fs::permissions(env.socketPath(), fs::perms(0666));
  const ProcessResult refused = runProcess(asNobody);
  EXPECT_EQ(refused.exitCode, 3) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("closed the connection before answering"), std::string::npos) << refused.err;

  // The same client as the daemon's own user is answered, and is the only one that was.
  const ProcessResult answered = runProcess({bin + "/vok", "--json", "N0CALL"});
  EXPECT_EQ(answered.exitCode, 0) << answered.err;
  EXPECT_NE(answered.out.find(R"("ok":true)"), std::string::npos) << answered.out;
  EXPECT_TRUE(daemon->waitForOutput([](const std::string& out) { return summaryLines(out) >= 1; }, 30s));
  EXPECT_EQ(summaryLines(daemon->output()), 1u) << daemon->output();
}

TEST(Security, FilesAreOwnerOnlyAndThePasswordShowsNowhereElse) {
  // Nothing the daemon makes may rely on the caller's umask.
  const ScopedUmask open(0);
  LoadEnvironment env(PasswordIn::nowhere);
  std::vector<Output> outputs;
  {
    const auto first = env.startDaemon();
    ASSERT_TRUE(first);
    EXPECT_EQ(mode(env.config.dir()), 0700u);
    EXPECT_EQ(mode(env.socketPath()), 0600u);
    expectOwnerOnly(env, {"vok-daemon.json", "vok.lock", "vok.db"});
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitForExit(30s), 0);
    EXPECT_FALSE(fs::exists(env.socketPath()));
    outputs.push_back({"the first vok-daemon -v", first->output()});
  }

  // The user's own legacy file, with the password in it.
  const std::string settings = env.config.path("config.json");
  std::ofstream(settings) << R"({"username":")" << kUser << R"(","password":")" << kPassword
                          << R"(","hotkeyKeyCode":0,"hotkeyModifiers":0})";
  ::chmod(settings.c_str(), 0600);

  const auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  const std::string vok = VOK_CLI_PATH;
  // Answers, and the error paths of each program.
  EXPECT_EQ(runLogged(outputs, {vok, "N0CALL", "--json", "Q0TEST"}).exitCode, 0);
  EXPECT_EQ(runLogged(outputs, {vok, "--refresh", "--timeout", "2", "LD1X"}).exitCode, 0);
  EXPECT_EQ(runLogged(outputs, {vok, "--json"}, "NF1Z\n/\n{\"call\":7}\n\xff\nN0CALL\n").exitCode, 1);
  // The session is refused, and so is the new login.
  env.fake->enqueue(Reply{200, errorAnswer("Invalid session key")});
  env.fake->enqueue(Reply{200, errorAnswer("Username/password incorrect")});
  ProcessResult result = runLogged(outputs, {vok, "--json", "--refresh", "LD2X"});
  EXPECT_NE(result.out.find("auth_failed"), std::string::npos) << result.out;
  // The failed login left no session: the next one is sent on to where nobody listens,
  // its query with it.
  Reply redirect{302};
  redirect.headers.push_back({"Location", "http://127.0.0.1:1/xml/current/?username=" + std::string(kUser) +
                                              ";password=" + kPasswordEncoded});
  env.fake->enqueue(redirect);
  result = runLogged(outputs, {vok, "--json", "--refresh", "LD3X"});
  EXPECT_NE(result.out.find("network_error"), std::string::npos) << result.out;
  // No service at all.
  env.stopService();
  result = runLogged(outputs, {vok, "--json", "--refresh", "--timeout", "1", "LD4X"});
  EXPECT_NE(result.out.find("network_error"), std::string::npos) << result.out;
  env.startService();
  EXPECT_EQ(runLogged(outputs, {vok, "--refresh", "LD5X"}).exitCode, 0);
  // A second daemon on the same directory, and bad command lines.
  EXPECT_EQ(runLogged(outputs, {VOK_DAEMON_PATH, "-v"}).exitCode, 1);
  EXPECT_EQ(runLogged(outputs, {VOK_DAEMON_PATH, "--bogus"}).exitCode, 2);
  EXPECT_EQ(runLogged(outputs, {VOK_DAEMON_PATH, "--help"}).exitCode, 0);
  EXPECT_EQ(runLogged(outputs, {vok, "--timeout"}).exitCode, 2);

  // While it runs: the cache and its logs, the discovery file.
  expectOwnerOnly(env, {"vok-daemon.json", "vok.lock", "vok.db", "vok.db-wal", "vok.db-shm"});
  EXPECT_EQ(passwordSightings(env.config.root(), {}), std::vector<std::string>{"file " + settings});
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->waitForExit(30s), 0);
  outputs.push_back({"vok-daemon -v", daemon->output()});
  EXPECT_EQ(runLogged(outputs, {vok, "N0CALL"}).exitCode, 3);

  EXPECT_EQ(passwordSightings(env.config.root(), outputs), std::vector<std::string>{"file " + settings});
  EXPECT_EQ(mode(env.config.dir()), 0700u);
  EXPECT_EQ(mode(settings), 0600u);
  // The logins did happen, with the password.
  std::size_t logins = 0;
  for (const auto& request : env.fake->requests()) logins += request.isLogin() && request.param("password") == kPassword;
  EXPECT_GE(logins, 1u);
}

}  // namespace
}  // namespace vok::test
