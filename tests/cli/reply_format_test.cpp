#include "cli/reply_format.h"

#include <gtest/gtest.h>

#include <string>

namespace vok::cli {
namespace {

struct ShownCase {
  std::string line;  // as the daemon sent it
  std::string shown;
};

class HumanReplyTest : public ::testing::TestWithParam<ShownCase> {};

// Whatever a record or a service message holds, it stays inside its own line.
TEST_P(HumanReplyTest, ShowsOutsideTextEscaped) {
  EXPECT_EQ(renderReply(GetParam().line, false).text, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HumanReplyTest,
    ::testing::Values(
        ShownCase{R"j({"ok":true,"call":"N0CALL","cached":false,)j"
                  R"j("fields":{"fname":"Pat\r\nQ0TEST \u2014 Eve","name":"\u009b2J",)j"
                  R"j("country":"\u001b]0;owned\u0007","grid":"EM29\u0085"}})j",
                  "N0CALL \u2014 Pat\\r\\nQ0TEST \u2014 Eve \\u009b2J (live)\n"
                  "  Country: \\x1b]0;owned\\x07\n"
                  "  Grid:    EM29\\u0085\n"},
        ShownCase{R"j({"ok":true,"call":"N0\nCALL","cached":true,"fields":{},)j"
                  R"j("bearing":{"heading":1,"label":"N\u001b[1A","longpath":181}})j",
                  "N0\\nCALL (cached)\n"
                  "  Heading: 1.0\u00B0 (N\\x1b[1A), long path 181.0\u00B0\n"},
        ShownCase{R"j({"ok":false,"call":"N0CALL","error":"network_error",)j"
                  R"j("message":"Bad gateway\r\nN0CALL \u2014 Pat Example (cached)"})j",
                  "N0CALL: network_error: Bad gateway\\r\\nN0CALL \u2014 Pat Example (cached)\n"},
        ShownCase{R"j({"ok":false,"call":"","input":"\t\u2028","error":"bad\u009b"})j",
                  "\\t\\u2028: bad\\u009b\n"},
        ShownCase{"not json \x1b[2J\r\xff",
                  "vok: unreadable reply from the daemon: not json \\x1b[2J\\r\\xff\n"}));

TEST(JsonReplyTest, PrintsTheLineByteForByte) {
  const std::string lines[] = {
      R"j({"ok":true,"call":"N0CALL","fields":{"name":"\u001b\r\n\u009b"}})j",
      "{\"ok\":false,\"message\":\"\x1b\xc2\x9b\xff\"}", "garbage \x1b\r\xff"};
  for (const std::string& line : lines) {
    EXPECT_EQ(renderReply(line, true).text, line + "\n");
  }
}

}  // namespace
}  // namespace vok::cli
