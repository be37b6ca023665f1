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
  // The false second argument selects human mode; the JSON test passes true.
  EXPECT_EQ(renderReply(GetParam().line, false).text, GetParam().shown);
}

// Cases: fname and name join after the call, with "(live)" for an uncached record. A bearing label
// is escaped inside its heading row. A failure shows call, error code and message on one line.
// With an empty call the input is shown instead. A line that is not JSON gets the "unreadable
// reply" prefix, with its raw bytes escaped.
INSTANTIATE_TEST_SUITE_P(
    Table, HumanReplyTest,
    ::testing::Values(
        ShownCase{R"j({"ok":true,"call":"N0CALL","cached":false,)j"
                  R"j("fields":{"fname":"Pat\r\nQ0TEST \u2014 Eve","name":"\u009b2J",)j"
                  R"j("country":"\u001b]0;owned\u0007","grid":"EM29\u0085"}})j",
                  "N0CALL \u2014 Pat\\r\\nQ0TEST \u2014 Eve \\u009b2J (live)\n"
                  "  Country: \\x1b]0;owned\\x07\n"
                  "  Grid: EM29\\u0085\n"
                  "  Record: live\n"},
        ShownCase{R"j({"ok":true,"call":"N0\nCALL","cached":true,"fields":{},)j"
                  R"j("bearing":{"heading":1,"label":"N\u001b[1A","longpath":181}})j",
                  "N0\\nCALL (cached)\n"
                  "  Heading: 1.0\u00B0 (N\\x1b[1A), long path 181.0\u00B0\n"
                  "  Record: cached\n"},
        ShownCase{R"j({"ok":false,"call":"N0CALL","error":"network_error",)j"
                  R"j("message":"Bad gateway\r\nN0CALL \u2014 Pat Example (cached)"})j",
                  "N0CALL: network_error: Bad gateway\\r\\nN0CALL \u2014 Pat Example (cached)\n"},
        ShownCase{R"j({"ok":false,"call":"","input":"\t\u2028","error":"bad\u009b"})j",
                  "\\t\\u2028: bad\\u009b\n"},
        ShownCase{"not json \x1b[2J\r\xff",
                  "vok: unreadable reply from the daemon: not json \\x1b[2J\\r\\xff\n"}));

// Every row of the card, in its order, from the reply and the own settings; the country
// file's offset stands in for a record without one.
TEST(HumanReplyTest, PrintsTheCardRows) {
  const std::string line =
      R"j({"ok":true,"call":"N0CALL","cached":true,"fetchedAt":1797345120,)j"
      R"j("fields":{"fname":"Pat","name":"Smith & <Sons>","addr2":"Springfield","state":"MO",)j"
      R"j("country":"United States","cqzone":"4","grid":"EM29","lat":"39.1","lon":"-94.58",)j"
      R"j("qslmgr":"W1XYZ","lotw":"1","mqsl":"1","email":"pat@example.org"},)j"
      R"j("bearing":{"heading":299.6,"longpath":119.6,"label":"WNW"},)j"
      R"j("prefix":{"country":"United States","dxcc":291,"continent":"NA","cqzone":5,)j"
      R"j("ituzone":8,"lat":37.5,"lon":-91.7,"utc":-5.0}})j";
  // The clock is 259200 s, or 3 days, after fetchedAt, hence "cached 3 days ago". 1797604320 falls
  // at 14:32 UTC, and the prefix's UTC-5 gives 09:32 because the record has no offset. CQ 4 comes
  // from the record though the prefix says 5, while DXCC, continent and ITU come from the prefix.
  // lotw and mqsl "1" print as "LoTW, direct", and "&" and "<" are printed as they are.
  const CardContext context{std::pair{51.5, -0.12}, card::DistanceUnit::mi, 1797604320};
  EXPECT_EQ(renderReply(line, false, context).text,
            "N0CALL \u2014 Pat Smith & <Sons> (cached)\n"
            "  QTH: Springfield, MO\n"
            "  Country: United States (DXCC 291), NA, CQ 4, ITU 8\n"
            "  Grid: EM29\n"
            "  Heading: 299.6\u00B0 (WNW), long path 119.6\u00B0\n"
            "  Distance: 4344 mi\n"
            "  Local time: 09:32 (UTC-5)\n"
            "  QSL: via W1XYZ; LoTW, direct\n"
            "  E-mail: pat@example.org\n"
            "  Record: cached 3 days ago\n");
}

// Control bytes, invalid UTF-8 and non-JSON text all come out unchanged, with only a line feed
// added.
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
