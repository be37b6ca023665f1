// vok --turn against a real vok-daemon and a rotctld: hamlib's dummy rotator where it can
// show the move, a stand-in where a refusal or a skipped move must be seen exactly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/child_process.h"
#include "daemon/daemon_fixture.h"
#include "rotator/rotctld_process.h"
#include "socket/test_client.h"
#include "support/stand_in_rotctld.h"
#include "cli/n0call_block.h"

namespace vok {
namespace {

using test::n0call;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

test::ProcessResult vok(std::vector<std::string> args) {
  args.insert(args.begin(), VOK_CLI_PATH);
  return test::runProcess(args);
}

class CliTurnTest : public ::testing::Test {
 protected:
  // The fixture's settings, with a rotator.
  void startDaemon(const std::string& rotator, double threshold = 2) {
    std::ofstream(env.config.path("config.json"))
        << nlohmann::json{{"username", "demo"}, {"password", "demo"}, {"hotkeyKeyCode", 0},
                          {"hotkeyModifiers", 0}, {"qthLat", 51.5}, {"qthLon", -0.12},
                          {"rotator", rotator}, {"rotatorThreshold", threshold}}
               .dump();
    daemon = env.startDaemon();
    ASSERT_TRUE(daemon);
  }

  test::DaemonEnvironment env;
  std::unique_ptr<test::BackgroundProcess> daemon;
};

TEST_F(CliTurnTest, TurnsHamlibsDummyRotatorOnBothPaths) {
  if (!test::RotctldProcess::installed()) GTEST_SKIP() << "rotctld is not installed";
  test::RotctldProcess rotctld;
  ASSERT_FALSE(rotctld.address().empty());
  ASSERT_NO_FATAL_FAILURE(startDaemon(rotctld.address()));

  // The dummy counts -180..450 and starts at 0: 299.6 is nearest as -60.4.
  const auto shortPath = vok({"--turn", "N0CALL"});
  EXPECT_EQ(shortPath.exitCode, 0) << shortPath.err;
  EXPECT_EQ(shortPath.out, n0call("live") + "  Antenna: turned to -60.4\u00B0 (short path)\n");
  EXPECT_TRUE(rotctld.waitForAzimuth([](double az) { return az < -1; }));

  const auto longPath = vok({"--turn-long", "N0CALL"});
  EXPECT_EQ(longPath.exitCode, 0) << longPath.err;
  EXPECT_EQ(longPath.out, n0call("cached") + "  Antenna: turned to 119.6\u00B0 (long path)\n");
  EXPECT_TRUE(rotctld.waitForAzimuth([](double az) { return az > 1; }));
}

TEST_F(CliTurnTest, SocketRepliesCarryTheTurnAndExitCodesFollowIt) {
  test::StandInRotator rotator{-180, 180, -60, 5};
  // Refuses the long path, to show a rotator's "no".
  test::StandInRotctld rotctld([&](const std::string& command) {
    return command.starts_with("P 119.60") ? test::StandInRotctld::Answer{"RPRT -1\n"}
                                           : rotator.answer(command);
  });
  ASSERT_NO_FATAL_FAILURE(startDaemon(rotctld.address()));

  // -60.4 is within the threshold of -60: done, nothing sent.
  test::TestClient client(env.socketPath());
  client.ask("N0CALL");  // cached from here on, so replies repeat exactly
  const std::string plain = client.ask("N0CALL");
  const auto turned = nlohmann::json::parse(client.ask(R"({"call":"N0CALL","turn":"short"})"));
  EXPECT_EQ(turned["turn"], (nlohmann::json{{"path", "short"}, {"azimuth", -60.4}}));
  nlohmann::json withoutTurn = turned;
  withoutTurn.erase("turn");
  EXPECT_EQ(withoutTurn, nlohmann::json::parse(plain));
  EXPECT_EQ(client.ask(R"({"call":"N0CALL"})"), plain);  // no "turn": today's reply, byte for byte
  EXPECT_EQ(nlohmann::json::parse(client.ask(R"({"call":"N0CALL","turn":"up"})"))["turn"]["error"],
            "the path to turn is \"short\" or \"long\"");

  const auto refused = vok({"--turn-long", "N0CALL"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, n0call("cached"));
  EXPECT_EQ(refused.err, "vok: the antenna did not turn: the rotator refused azimuth 119.6\u00B0 (RPRT -1)\n");

  const auto noBearing = vok({"--turn", "Q0TEST"});
  EXPECT_EQ(noBearing.exitCode, 1);
  EXPECT_THAT(noBearing.err, StartsWith("vok: the antenna did not turn: no bearing"));
  const auto notFound = vok({"--json", "--turn", "NO1PE"});
  EXPECT_EQ(notFound.exitCode, 1);
  EXPECT_THAT(notFound.out, HasSubstr(R"("turn":{"error":"the lookup failed","path":"short"})"));

  EXPECT_THAT(rotctld.commands(), ElementsAre("\\dump_state", "p", "p", "P 119.60 5.00"));
}

TEST_F(CliTurnTest, WithoutARotatorNothingTurns) {
  ASSERT_NO_FATAL_FAILURE(startDaemon(""));
  const auto result = vok({"--turn", "N0CALL"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, n0call("live"));
  EXPECT_THAT(result.err, StartsWith("vok: the antenna did not turn: no rotator is set"));

  EXPECT_EQ(vok({"--turn", "N0CALL", "Q0TEST"}).exitCode, 2);
  EXPECT_EQ(vok({"--turn"}).exitCode, 2);
}

TEST(CliTurnWithoutDaemonTest, ExitsThree) {
  test::TempConfig config;
  EXPECT_EQ(vok({"--turn", "N0CALL"}).exitCode, 3);
}

}  // namespace
}  // namespace vok
