#include "cli/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace vok::cli {
namespace {

std::variant<Options, UsageError> parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vok");
  return parseOptions(static_cast<int>(args.size()), args.data());
}

TEST(OptionsTest, FlagsAnywhereAndCallsInOrder) {
  const auto parsed = parse({"--json", "N0CALL", "--timeout", "2.5", "q0test", "--refresh",
                             "--", "--json"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const auto& options = std::get<Options>(parsed);
  EXPECT_TRUE(options.json);
  EXPECT_TRUE(options.refresh);
  EXPECT_EQ(options.timeout, 2.5);
  EXPECT_EQ(options.calls, (std::vector<std::string>{"N0CALL", "q0test", "--json"}));

  EXPECT_EQ(std::get<Options>(parse({"--timeout=-1", "-"})).timeout, -1);
  EXPECT_TRUE(std::get<Options>(parse({})).calls.empty());
}

TEST(OptionsTest, UsageErrors) {
  for (const auto& args : std::vector<std::vector<const char*>>{
           {"--bogus"}, {"-x", "N0CALL"}, {"--timeout"}, {"--timeout", "soon"},
           {"--timeout=inf"}, {"--timeout", "5s"}, {"--timeout="}}) {
    EXPECT_TRUE(std::holds_alternative<UsageError>(parse(args))) << args.front();
  }
}

}  // namespace
}  // namespace vok::cli
