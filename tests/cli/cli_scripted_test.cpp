// The vok program against a stand-in daemon that says exactly what the test wants.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/lookup_session.h"
#include "cli/scripted_daemon.h"
#include "daemon/child_process.h"
#include "posix/unique_fd.h"
#include "support/temp_config.h"

namespace vok {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

test::ProcessResult vok(std::vector<std::string> args, std::string_view input = {}) {
  args.insert(args.begin(), VOK_CLI_PATH);
  return test::runProcess(args, input);
}

// The stand-in listens where the discovery file says, as vok-daemon announces itself.
class CliScriptedTest : public ::testing::Test {
 protected:
  std::unique_ptr<test::ScriptedDaemon> start(std::vector<std::string> replies) {
    std::filesystem::create_directories(config.dir());
    const std::string socket = config.root() + "/scripted.sock";
    std::ofstream(config.path("vok-daemon.json")) << R"({"socket":")" << socket << R"("})";
    return std::make_unique<test::ScriptedDaemon>(socket, std::move(replies));
  }

  test::TempConfig config;
};

TEST_F(CliScriptedTest, ShowsControlsInRepliesAsEscapesButJsonAsReceived) {
  const std::vector<std::string> replies = {
      R"({"ok":true,"call":"N0CALL","cached":true,"fields":{"fname":"Pat\r\nQ0TEST \u2014 Eve",)"
      R"("name":"\u009b2J","country":"\u001b]0;title\u0007"}})",
      R"({"ok":false,"call":"NOPE","error":"network_error","message":"down\n\u001b[31mNOPE"})",
      "\x1b[2Jgarbage\r\xff"};
  const auto daemon = start(replies);
  ASSERT_TRUE(daemon->listening());

  const auto human = vok({"N0CALL", "NOPE", "X"});
  EXPECT_EQ(human.exitCode, 1) << human.err;
  EXPECT_EQ(human.out,
            "N0CALL \u2014 Pat\\r\\nQ0TEST \u2014 Eve \\u009b2J (cached)\n"
            "  Country: \\x1b]0;title\\x07\n"
            "  Record: cached\n"
            "\n"
            "NOPE: network_error: down\\n\\x1b[31mNOPE\n"
            "\n"
            "vok: unreadable reply from the daemon: \\x1b[2Jgarbage\\r\\xff\n");

  const auto json = vok({"--json", "N0CALL", "NOPE", "X"});
  EXPECT_EQ(json.exitCode, 1) << json.err;
  EXPECT_EQ(json.out, replies[0] + "\n" + replies[1] + "\n" + replies[2] + "\n");
}

TEST_F(CliScriptedTest, GivesUpOnADaemonThatNeverAnswers) {
  const auto daemon = start({});
  ASSERT_TRUE(daemon->listening());

  const auto began = std::chrono::steady_clock::now();
  const auto result = vok({"--timeout", "0.1"}, "N0CALL\nQ0TEST\n");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;

  EXPECT_EQ(result.exitCode, cli::kExitNoDaemon);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vok: the VOK daemon did not answer N0CALL within 10.3 s; giving up\n");
  EXPECT_GE(took.count(), 10.3);
  EXPECT_EQ(daemon->requests(), std::vector<std::string>{R"({"call":"N0CALL","prefix":true,"timeout":0.1})"});
}

// A server at path run by another user: this process binds the socket, a child that gave up
// root for nobody listens on it, which is whose credentials a client sees.
class ForeignServer {
 public:
  static constexpr uid_t kNobody = 65534;

  explicit ForeignServer(const std::string& path) {
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!listener || path.size() >= sizeof address.sun_path) return;
    path.copy(address.sun_path, path.size());
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return;
    }
    int ready[2], hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    const UniqueFd readyRead(ready[0]), readyWrite(ready[1]);
    if (::pipe2(hold, O_CLOEXEC) != 0) return;
    const UniqueFd holdRead(hold[0]);
    hold_.reset(hold[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only system calls from here: the test process has threads.
      ::close(hold[1]);  // the parent's end: closing it is the signal to go
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::listen(listener.get(), 4) != 0) {
        ::_exit(1);
      }
      char byte = 1;
      if (::write(readyWrite.get(), &byte, 1) != 1) ::_exit(1);
      while (::read(holdRead.get(), &byte, 1) != 0) {
      }
      ::_exit(0);
    }
    if (pid_ < 0) return;
    pollfd readable{readyRead.get(), POLLIN, 0};
    char byte = 0;
    listening_ = ::poll(&readable, 1, 10'000) == 1 && ::read(readyRead.get(), &byte, 1) == 1;
  }
  ~ForeignServer() {
    hold_.reset();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  ForeignServer(const ForeignServer&) = delete;
  ForeignServer& operator=(const ForeignServer&) = delete;

  bool listening() const { return listening_; }

 private:
  pid_t pid_ = -1;
  UniqueFd hold_;
  bool listening_ = false;
};

// Another user who can write the configuration directory can put a server of their own
// where vok looks; its answers would be forged.
TEST_F(CliScriptedTest, RefusesAServerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as nobody";
  std::filesystem::create_directories(config.dir());
  const std::string socket = config.path("vok.sock");
  ForeignServer foreign(socket);
  ASSERT_TRUE(foreign.listening());

  const auto result = vok({"N0CALL"});
  EXPECT_EQ(result.exitCode, cli::kExitNoDaemon);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vok: refusing the server at " + socket +
                            ": it runs as uid 65534, not as you (uid 0); another user may have "
                            "put it there\n");

  // Where the discovery file names the foreign one, vok's own daemon at the usual place serves.
  const std::string own = config.root() + "/own.sock";
  std::filesystem::rename(socket, own);
  std::ofstream(config.path("vok-daemon.json")) << R"({"socket":")" << own << R"("})";
  test::ScriptedDaemon daemon(socket, {R"({"ok":false,"call":"N0CALL","error":"not_found",)"
                                       R"("message":"No VOK record for N0CALL"})"});
  ASSERT_TRUE(daemon.listening());
  const auto fallback = vok({"N0CALL"});
  EXPECT_EQ(fallback.exitCode, 1) << fallback.err;
  EXPECT_EQ(fallback.out, "N0CALL: not_found: No VOK record for N0CALL\n");
}

// The daemon's replies, in the order of the requests, whatever they hold.
TEST_F(CliScriptedTest, EnrichCountsAnUnreadableReplyAsAFailureAndGoesOn) {
  const auto daemon = start(
      {"\x1b[2Jgarbage",
       R"({"ok":true,"call":"N0CALL","cached":true,"fields":{"fname":"Pat","grid":"EM29"}})"});
  ASSERT_TRUE(daemon->listening());
  const auto result =
      vok({"enrich", "--no-prefix"}, "<CALL:4>NOPE<EOR>\n<CALL:6>N0CALL<EOR>\n<CALL:4>nope<EOR>\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out,
            "<CALL:4>NOPE<EOR>\n<CALL:6>N0CALL<NAME:3>Pat<GRIDSQUARE:4>EM29<EOR>\n<CALL:4>nope<EOR>\n");
  EXPECT_THAT(result.err, HasSubstr("NOPE: unreadable reply from the daemon: \\x1b[2Jgarbage\n"));
  EXPECT_EQ(daemon->requests(), (std::vector<std::string>{"NOPE", "N0CALL"}));
}

// What the data service holds for a call is the call's operator's to write: it goes into
// the log as text, never as tags.
TEST_F(CliScriptedTest, EnrichWritesARecordsTagsAndControlsAsSpaces) {
  const auto daemon = start(
      {R"({"ok":true,"call":"N0CALL","fields":{"fname":"P\u00e4t<CALL:5>FAKE1<EOR>\r\n",)"
       R"("addr2":"\r\n\u0085","country":"Nowhere\u001b[2J"}})"});
  ASSERT_TRUE(daemon->listening());
  const auto result = vok({"enrich", "--no-prefix"}, "<NAME:4>P\u00e4t <CALL:6>N0CALL<EOR>\n");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "<NAME:4>P\u00e4t <CALL:6>N0CALL<COUNTRY:11>Nowhere [2J<EOR>\n");
  const auto overwritten =
      vok({"enrich", "--overwrite", "--no-prefix"}, "<CALL:6>N0CALL<NAME:0><EOR>\n");
  EXPECT_EQ(overwritten.exitCode, 0) << overwritten.err;
  EXPECT_EQ(overwritten.out,
            "<CALL:6>N0CALL<NAME:22>P\u00e4t CALL:5 FAKE1 EOR <COUNTRY:11>Nowhere [2J<EOR>\n");
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class EnrichSignalTest : public CliScriptedTest, public ::testing::WithParamInterface<int> {};

// Stopped while its answers are held back, a rewrite in place leaves the log alone, whole,
// and the process ends of the signal as it would have without the cleanup.
TEST_P(EnrichSignalTest, RemovesTheTemporaryFile) {
  const auto daemon = start({});
  ASSERT_TRUE(daemon->listening());
  const std::string dir = config.root() + "/logs";
  std::filesystem::create_directories(dir);
  const std::string log = "<CALL:6>N0CALL<EOR>\n";
  std::ofstream(dir + "/log.adi") << log;

  test::BackgroundProcess run({VOK_CLI_PATH, "enrich", "--in-place", dir + "/log.adi"});
  ASSERT_TRUE(daemon->waitForRequests(1, test::kProcessWait));
  ASSERT_EQ(entries(dir).size(), 2u);
  run.signal(GetParam());
  EXPECT_EQ(run.waitForExit(), std::nullopt);
  EXPECT_EQ(run.killedBy(), GetParam());
  EXPECT_EQ(entries(dir), std::vector<std::string>{"log.adi"});
  EXPECT_EQ(readFile(dir + "/log.adi"), log);
}

INSTANTIATE_TEST_SUITE_P(Signals, EnrichSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

}  // namespace
}  // namespace vok
