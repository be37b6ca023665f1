// The turn queue against a stand-in rotctld on loopback, with the rotator's real timeouts:
// a silent rotator must cost a stop nothing, and a flood of picks must not swing the antenna.

#include "host/turn_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "support/stand_in_rotctld.h"

namespace vok {
namespace {

using namespace std::chrono_literals;
using test::StandInRotator;
using test::StandInRotctld;
using ::testing::ElementsAre;

constexpr const char* kReplaced = "a newer turn took its place before it started";

TEST(TurnQueue, BehindASilentRotatorOneTurnWaitsAndAStopAnswersAll) {
  StandInRotator rotator{-180, 180, 0, 0};
  std::promise<void> asked;
  std::once_flag askedOnce;
  StandInRotctld server([&](const std::string& command) {
    if (command != "p") return rotator.answer(command);
    std::call_once(askedOnce, [&] { asked.set_value(); });
    return StandInRotctld::Answer{};  // silence: the turn under way waits for its deadline
  });
  TurnQueue turns;
  turns.configure(server.address(), 2);
  auto underWay = std::async(std::launch::async, [&] { return turns.turn(10, TurnPath::shortPath); });
  ASSERT_EQ(asked.get_future().wait_for(10s), std::future_status::ready);

  constexpr int kBehind = 12;
  std::mutex lock;
  std::condition_variable changed;
  int answered = 0;
  std::vector<std::future<TurnResult>> behind;
  for (int i = 0; i < kBehind; ++i) {
    behind.push_back(std::async(std::launch::async, [&, i] {
      TurnResult result = turns.turn(20 + i, TurnPath::longPath);
      std::lock_guard guard(lock);
      ++answered;
      changed.notify_all();
      return result;
    }));
  }
  {
    // Each newer turn answers the one it replaces at once: all but the last are answered.
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return answered >= kBehind - 1; }));
  }

  const auto stopStarted = std::chrono::steady_clock::now();
  turns.stop();
  const auto stopTook = std::chrono::steady_clock::now() - stopStarted;
  // Cut short, not waited out: the silent command alone would take its 5 s.
  EXPECT_LT(stopTook, 5s);

  ASSERT_EQ(underWay.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(underWay.get().error, "VOK is stopping");
  int replaced = 0, stopped = 0;
  for (auto& result : behind) {
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    const TurnResult answer = result.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.path, TurnPath::longPath);
    replaced += answer.error == kReplaced;
    stopped += answer.error == "VOK is stopping";
  }
  EXPECT_EQ(replaced, kBehind - 1);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(turns.turn(30, TurnPath::shortPath).error, "VOK is stopping");
  EXPECT_THAT(server.commands(), ElementsAre("\\dump_state", "p"));
}

// 4,000 picks flipping between two calls, as fast as a sender can: none has held, so the
// antenna does not move for them, and a turn asked for meanwhile goes through at once.
TEST(TurnQueue, AFloodOfPicksMovesNothingAndATurnAskedForIsAnswered) {
  StandInRotator rotator{-180, 180, 0, 0};
  StandInRotctld server([&](const std::string& command) { return rotator.answer(command); });
  TurnQueue turns;
  turns.configure(server.address(), 2);
  for (int i = 0; i < 4000; ++i) turns.follow(i % 2 ? "B" : "A", i % 2 ? 55 : 297);
  const TurnResult result = turns.turn(120, TurnPath::shortPath);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.rotator, server.address());
  const auto commands = server.commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_THAT(std::vector(commands.begin(), commands.begin() + 3), ElementsAre("\\dump_state", "p", "P 120.00 0.00"));
  // The last pick may come due (2 s) on a slow machine: one follow at most, never a swing.
  EXPECT_LE(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.starts_with("P "); }), 2);
}

TEST(TurnQueue, WithoutARotatorNothingTurns) {
  TurnQueue turns;
  const TurnResult result = turns.turn(90, TurnPath::shortPath);
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.error, ::testing::StartsWith("no rotator is set"));
}

}  // namespace
}  // namespace vok
