#include "host/follow_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vok {
namespace {

using namespace std::chrono_literals;

// Each step at its time (ms from the start): a pick, or a look at what is due.
struct Step {
  int ms;
  const char* pick;  // a call picked at this time; nullptr: ask what is due
  std::optional<double> due = std::nullopt;
};

double headingOf(const std::string& call) { return call == "A" ? 297 : call == "B" ? 55 : 180; }

TEST(FollowGate, TurnsOnlyForAPickThatHeldAndNotTooOften) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a pick turns once it has held 2 s", {{0, "A"}, {1999, nullptr}, {2000, nullptr, 297}, {2500, nullptr}}},
      {"the same call again keeps its time", {{0, "A"}, {1500, "A"}, {2000, nullptr, 297}}},
      {"a newer pick starts the hold again", {{0, "A"}, {1500, "B"}, {3000, nullptr}, {3500, nullptr, 55}}},
      {"two calls flipping never hold",
       {{0, "A"}, {1, "B"}, {2, "A"}, {3, "B"}, {1900, "A"}, {3800, "B"}, {5700, nullptr}, {5800, nullptr, 55}}},
      {"the next follow waits 10 s after the last",
       {{0, "A"}, {2000, nullptr, 297}, {3000, "B"}, {5000, nullptr}, {11999, nullptr}, {12000, nullptr, 55}}},
      {"within the 10 s the latest pick is the one taken",
       {{0, "A"}, {2000, nullptr, 297}, {3000, "B"}, {9000, "C"}, {12000, nullptr, 180}, {30000, nullptr}}},
      {"nothing picked, nothing due", {{0, nullptr}, {60000, nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FollowGate gate;
    const FollowGate::Clock::time_point start{};
    for (const Step& step : c.steps) {
      const auto now = start + std::chrono::milliseconds(step.ms);
      if (step.pick) {
        gate.pick(step.pick, headingOf(step.pick), now);
        continue;
      }
      EXPECT_EQ(gate.due(now), step.due) << "at " << step.ms << " ms";
    }
  }
}

// The turn thread sleeps until then: never before the pick can be due, never past it.
TEST(FollowGate, NextCheckIsWhenThePickBecomesDue) {
  FollowGate gate;
  const FollowGate::Clock::time_point start{};
  EXPECT_EQ(gate.nextCheck(), std::nullopt);
  gate.pick("A", 297, start);
  EXPECT_EQ(gate.nextCheck(), start + 2s);
  ASSERT_TRUE(gate.due(start + 2s));
  EXPECT_EQ(gate.nextCheck(), std::nullopt);
  gate.pick("B", 55, start + 3s);
  EXPECT_EQ(gate.nextCheck(), start + 12s);
}

}  // namespace
}  // namespace vok
