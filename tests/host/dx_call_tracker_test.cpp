#include "host/dx_call_tracker.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

using Action = DxCallTracker::Action;

TEST(DxCallTracker, WhichStatusesLookUpWhat) {
  const struct {
    const char* client;
    const char* dxCall;  // nullptr: the client closed
    int minute;
    Action action;
  } steps[] = {
      {"WSJT-X", "", 0, Action::none},
      {"WSJT-X", "DL1ABC", 0, Action::lookup},
      {"WSJT-X", "DL1ABC", 0, Action::none},      // the start-up burst, a changed offset...
      {"WSJT-X", " DL1ABC ", 0, Action::none},
      {"JTDX", "DL1ABC", 1, Action::cacheOnly},   // another program, the same call
      {"WSJT-X", "", 2, Action::none},
      {"WSJT-X", "DL1ABC", 3, Action::cacheOnly}, // picked again
      {"WSJT-X", "dl1abc/p", 4, Action::cacheOnly},
      {"WSJT-X", "CQ", 4, Action::none},          // no callsign
      {"WSJT-X - second", "JA1XYZ", 5, Action::lookup},
      {"WSJT-X", "JA1XYZ", 5, Action::cacheOnly},
      {"WSJT-X", nullptr, 6, Action::none},
      {"WSJT-X", "JA1XYZ", 6, Action::cacheOnly}, // new after Close, though the same
      {"JTDX", "DL1ABC", 10, Action::none},       // its last call still
      {"WSJT-X", "DL1ABC", 10, Action::lookup},   // ten minutes after its lookup
      {"WSJT-X", "JA1XYZ", 14, Action::cacheOnly},
      {"WSJT-X", "JA1XYZ", 15, Action::none},
      {"WSJT-X - second", "DL1ABC", 15, Action::cacheOnly},
  };
  DxCallTracker tracker;
  const auto start = DxCallTracker::Clock::now();
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.client) + " " + (step.dxCall ? step.dxCall : "<close>") + " at " +
                 std::to_string(step.minute));
    if (!step.dxCall) {
      tracker.forget(step.client);
      continue;
    }
    const auto decision = tracker.onStatus(step.client, step.dxCall, start + std::chrono::minutes(step.minute));
    EXPECT_EQ(decision.action, step.action);
    if (step.action != Action::none) {
      EXPECT_EQ(decision.call, step.dxCall);
    }
  }
}

}  // namespace
}  // namespace vok
