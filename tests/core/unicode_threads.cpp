/*
 * Runs callsign extraction, lower-casing and trimming from four threads at once, 200 rounds each,
 * and counts every result that differs from its expected value.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/callsign.h"
#include "core/text.h"

namespace vok {
namespace {

// Threads start on ICU at once; each cuts text with break iterators of its own.
TEST(UnicodeThreads, ConcurrentUseAgrees) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Grüße von dl1straße/p", "DL1STRASSE"},
      {"de n0ca\u0301ll k", "N0CA\u0301LL"},
      {"köln qq\u00B2x", "QQ\u00B2X"},
  };
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // Each thread writes only its own counter, captured by reference, so no lock is needed; the
    // joins make the counts visible to the final check.
    threads.emplace_back([&cases, &count = mismatches[t], t] {
      for (int round = 0; round < 200; ++round) {
        const auto& [text, expected] = cases[(t + static_cast<std::size_t>(round)) % cases.size()];
        if (extractCallsign(text) != expected) ++count;
        if (toLowerFull("\u00C4 EXIT") != "\u00E4 exit") ++count;
        if (trimWhitespace("\u3000quit\u2028") != "quit") ++count;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

}  // namespace
}  // namespace vok
