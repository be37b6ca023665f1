// The vok program against a real vok-daemon.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/lookup_session.h"
#include "cli/request_line.h"
#include "daemon/child_process.h"
#include "daemon/daemon_fixture.h"
#include "socket/test_client.h"
#include "cli/n0call_block.h"

namespace vok {
namespace {

using test::n0call;
using test::withoutClock;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the built vok binary with args after its path and input on standard input, and returns its
// exit code, stdout and stderr.
test::ProcessResult vok(std::vector<std::string> args, std::string_view input = {}) {
  args.insert(args.begin(), VOK_CLI_PATH);
  return test::runProcess(args, input);
}

// NO1PE is no record, but its N is a prefix of the United States.
const char* const kNopeFailure =
    "NO1PE: not_found: No VOK record for NO1PE\n"
    "  Prefix: United States (DXCC 291), NA, CQ 5, ITU 8, heading \u2248 297\u00b0 from the "
    "country's centre\n";

// Splits on LF only; text after the last LF is dropped, so output missing its final line feed
// shows up as a missing line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t feed; (feed = text.find('\n', start)) != std::string::npos; start = feed + 1) {
    lines.push_back(text.substr(start, feed - start));
  }
  return lines;
}

class CliTest : public ::testing::Test {
 protected:
  // Each test gets its own daemon in env; the ASSERT in SetUp stops the test before any vok run if
  // the daemon did not start.
  void SetUp() override {
    daemon = env.startDaemon();
    ASSERT_TRUE(daemon);
  }

  test::DaemonEnvironment env;
  std::unique_ptr<test::BackgroundProcess> daemon;
};

TEST_F(CliTest, PrintsABlockPerRecord) {
  // "n0call" is answered as N0CALL and " Q0TEST " as Q0TEST; both are fetched live because nothing
  // is cached yet.
  const auto first = vok({"n0call", " Q0TEST "});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(withoutClock(first.out), n0call("live") + "\nQ0TEST (live)\n  Country: Nowhere\n  Record: live\n");
  EXPECT_EQ(first.err, "");

  // The second ask is answered from the daemon's cache; --refresh fetches live again, and
  // --timeout alone still uses the cached record.
  EXPECT_EQ(withoutClock(vok({"N0CALL"}).out), n0call("cached"));
  EXPECT_EQ(withoutClock(vok({"--refresh", "N0CALL"}).out), n0call("live"));
  EXPECT_EQ(withoutClock(vok({"--timeout", "5", "N0CALL"}).out), n0call("cached"));
}

TEST_F(CliTest, JsonPrintsTheReplyLinesAsReceived) {
  ASSERT_EQ(vok({"N0CALL"}).exitCode, 0);  // cached from here on, so replies repeat exactly
  test::TestClient client(env.socketPath());
  const std::string cached = client.ask("N0CALL");
  // Asked directly on the socket, these two lines are what vok --json must print byte for byte.
  const std::string missing = client.ask("NO1PE");
  ASSERT_THAT(cached, StartsWith("{"));

  const auto result = vok({"--json", "N0CALL", "NO1PE"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, cached + "\n" + missing + "\n");
}

TEST_F(CliTest, AFailedLookupPrintsOneLineAndExitsOne) {
  const auto result = vok({"NO1PE", "N0CALL", "quit", "{x"});
  EXPECT_EQ(result.exitCode, 1);
  // "quit" and a leading "{" travel as JSON requests, so they get answers like any CALL:
  // neither is a callsign.
  EXPECT_EQ(withoutClock(result.out), kNopeFailure + ("\n" + n0call("live")) +
                            "\nquit: bad_request: \"quit\" holds no callsign\n\n"
                            "{x: bad_request: \"{x\" holds no callsign\n");

  // The fake service's request count so far; text holding no callsign must be answered without
  // adding to it.
  const std::size_t asked = env.fake.requestCount();
  const auto text = vok({"--json", "tnx 73"});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.out, R"({"call":"tnx 73","error":"bad_request","input":"tnx 73",)"
                      R"("message":"\"tnx 73\" holds no callsign","ok":false,"protocol":1})" "\n");
  EXPECT_EQ(env.fake.requestCount(), asked);
}

TEST_F(CliTest, ReadsCallsFromStandardInput) {
  // Blank and space-only lines are skipped, CR LF counts as a line end, and the final line is read
  // although no LF ends it.
  const auto result = vok({}, "N0CALL\n\n   \nQ0TEST\r\nNO1PE");  // no line feed at the end
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(withoutClock(result.out), n0call("live") + "\nQ0TEST (live)\n  Country: Nowhere\n  Record: live\n\n" + kNopeFailure);
}

TEST_F(CliTest, FindsTheSocketWithoutAUsableDiscoveryFile) {
  const std::string discovery = env.config.path("vok-daemon.json");
  // First a discovery file that names a socket that is gone, then no discovery file at all; both
  // times vok must still reach the daemon at its usual place.
  std::ofstream(discovery) << R"({"socket":")" << env.config.root() << R"(/gone.sock"})";
  EXPECT_EQ(vok({"N0CALL"}).exitCode, 0);
  std::filesystem::remove(discovery);
  EXPECT_EQ(vok({"N0CALL"}).exitCode, 0);
}

TEST_F(CliTest, UsageErrorsExitTwo) {
  // A timeout that is not a number is a usage error: exit 2, nothing on stdout, usage text on
  // stderr.
  const auto result = vok({"--timeout", "soon", "N0CALL"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr("usage: vok"));

  const auto help = vok({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, StartsWith("usage: vok"));
  EXPECT_EQ(vok({"--version"}).out, "vok 1.0.0\n");
}

// A line over the socket's cap would make the daemon drop the connection, and with it
// every CALL after it; vok refuses that CALL alone.
TEST_F(CliTest, RefusesACallTooLongForTheSocketAndGoesOn) {
  // One byte over kMaxRequestLineBytes; a plain call is sent as it is, so the request line is the
  // call itself.
  const std::string tooLong(cli::kMaxRequestLineBytes + 1, 'A');
  const auto human = vok({}, "N0CALL\n" + tooLong + "\nQ0TEST\n");
  EXPECT_EQ(human.exitCode, 1) << human.err;
  // Human output shortens the refused call to its first 40 characters followed by an ellipsis.
  EXPECT_EQ(withoutClock(human.out), n0call("live") + "\n" + std::string(40, 'A') +
                           "\u2026: bad_request: request line too long\n\nQ0TEST (live)\n"
                           "  Country: Nowhere\n  Record: live\n");

  const auto json = vok({"--json"}, tooLong + "\nN0CALL\n");
  EXPECT_EQ(json.exitCode, 1) << json.err;
  const auto lines = splitLines(json.out);
  ASSERT_EQ(lines.size(), 2u) << json.err;
  // With --json the refusal is the line tooLongReply builds, in the refused call's place among the
  // replies.
  EXPECT_EQ(lines[0], cli::tooLongReply(tooLong));
  EXPECT_THAT(lines[1], HasSubstr(R"("ok":true)"));
}

struct EdgeCase {
  std::vector<std::string> args;
  std::size_t overhead;  // bytes the request line adds to the CALL
};

class CliLineEdgeTest : public CliTest, public ::testing::WithParamInterface<EdgeCase> {};

// At the cap the daemon still answers; one byte more and vok refuses before sending.
TEST_P(CliLineEdgeTest, RefusesExactlyWhatTheDaemonWould) {
  const auto& c = GetParam();
  std::vector<std::string> args = c.args;
  args.push_back("--json");
  // The call is sized so that its request line is exactly at the cap: with --refresh the overhead
  // is the 26 bytes of {"call":"","refresh":true}, so atCap holds kMaxRequestLineBytes - 26 B's.
  const std::string atCap(cli::kMaxRequestLineBytes - c.overhead, 'B');
  const std::string over = atCap + "B";
  const auto result = vok(args, atCap + "\n" + over + "\nN0CALL\n");
  const auto lines = splitLines(result.out);
  ASSERT_EQ(lines.size(), 3u) << result.err;
  // At the cap the daemon itself answers with ok false for a call of B's, not vok's too-long
  // refusal.
  EXPECT_THAT(lines[0], Not(HasSubstr("request line too long")));
  EXPECT_THAT(lines[0], HasSubstr(R"("ok":false)"));
  EXPECT_EQ(lines[1], cli::tooLongReply(over));
  EXPECT_THAT(lines[2], HasSubstr(R"("ok":true)"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliLineEdgeTest,
    ::testing::Values(EdgeCase{{}, 0},
                      EdgeCase{{"--refresh"}, std::strlen(R"({"call":"","refresh":true})")},
                      EdgeCase{{"--timeout", "5"}, std::strlen(R"({"call":"","timeout":5.0})")}));

TEST_F(CliTest, AFailedLookupShowsWhatTheCountryFileKnows) {
  // "dl1abc" comes back upper-cased with the country file's prefix line; Q1ABC matches no prefix
  // and gets no such line.
  const auto human = vok({"dl1abc", "Q1ABC"});
  EXPECT_EQ(human.exitCode, 1);
  EXPECT_EQ(human.out,
            "DL1ABC: not_found: No VOK record for DL1ABC\n"
            "  Prefix: Fed. Rep. of Germany (DXCC 230), EU, CQ 14, ITU 28, heading \u2248 91\u00b0 "
            "from the country's centre\n\n"
            "Q1ABC: not_found: No VOK record for Q1ABC\n");

  const auto lines = splitLines(vok({"--json", "--prefix", "DL1ABC", "N0CALL"}).out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr(R"("prefix":{"bearing":{"heading":)"));
  EXPECT_THAT(lines[1], HasSubstr(R"("country":"United States")"));
  // Without --prefix the JSON reply carries no prefix object.
  EXPECT_THAT(vok({"--json", "DL1ABC"}).out, Not(HasSubstr("prefix")));
}

TEST(CliWithoutDaemonTest, OfflineAnswersFromTheCountryFileAlone) {
  test::TempConfig config;
  // W1AW/KH6 is placed by its /KH6 part in Hawaii, not in the United States that W1AW alone would
  // give.
  const auto known = vok({"--offline", "DL1ABC", "W1AW/KH6"});
  EXPECT_EQ(known.exitCode, 0) << known.err;
  EXPECT_EQ(known.out,
            "DL1ABC (country file)\n  Prefix: Fed. Rep. of Germany (DXCC 230), EU, CQ 14, ITU 28\n"
            "\nW1AW/KH6 (country file)\n  Prefix: Hawaii (DXCC 110), OC, CQ 31, ITU 61\n");
  EXPECT_EQ(known.err, "");

  // Each JSON line keeps the input as typed, "k1abc" in lower case; the unknown Q1ABC gets
  // "prefix":null and makes the exit code 1.
  const auto json = vok({"--offline", "--json"}, "Q1ABC\nk1abc\n");
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(json.out, R"({"input":"Q1ABC","prefix":null})" "\n"
                      R"({"input":"k1abc","prefix":{"continent":"NA","country":"United States",)"
                      R"("cqzone":5,"dxcc":291,"ituzone":8,"lat":37.6,"lon":-91.87,"utc":-5.0}})" "\n");

  // The heading comes from the own position in the settings file.
  std::filesystem::create_directories(config.dir());
  // qthLat and qthLon give the own position from which the heading to the country's centre is
  // computed.
  std::ofstream(config.path("config.json"))
      << R"({"username":"","hotkeyKeyCode":0,"hotkeyModifiers":0,"qthLat":51.5,"qthLon":-0.12})";
  EXPECT_THAT(vok({"--offline", "DL1ABC"}).out, HasSubstr("ITU 28, heading \u2248 91\u00b0"));
}

TEST(CliWithoutDaemonTest, OfflineWithoutACountryFileSaysSoOnce) {
  test::TempConfig config;
  ::setenv("VOK_CTY_FILE", config.path("none.csv").c_str(), 1);
  const auto result = vok({"--offline", "DL1ABC", "W1AW"});
  ::unsetenv("VOK_CTY_FILE");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "DL1ABC: unknown prefix\n\nW1AW: unknown prefix\n");
  EXPECT_THAT(result.err, StartsWith("vok: no country file (" + config.path("none.csv")));
  // A single stderr line, although both calls needed the country file.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
}

// FIFOs named as the country file and the settings file: refused at once, not waited on.
TEST(CliWithoutDaemonTest, OfflineReadsNoFifo) {
  test::TempConfig config;
  std::filesystem::create_directories(config.dir());
  // Opening a FIFO for reading would block until a writer appears; vok must reject both files as
  // not regular and return at once.
  ASSERT_EQ(::mkfifo(config.path("config.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(config.path("cty.csv").c_str(), 0600), 0);
  const auto result = vok({"--offline", "DL1ABC"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "DL1ABC: unknown prefix\n");
  EXPECT_EQ(result.err, "vok: no country file (" + config.path("cty.csv") +
                            ": not a regular file); no country from the prefix\n");
}

TEST(CliWithoutDaemonTest, ExitsThreeSayingHowToStartIt) {
  test::TempConfig config;
  const auto result = vok({"N0CALL"});
  // Exit code 3 means the daemon cannot be reached; the message names the default socket path and
  // the system error.
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, StartsWith("vok: cannot reach the VOK daemon at " +
                                     config.path("vok.sock") + " (No such file or directory)"));
  EXPECT_THAT(result.err, HasSubstr("vok-daemon"));
  // Only one line, so the hint naming vok-daemon is in that same line.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
}

}  // namespace
}  // namespace vok
