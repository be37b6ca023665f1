/*
 * Table tests for parseRequestLine, which turns one received line into a LookupRequest, or into
 * nullopt when the line is malformed. A plain line is the call, trimmed; a line that starts with a
 * brace must be a complete JSON object with a non-empty string "call". Further tests check the
 * malformed-request reply and isQuitCommand.
 */
#include "socket/request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vok {
namespace {

// An expected value of nullopt means the line must be rejected as malformed.
struct ParseCase {
  const char* line;
  std::optional<LookupRequest> expected;
};

class ParseRequestLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseRequestLineTest, ReadsTheRequestOrCallsItMalformed) {
  EXPECT_EQ(parseRequestLine(GetParam().line), GetParam().expected) << GetParam().line;
}

// The cases show several rules. A plain line loses surrounding white space, including CR and LF,
// while a JSON "call" is kept as given, and a JSON array is read as plain text. "refresh" is true
// for boolean true or any non-zero number and false for anything else. A numeric "timeout" is kept
// as given, even when negative or zero; a boolean gives 1 or 0, and other types leave 30. The
// fifth value is true whenever a member other than call, refresh and timeout is present, and the
// fourth only when "prefix" is boolean true.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseRequestLineTest,
    ::testing::Values(
        ParseCase{"N0CALL", LookupRequest{"N0CALL", false, 30}},
        ParseCase{" \t N0CALL\r\n", LookupRequest{"N0CALL", false, 30}},
        ParseCase{"\u3000N0 CALL\u2029", LookupRequest{"N0 CALL", false, 30}},
        ParseCase{"[\"N0CALL\"]", LookupRequest{"[\"N0CALL\"]", false, 30}},
        ParseCase{R"({"call":"N0CALL","refresh":true})", LookupRequest{"N0CALL", true, 30}},
        ParseCase{R"({"call":"N0CALL","refresh":false})", LookupRequest{"N0CALL", false, 30}},
        ParseCase{R"({"call":"N0CALL","refresh":"true"})", LookupRequest{"N0CALL", false, 30}},
        ParseCase{R"({"call":"N0CALL","refresh":1})", LookupRequest{"N0CALL", true, 30}},
        ParseCase{R"({"call":"N0CALL","refresh":-7})", LookupRequest{"N0CALL", true, 30}},
        ParseCase{R"({"call":"N0CALL","refresh":0})", LookupRequest{"N0CALL", false, 30}},
        ParseCase{R"({"call":"N0CALL","refresh":null})", LookupRequest{"N0CALL", false, 30}},
        ParseCase{R"({"call":"N0CALL","timeout":5})", LookupRequest{"N0CALL", false, 5}},
        ParseCase{R"({"call":"N0CALL","timeout":2.5})", LookupRequest{"N0CALL", false, 2.5}},
        ParseCase{R"({"call":"N0CALL","timeout":-1})", LookupRequest{"N0CALL", false, -1}},
        ParseCase{R"({"call":"N0CALL","timeout":0})", LookupRequest{"N0CALL", false, 0}},
        ParseCase{R"({"call":"N0CALL","timeout":"5"})", LookupRequest{"N0CALL", false, 30}},
        ParseCase{R"({"call":"N0CALL","timeout":true})", LookupRequest{"N0CALL", false, 1}},
        ParseCase{R"({"call":"N0CALL","timeout":false})", LookupRequest{"N0CALL", false, 0}},
        ParseCase{R"({"call":"N0CALL","timeout":[5]})", LookupRequest{"N0CALL", false, 30}},
        ParseCase{R"({"op":"refresh","call":"N0CALL"})", LookupRequest{"N0CALL", false, 30, false, true}},
        ParseCase{R"({"call":"N0CALL","prefix":true})", LookupRequest{"N0CALL", false, 30, true, true}},
        ParseCase{R"({"call":"N0CALL","prefix":"yes"})", LookupRequest{"N0CALL", false, 30, false, true}},
        ParseCase{R"({"call":" n0call/p "})", LookupRequest{" n0call/p ", false, 30}},
        ParseCase{R"(  {"call":"N0CALL"}  )", LookupRequest{"N0CALL", false, 30}},
        // The path is kept as given for the host to judge; a non-string as its JSON text.
        ParseCase{R"({"call":"N0CALL","turn":"long","refresh":true})", LookupRequest{"N0CALL", true, 30, false, true, "long"}},
        ParseCase{R"({"call":"N0CALL","turn":"sideways"})", LookupRequest{"N0CALL", false, 30, false, true, "sideways"}},
        ParseCase{R"({"call":"N0CALL","turn":1})", LookupRequest{"N0CALL", false, 30, false, true, "1"}},
        ParseCase{"", std::nullopt},
        ParseCase{" \r\n", std::nullopt},
        ParseCase{"\xff\xfe", std::nullopt},
        ParseCase{R"({"call":""})", std::nullopt},
        ParseCase{R"({"call":5})", std::nullopt},
        ParseCase{R"({"call":null})", std::nullopt},
        ParseCase{R"({"refresh":true})", std::nullopt},
        ParseCase{R"({"call":"N0CALL")", std::nullopt},
        ParseCase{R"({"call":"N0CALL"} trailing)", std::nullopt},
        ParseCase{"{", std::nullopt}));

// The reply echoes the line as input and leaves call empty, with fixed error and message values.
TEST(MalformedRequestTest, EchoesTheTrimmedLineAndNothingElse) {
  const auto response = malformedRequestResponse(R"({"call":5})");
  EXPECT_EQ(response.jsonObject(), nlohmann::json::parse(R"({"ok":false,"protocol":1,
      "input":"{\"call\":5}","call":"","error":"bad_request","message":"could not parse request"})"));
}

// Only the whole words quit and exit match, in any letter case; a prefix, an extension, an inner
// space or any other character fails.
TEST(QuitCommandTest, QuitAndExitInAnyCase) {
  for (const char* line : {"quit", "QUIT", "Quit", "exit", "eXiT"}) {
    EXPECT_TRUE(isQuitCommand(line)) << line;
  }
  for (const char* line : {"quit!", "qui", "exits", "q uit", "\uFF51uit", "N0CALL", ""}) {
    EXPECT_FALSE(isQuitCommand(line)) << line;
  }
}

}  // namespace
}  // namespace vok
