// Starting the socket server: paths, files left behind, a server already running.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "posix/unique_fd.h"
#include "socket/lookup_fixture.h"
#include "socket/socket_server.h"
#include "socket/test_client.h"
#include "support/log_capture.h"

namespace vok {
namespace {

using ::testing::HasSubstr;
using test::TestClient;

// Each test gets its own env and mainThread. makeServer builds a SocketServer at the given path
// over env's service and the value of mainThread.post().
class SocketStartTest : public ::testing::Test {
 protected:
  std::unique_ptr<SocketServer> makeServer(const std::string& path) {
    return std::make_unique<SocketServer>(path, *env.service, mainThread.post());
  }

  // A path of exactly `bytes` bytes in the temporary directory.
  std::string pathOfLength(std::size_t bytes) {
    // Example: a 20-byte prefix with bytes = 103 gives 78 's' plus ".sock", for 20 + 78 + 5 = 103.
    // The size arithmetic is unsigned, so bytes must be at least prefix.size() + 5.
    const std::string prefix = env.config.root() + "/";
    return prefix + std::string(bytes - prefix.size() - 5, 's') + ".sock";
  }

  static bool answers(const std::string& path) {
    TestClient client(path);
    // True only when the reply is JSON whose "ok" is true; a reply without "ok" counts as false.
    return nlohmann::json::parse(client.ask("N0CALL"), nullptr, false).value("ok", false);
  }

  static std::size_t openDescriptors() {
    // Counts the entries in /proc/self/fd. The directory stream this count opens is present on
    // every call, so it cancels out when two counts are compared.
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
  }

  test::LookupFixture env;
  test::MainThread mainThread;
};

TEST_F(SocketStartTest, APathOf103BytesBindsOneOf104IsRefused) {
  const std::string fits = pathOfLength(103);
  auto server = makeServer(fits);
  ASSERT_TRUE(server->start());
  EXPECT_TRUE(answers(fits));
  server->stop();

  const std::string tooLong = pathOfLength(104);
  auto refused = makeServer(tooLong);
  // Taken before start(), so any descriptor a refused start leaves open raises the later count.
  const std::size_t before = openDescriptors();
  test::LogCapture log;
  EXPECT_FALSE(refused->start());
  EXPECT_EQ(log.text(), "socket path too long\n");
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_FALSE(std::filesystem::exists(tooLong));
}

TEST_F(SocketStartTest, TheSocketFileIsOwnerOnly) {
  // With umask 0, the file's mode is whatever the server sets itself. The umask is restored before
  // any ASSERT can return early and leave it at 0.
  const mode_t saved = ::umask(0);
  auto server = makeServer(env.config.path("vok.sock"));
  const bool started = server->start();
  ::umask(saved);
  ASSERT_TRUE(started);
  struct stat status;
  ASSERT_EQ(::lstat(server->path().c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(SocketStartTest, AFileNobodyListensOnIsReplaced) {
  const std::string path = env.config.path("vok.sock");
  {
    // What a crashed run leaves: a socket file without a listener.
    UniqueFd dead(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // The socket is bound but never listens. UniqueFd closes it when the block ends, which leaves
    // the file behind with nothing accepting on it.
    ASSERT_EQ(::bind(dead.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  auto server = makeServer(path);
  ASSERT_TRUE(server->start());
  EXPECT_TRUE(answers(path));
  server->stop();

  // After a clean stop, a regular file now sits at the path and the next start must replace it
  // too.
  std::ofstream(path) << "not a socket";
  auto again = makeServer(path);
  ASSERT_TRUE(again->start());
  EXPECT_TRUE(answers(path));
}

TEST_F(SocketStartTest, ARunningServerKeepsItsSocket) {
  const std::string path = env.config.path("vok.sock");
  auto running = makeServer(path);
  ASSERT_TRUE(running->start());

  auto second = makeServer(path);
  test::LogCapture log;
  EXPECT_FALSE(second->start());
  EXPECT_EQ(log.text(), "VOK is already running at " + path + "\n");
  // Destroying the refused server must leave the running server's file and listener untouched.
  second.reset();  // stopping the one that failed must not remove the other's file

  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(answers(path));
}

TEST_F(SocketStartTest, AFileThatReplacedTheBoundOneOutlivesTheStop) {
  const std::string path = env.config.path("vok.sock");
  auto server = makeServer(path);
  ASSERT_TRUE(server->start());

  // Another server took the path over while this one ran.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  auto successor = makeServer(path);
  ASSERT_TRUE(successor->start());
  struct stat before;
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);

  server->stop();
  struct stat after;
  ASSERT_EQ(::lstat(path.c_str(), &after), 0) << "the successor's socket file was removed";
  // The same inode shows that stop() left alone a file it had not bound itself.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(answers(path));

  successor->stop();
  // The successor removes its own file on stop.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SocketStartTest, FailuresNameTheStepAndTheSystemError) {
  const std::string path = env.config.root() + "/missing/vok.sock";
  auto server = makeServer(path);
  test::LogCapture log;
  EXPECT_FALSE(server->start());
  // The missing directory makes bind fail with ENOENT. The log line names the step, the path and
  // the system error text.
  EXPECT_EQ(log.text(), "bind(" + path + "): No such file or directory\n");
  // stop() must be callable after a failed start.
  server->stop();
}

}  // namespace
}  // namespace vok
