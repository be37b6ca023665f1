// The vok program against a stand-in daemon that says exactly what the test wants.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/lookup_session.h"
#include "cli/scripted_daemon.h"
#include "daemon/child_process.h"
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

}  // namespace
}  // namespace vok
