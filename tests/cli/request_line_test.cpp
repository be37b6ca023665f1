/*
 * Pins the client's request line rules to the daemon's. trimCall strips the same Unicode white
 * space. requestLine sends a bare call only when the line carries it unchanged, and JSON
 * otherwise. tooLongReply must equal the daemon's own error reply, and the static_asserts stop the
 * build if the line limit or default timeout drift apart.
 */
#include "cli/request_line.h"

#include <gtest/gtest.h>

#include "cli/lookup_session.h"
#include "core/lookup_response.h"
#include "socket/request.h"
#include "socket/socket_server.h"

namespace vok::cli {
namespace {

TEST(TrimCallTest, StripsWhatTheDaemonStrips) {
  // Ideographic space, no-break space, paragraph separator and next line count as white space at
  // either end; inner spaces stay.
  EXPECT_EQ(trimCall(" \t\r N0CALL \n"), "N0CALL");
  EXPECT_EQ(trimCall("\u3000\u00A0N0 CALL\u2029\u0085"), "N0 CALL");
  EXPECT_EQ(trimCall("\u200BN0CALL"), "\u200BN0CALL");  // zero width space is no white space
  EXPECT_EQ(trimCall(" \u2003 "), "");
}

struct LineCase {
  const char* call;
  bool refresh;
  std::optional<double> timeout;
  const char* line;
};

class RequestLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(RequestLineTest, PlainWhenTheLineCarriesTheCallUnchanged) {
  const auto& c = GetParam();
  EXPECT_EQ(requestLine(c.call, c.refresh, c.timeout), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestLineTest,
    ::testing::Values(LineCase{"N0CALL", false, {}, "N0CALL\n"},
                      LineCase{"n0call/p", false, {}, "n0call/p\n"},
                      LineCase{"N0CALL", true, {}, "{\"call\":\"N0CALL\",\"refresh\":true}\n"},
                      LineCase{"N0CALL", false, 5.5, "{\"call\":\"N0CALL\",\"timeout\":5.5}\n"},
                      LineCase{"QUIT", false, {}, "{\"call\":\"QUIT\"}\n"},
                      LineCase{"exit", false, {}, "{\"call\":\"exit\"}\n"},
                      LineCase{"quits", false, {}, "quits\n"},
                      LineCase{"{x", false, {}, "{\"call\":\"{x\"}\n"},
                      LineCase{"a\nb", false, {}, "{\"call\":\"a\\nb\"}\n"},
                      LineCase{"\u00C5SA", false, {}, "{\"call\":\"\u00C5SA\"}\n"},
                      LineCase{"O\u00C5O", false, {}, "O\u00C5O\n"}));

static_assert(kMaxRequestLineBytes == SocketServer::kMaxLineBytes);
static_assert(kDaemonDefaultTimeout == kDefaultLookupTimeout);

TEST(TooLongReplyTest, IsTheDaemonsBadRequestReplyByteForByte) {
  // The second call needs JSON escaping for its quotes, backslash and 0x01 byte, so the escaping
  // is compared as well as the plain case.
  for (const char* call : {"N0CALL", "\"quoted\" \\ \u00C5\x01"}) {
    const auto daemons =
        failureResponse(call, "", VOKErrorCode::badRequest, "request line too long");
    EXPECT_EQ(tooLongReply(call), daemons.jsonText());
  }
}

}  // namespace
}  // namespace vok::cli
