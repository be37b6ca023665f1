// vok --turn against a real vok-daemon and a rotctld: hamlib's dummy rotator where it can
// show the move, a stand-in where a refusal or a skipped move must be seen exactly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/child_process.h"
#include "daemon/daemon_fixture.h"
#include "rotator/rotctld_process.h"
#include "socket/test_client.h"
#include "support/stand_in_rotctld.h"
#include "cli/n0call_block.h"
#include "terminal/visible_text.h"

namespace vok {
namespace {

using test::n0call;
using test::withoutClock;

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
  EXPECT_EQ(withoutClock(shortPath.out), n0call("live") + "  Antenna: turned to -60.4\u00B0 (short path)\n");
  EXPECT_TRUE(rotctld.waitForAzimuth([](double az) { return az < -1; }));

  const auto longPath = vok({"--turn-long", "N0CALL"});
  EXPECT_EQ(longPath.exitCode, 0) << longPath.err;
  EXPECT_EQ(withoutClock(longPath.out), n0call("cached") + "  Antenna: turned to 119.6\u00B0 (long path)\n");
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
  EXPECT_EQ(withoutClock(refused.out), n0call("cached"));
  EXPECT_EQ(refused.err, "vok: the antenna did not turn: the rotator refused azimuth 119.6\u00B0 (RPRT -1)\n");

  const auto noBearing = vok({"--turn", "Q0TEST"});
  EXPECT_EQ(noBearing.exitCode, 1);
  EXPECT_THAT(noBearing.err, StartsWith("vok: the antenna did not turn: no bearing"));
  const auto notFound = vok({"--json", "--turn", "NO1PE"});
  EXPECT_EQ(notFound.exitCode, 1);
  EXPECT_THAT(notFound.out, HasSubstr(R"("turn":{"error":"the lookup failed","path":"short"})"));

  EXPECT_THAT(rotctld.commands(), ElementsAre("\\dump_state", "p", "p", "P 119.60 5.00"));
}

// A rotctld that answers with numbers nothing can mean, or with escapes: vok --turn gets the
// reason, the daemon's log line is plain text, and SIGTERM still ends the daemon.
TEST_F(CliTurnTest, AHostileRotatorGetsAnAnswerAndStopsNothing) {
  const struct {
    const char* command;
    const char* answer;
    const char* error;
  } cases[] = {
      {"\\dump_state", "1\n1\nmin_az=1e20\nmax_az=1e20\ndone\n",
       "the rotator reported an unusable azimuth range, 1e+20\u00B0 to 1e+20\u00B0"},
      {"\\dump_state", "1\n1\nmin_az=-1e300\nmax_az=1e300\ndone\n",
       "the rotator reported an unusable azimuth range, -1e+300\u00B0 to 1e+300\u00B0"},
      {"p", "10\n1e300\n", "the rotator reported an impossible elevation, 1e+300\u00B0"},
      {"p", "10\n\x1b[2J\nrotator: forged\n", "unreadable answer from the rotator: \"\\x1b[2J\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    test::StandInRotator rotator{-180, 180, 0, 0};
    test::StandInRotctld rotctld([&](const std::string& command) {
      return command == c.command ? test::StandInRotctld::Answer{c.answer} : rotator.answer(command);
    });
    ASSERT_NO_FATAL_FAILURE(startDaemon(rotctld.address()));
    const auto turned = vok({"--turn", "N0CALL"});
    EXPECT_EQ(turned.exitCode, 1);
    // vok shows the daemon's text in its visible form once more.
    EXPECT_EQ(turned.err, "vok: the antenna did not turn: " + visibleText(c.error) + "\n");
    EXPECT_TRUE(daemon->waitForStderr("rotator: " + rotctld.address() + ": " + c.error + "\n"));
    EXPECT_EQ(daemon->stderrText().find('\x1b'), std::string::npos);
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->waitForExit(), 0);
    for (const auto& command : rotctld.commands()) EXPECT_FALSE(command.starts_with("P")) << command;
  }
}

// Turns asked for behind a rotctld that went silent: the daemon stops at once and every
// `vok --turn` gets an answer, none waits out the silence.
TEST_F(CliTurnTest, AStopDoesNotWaitForQueuedTurns) {
  test::StandInRotator rotator{-180, 180, 0, 0};
  std::promise<void> asked;
  std::once_flag askedOnce;
  test::StandInRotctld rotctld([&](const std::string& command) {
    if (command != "p") return rotator.answer(command);
    std::call_once(askedOnce, [&] { asked.set_value(); });
    return test::StandInRotctld::Answer{};
  });
  ASSERT_NO_FATAL_FAILURE(startDaemon(rotctld.address()));
  ASSERT_EQ(vok({"N0CALL"}).exitCode, 0);  // cached: the turns below wait for nothing else
  auto underWay = std::async(std::launch::async, [] { return vok({"--turn", "N0CALL"}); });
  ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Four more at once: one waits behind it, and each that it or another replaced is told so.
  constexpr int kBehind = 4;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<test::ProcessResult> answered;
  std::vector<std::future<void>> behind;
  for (int i = 0; i < kBehind; ++i) {
    behind.push_back(std::async(std::launch::async, [&] {
      auto result = vok({"--turn-long", "N0CALL"});
      std::lock_guard guard(lock);
      answered.push_back(std::move(result));
      changed.notify_all();
    }));
  }
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return answered.size() >= kBehind - 1; }));
    for (const auto& replaced : answered) {
      EXPECT_EQ(replaced.exitCode, 1);
      EXPECT_EQ(replaced.err, "vok: the antenna did not turn: a newer turn took its place before it started\n");
    }
  }
  const auto stopStarted = std::chrono::steady_clock::now();
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->waitForExit(), 0);
  // Cut short, not waited out: the silent command alone would take its 5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - stopStarted, std::chrono::seconds(5));
  for (auto& turn : behind) ASSERT_EQ(turn.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(underWay.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  answered.push_back(underWay.get());
  for (const auto& result : answered) {
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out.find("Antenna: turned"), std::string::npos);
  }
  EXPECT_THAT(rotctld.commands(), ElementsAre("\\dump_state", "p"));
}

TEST_F(CliTurnTest, WithoutARotatorNothingTurns) {
  ASSERT_NO_FATAL_FAILURE(startDaemon(""));
  const auto result = vok({"--turn", "N0CALL"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(withoutClock(result.out), n0call("live"));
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
