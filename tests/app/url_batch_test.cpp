/*
 * Tests boundedURLs, which drops URLs longer than kMaxURLBytes, keeps at most kMaxURLsPerOpen of
 * the input, and reports each kind of drop once through the callback, as a count.
 */
#include "app/url_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vok::app {
namespace {

TEST(URLBatch, KeepsTheFirstSixtyFourOfAtMostEightKiBAndSaysWhatItDropped) {
  std::vector<std::string> urls;
  for (int i = 0; i < 100; ++i) urls.push_back("vok://lookup?call=K" + std::to_string(i));
  urls[3] = "vok://lookup?call=" + std::string(kMaxURLBytes, 'A');     // too long
  urls[4] = std::string(kMaxURLBytes, 'v');                              // just fits
  std::vector<std::string> lines;
  const auto kept = boundedURLs(urls, [&](const std::string& line) { lines.push_back(line); });

  // Worked through: inputs 0 to 63 are taken, and index 3 is too long, so 63 remain; the 36 past
  // index 63 are dropped, so the too-long one still counted toward the 64.
  ASSERT_EQ(kept.size(), kMaxURLsPerOpen - 1);
  EXPECT_EQ(kept[2], urls[2]);
  EXPECT_EQ(kept[3], urls[4]);
  EXPECT_EQ(kept.back(), urls[kMaxURLsPerOpen - 1]);
  EXPECT_EQ(lines, (std::vector<std::string>{"ignoring 1 URL(s) longer than 8192 bytes",
                                             "ignoring 36 URL(s) beyond the first 64 of one request"}));

  lines.clear();
  // Nothing to drop means the callback is never called.
  EXPECT_EQ(boundedURLs({"vok:?call=A"}, [&](const std::string& line) { lines.push_back(line); }),
            std::vector<std::string>{"vok:?call=A"});
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace vok::app
