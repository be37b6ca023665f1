// Found by fuzz_reply_text: a repeated key whose earlier value is not UTF-8.
#include "socket/reply_text.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

TEST(ReplyTextRegressionTest, ShadowedValueThatIsNotUtf8StillGivesTheJsonText) {
  LookupResponse response;
  response.ok = true;
  response.input = "N0CALL";
  response.call = "N0CALL";
  // The later value wins, so the invalid byte never reaches the JSON form.
  response.fields = Fields{{{"name", "\xff"}, {"name", "Jo"}}};
  EXPECT_EQ(replyText(response), response.jsonText());
}

}  // namespace
}  // namespace vok
