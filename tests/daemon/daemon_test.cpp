// The vok-daemon program: start, lookups through its socket, shutdown, a second start,
// several at once.

#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bearing.h"
#include "core/maidenhead.h"
#include "daemon/daemon_fixture.h"
#include "posix/unique_fd.h"
#include "socket/test_client.h"
#include "support/wsjtx_datagrams.h"

namespace vok {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Reads a whole file and parses it with exceptions turned off, so a missing or malformed file
// gives a discarded value that fails the checks that follow rather than aborting the test.
Json readJsonFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return Json::parse(text.str(), nullptr, false);
}

// Each test gets its own DaemonEnvironment, so every daemon starts in a fresh configuration
// directory with a fresh fake service.
class DaemonTest : public ::testing::Test {
 protected:
  test::DaemonEnvironment env;
};

TEST_F(DaemonTest, ServesLookupsAndAnnouncesItsSocket) {
  // startDaemon returns null when the daemon never got to listening, so the assertion stops the
  // test before any client tries the socket.
  auto daemon = env.startDaemon({"-v"});
  ASSERT_TRUE(daemon);

  // Exactly six members are expected, so any member added to the discovery file has to be added to
  // these checks as well.
  const Json discovery = readJsonFile(env.config.path("vok-daemon.json"));
  EXPECT_EQ(discovery.size(), 6u) << discovery;
  EXPECT_EQ(discovery["protocol"], 1);
  EXPECT_EQ(discovery["version"], "1.0.0");
  EXPECT_EQ(discovery["pid"], daemon->pid());
  EXPECT_EQ(discovery["socket"], env.socketPath());
  EXPECT_TRUE(discovery["startedAt"].is_number_integer());
  EXPECT_TRUE(discovery["http"].is_null());

  test::TestClient client(env.socketPath());
  // The lowercase first ask goes to the fake service (cached false); the uppercase repeat is
  // answered from the cache, so both spellings reach the same cache entry.
  const Json record = Json::parse(client.ask("n0call"));
  EXPECT_EQ(record["ok"], true);
  EXPECT_EQ(record["cached"], false);
  EXPECT_EQ(record["bearing"]["label"], "WNW");
  EXPECT_EQ(Json::parse(client.ask("N0CALL"))["cached"], true);
  EXPECT_EQ(Json::parse(client.ask("Q0TEST"))["ok"], true);
  // NO1PE is not among the fake service's records, so the reply carries an error instead of ok.
  EXPECT_EQ(Json::parse(client.ask("NO1PE"))["error"], "not_found");

  // -v: one summary line per lookup, in the order answered.
  EXPECT_TRUE(daemon->waitForStderr("NO1PE: not_found\n"));
  // The wait is for the last line, so the whole sequence is present when checked; the cached
  // repeat logs the same summary as the first lookup, and Q0TEST's line holds only the call.
  EXPECT_THAT(daemon->stderrText(),
              HasSubstr("N0CALL \u2014 Pat Example\nN0CALL \u2014 Pat Example\nQ0TEST\n"
                        "NO1PE: not_found\n"));
}

// Beside WSJT-X: -v tells each DX call's lookup; a logged QSO lands enriched in the log file.
TEST_F(DaemonTest, ListensForWsjtxAsTheSettingsSay) {
  // Settings written here overwrite the fixture's config.json, so they have to be in place before
  // startDaemon.
  const std::uint16_t port = test::freeUdpPort();
  const std::string log = env.config.root() + "/wsjtx.adi";
  // Hotkey codes are zero; the listener takes loopback on the chosen port, and logged QSOs go to
  // wsjtx.adi in the temporary root.
  std::ofstream(env.config.path("config.json"))
      << R"({"username":"demo","password":"demo","hotkeyKeyCode":0,"hotkeyModifiers":0,)"
      << R"("wsjtxListen":"127.0.0.1:)" << port << R"(","wsjtxLogFile":")" << log << R"("})";
  auto daemon = env.startDaemon({"-v"});
  ASSERT_TRUE(daemon);

  // Lookups and writes run in order: once ZZ9ZZZ is told, the QSO logged before it is written.
  for (const std::string& datagram :
       {test::wsjtxStatus("N0CALL"), test::wsjtxStatus("N0CALL"),
        test::loggedAdif("<call:6>N0CALL <mode:3>FT8"), test::jtdxStatus("ZZ9ZZZ")}) {
    ASSERT_TRUE(test::sendTo("127.0.0.1", port, datagram));
  }
  EXPECT_TRUE(daemon->waitForStderr("JTDX DX call: ZZ9ZZZ: not_found\n"));
  // The two identical N0CALL status datagrams give one "WSJT-X DX call" line, directly followed by
  // the JTDX one, so a repeated pick of the same call is told only once.
  EXPECT_THAT(daemon->stderrText(), HasSubstr("WSJT-X DX call: N0CALL \u2014 Pat Example\n"
                                              "JTDX DX call: ZZ9ZZZ: not_found\n"));
  // The log is read only after the daemon has ended with status 0.
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->waitForExit(), 0);
  std::ifstream file(log);
  std::stringstream text;
  text << file.rdbuf();
  // The QSO keeps its fields as sent and gets the looked-up name, grid, country and position
  // before <EOR>, after a header ending in <EOH>.
  EXPECT_THAT(text.str(), HasSubstr("<EOH>\n<call:6>N0CALL <mode:3>FT8 <NAME:11>Pat Example<GRIDSQUARE:4>EM29"
                                    "<COUNTRY:13>United States<LAT:11>N039 06.000<LON:11>W094 34.800<EOR>\n"));
}

// A hostile or broken sender on the WSJT-X port: a log file that is a FIFO nobody reads, a
// client id that would forge a line, a flood of logged QSOs. The picks are still looked up,
// stderr gets a few escaped lines, and SIGTERM ends the daemon at once.
TEST_F(DaemonTest, AWsjtxSenderNeitherBlocksItNorForgesALine) {
  const std::uint16_t port = test::freeUdpPort();
  const std::string fifo = env.config.root() + "/wsjtx.adi";
  // The log path is a FIFO with no reader; the expected warning shows that the daemon refuses it
  // as not a regular file and keeps the QSO instead of waiting on it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(env.config.path("config.json"))
      << R"({"username":"demo","password":"demo","hotkeyKeyCode":0,"hotkeyModifiers":0,)"
      << R"("wsjtxListen":"127.0.0.1:)" << port << R"(","wsjtxLogFile":")" << fifo << R"("})";
  test::Reply slow(500);  // the logged QSO's lookup holds the work thread while the picks come
  slow.delay = 1s;
  // The queued answer is held back one second, which keeps the work thread busy while the
  // datagrams below arrive.
  env.fake.enqueue(slow);
  auto daemon = env.startDaemon({"-v"});
  ASSERT_TRUE(daemon);

  ASSERT_TRUE(test::sendTo("127.0.0.1", port, test::loggedAdif("<call:6>N0CALL <mode:3>FT8")));
  for (int i = 1; i <= 16; ++i) {
    // Sixteen programs, client ids C1 to C16, each pick N0CALL; every stderr line starts with the
    // client id, as "C16 DX call" shows.
    ASSERT_TRUE(test::sendTo("127.0.0.1", port, test::wsjtxStatus("N0CALL", "C" + std::to_string(i))));
  }
  // The client id carries a newline and a terminal escape sequence; the expected warning shows it
  // escaped and this seventeenth program's pick skipped.
  ASSERT_TRUE(test::sendTo("127.0.0.1", port, test::wsjtxStatus("Q0TEST", "EVIL\n\x1b[2Jvok-daemon: forged")));
  ASSERT_TRUE(daemon->waitForStderr("C16 DX call: N0CALL"));
  // Small, so that the socket's buffer holds them all: 60 are taken, the rest dropped.
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(test::sendTo("127.0.0.1", port, test::loggedAdif("<mode:3>FT8")));
  // The rate warning confirms the flood reached the limit of 60 a minute named in the message.
  ASSERT_TRUE(daemon->waitForStderr("logged QSOs a minute"));

  const auto stopping = std::chrono::steady_clock::now();
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->waitForExit(), 0);
  // With a QSO held back for the FIFO and the flood still queued, SIGTERM must end the daemon with
  // status 0 within five seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
  std::vector<std::string> warnings;
  std::istringstream lines(daemon->stderrText());
  for (std::string line; std::getline(lines, line);) {
    // Only the "wsjtx: " lines are kept; comparing whole vectors checks that each warning appears
    // exactly once and in this order.
    if (line.starts_with("wsjtx: ")) warnings.push_back(line);
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "wsjtx: more programs pick stations than can be looked up; skipping "
                          "EVIL\\n\\x1b[2Jvok-daemon: forged",
                          "wsjtx: wsjtxLogFile " + fifo + " is a FIFO, not a regular file; 1 logged QSO(s) kept "
                          "until a write succeeds",
                          "wsjtx: more than 60 logged QSOs a minute; dropping the rest until the minute is over"}))
      << daemon->stderrText();
  // No raw escape byte reached stderr, so the forged client id was printed only in its escaped
  // form.
  EXPECT_EQ(daemon->stderrText().find('\x1b'), std::string::npos);
}

TEST_F(DaemonTest, AnswersFromTheCountryFileWhenAsked) {
  auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  test::TestClient client(env.socketPath());

  // With "prefix":true the reply carries a prefix member from the country file even when the
  // lookup itself fails, as it does for DL1ABC here.
  const Json failed = Json::parse(client.ask(R"({"call":"dl1abc","prefix":true})"));
  EXPECT_EQ(failed["error"], "not_found");
  const Json& germany = failed["prefix"];
  EXPECT_EQ(germany["country"], "Fed. Rep. of Germany");
  EXPECT_EQ(germany["dxcc"], 230);
  EXPECT_EQ(germany["continent"], "EU");
  EXPECT_EQ(germany["cqzone"], 14);
  EXPECT_EQ(germany["ituzone"], 28);
  EXPECT_EQ(germany["lat"], 51.0);
  EXPECT_EQ(germany["lon"], 10.0);
  EXPECT_EQ(germany["bearing"]["label"], "E");  // from the own position in London

  const Json found = Json::parse(client.ask(R"({"call":"N0CALL","prefix":true})"));
  EXPECT_EQ(found["ok"], true);
  EXPECT_EQ(found["prefix"]["country"], "United States");
  // Q1ABC gets a prefix member, but it is null rather than an object.
  EXPECT_TRUE(Json::parse(client.ask(R"({"call":"Q1ABC","prefix":true})"))["prefix"].is_null());
  // A plain-text request never sets "prefix", so the member is absent, not null.
  EXPECT_FALSE(Json::parse(client.ask("DL1ABC")).contains("prefix"));
}

// The heading points where the station works: a designator's entity by the country file, a
// grid-only record's square, nowhere at sea; the prefix member says which it was.
TEST_F(DaemonTest, HeadsWhereTheStationIs) {
  // W1AW's record has only a position, DL1GRD's only a grid, so each reaches its heading by a
  // different route.
  env.fake.addRecord("W1AW", {{"call", "W1AW"}, {"lat", "41.71"}, {"lon", "-72.73"}});
  // JO31 is taken at its square's centre: field J gives 0° E and O gives 50° N, the digits 3 and 1
  // add 6° and 1°, and half a square adds 1° and 0.5°, giving 7.0 and 51.5 as in the case below.
  env.fake.addRecord("DL1GRD", {{"call", "DL1GRD"}, {"grid", "JO31"}});
  auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  test::TestClient client(env.socketPath());
  const double ownLat = 51.5, ownLon = -0.12;  // the fixture's
  // Expected headings come from computeBearing, from the fixture's position to each case's point,
  // and are compared within 0.05 degrees.
  const auto heading = [&](double lat, double lon) { return computeBearing(ownLat, ownLon, lat, lon)->heading; };
  // A case with no heading expects no bearing member; /P and /4 keep the record's position, DL/
  // moves the heading to Germany's point in the country file, and /MM gives none.
  const struct {
    const char* call;
    std::optional<double> heading;
    const char* position;  // null: no member
  } cases[] = {
      {"W1AW", heading(41.71, -72.73), "record"},
      {"W1AW/P", heading(41.71, -72.73), "record"},
      {"W1AW/4", heading(41.71, -72.73), "record"},
      {"DL/W1AW", heading(51.0, 10.0), "prefix"},  // Germany in the country file
      {"W1AW/MM", std::nullopt, nullptr},
      {"DL1GRD", heading(51.5, 7.0), "grid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const Json reply = Json::parse(client.ask(Json{{"call", c.call}, {"prefix", true}}.dump()));
    ASSERT_EQ(reply["ok"], true) << reply;
    // Every W1AW variant, prefixed or suffixed, is answered as the base call W1AW.
    EXPECT_EQ(reply["call"], c.call == std::string("DL1GRD") ? "DL1GRD" : "W1AW");
    if (c.heading) {
      EXPECT_NEAR(reply["bearing"]["heading"].get<double>(), *c.heading, 0.05) << reply;
    } else {
      EXPECT_FALSE(reply.contains("bearing")) << reply;
    }
    if (c.position) {
      EXPECT_EQ(reply["prefix"]["position"], c.position) << reply;
    } else {
      // For /MM the prefix member may be null or an object, but it never names a position.
      EXPECT_FALSE(reply["prefix"].is_object() && reply["prefix"].contains("position")) << reply;
    }
  }
  // The plain request carries the same bearing, and nothing but the usual members.
  const Json plain = Json::parse(client.ask("DL/W1AW"));
  EXPECT_NEAR(plain["bearing"]["heading"].get<double>(), heading(51.0, 10.0), 0.05);
  EXPECT_FALSE(plain.contains("prefix"));
}

// Text that is no callsign spends no quota; short and special-event calls still go through.
TEST_F(DaemonTest, AsksTheServiceOnlyForCallsigns) {
  // K7A is short, with a single-letter suffix, yet it has a record and must be looked up rather
  // than refused.
  env.fake.addRecord("K7A", {{"call", "K7A"}});
  auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  test::TestClient client(env.socketPath());
  const Json refused = Json::parse(client.ask("tnx 73"));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "bad_request");
  EXPECT_EQ(refused["message"], "\"tnx 73\" holds no callsign");
  // A request count of zero shows that the refused text led to no request at all, not even a
  // login.
  EXPECT_EQ(env.fake.requestCount(), 0u);

  EXPECT_EQ(Json::parse(client.ask("K7A"))["ok"], true);
  // The callsign is found inside a sentence; only N0CALL is answered and sent on.
  const Json found = Json::parse(client.ask(R"({"call":"worked n0call on 20m"})"));
  EXPECT_EQ(found["call"], "N0CALL");
  std::vector<std::string> asked;
  for (const auto& request : env.fake.requests()) {
    // Logins are left out; the remaining lookups must name exactly K7A and N0CALL, so neither the
    // refused text nor the words around N0CALL reached the service.
    if (!request.isLogin()) asked.push_back(request.param("callsign"));
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"K7A", "N0CALL"}));
}

// A file written by hand holds what matters and nothing more; one that cannot be read is
// said once, and the lookup says how a headless user sets the account.
TEST_F(DaemonTest, ReadsAHandWrittenSettingsFileAndSaysWhyOneIsUnusable) {
  // The file holds only the account and the own position, with no hotkey members; the bearing in
  // the reply shows that qthLat and qthLon were used.
  std::ofstream(env.config.path("config.json"), std::ios::trunc)
      << R"({"username":"demo","password":"demo","qthLat":51.5,"qthLon":-0.12})";
  {
    // The braces end the first daemon before the second starts on the same socket path.
    auto daemon = env.startDaemon();
    ASSERT_TRUE(daemon);
    test::TestClient client(env.socketPath());
    const Json reply = Json::parse(client.ask("N0CALL"));
    EXPECT_EQ(reply["ok"], true) << reply;
    EXPECT_TRUE(reply.contains("bearing")) << reply;
    // Missing members draw no complaint about config.json.
    EXPECT_EQ(daemon->stderrText().find("config.json: "), std::string::npos) << daemon->stderrText();
  }
  std::ofstream(env.config.path("config.json"), std::ios::trunc)
      << "{\n  \"username\": \"demo\",\n  \"qthLat\": 51,5\n}\n";
  auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  EXPECT_THAT(daemon->stderrText(), HasSubstr("config.json: not JSON at line 3"));
  test::TestClient client(env.socketPath());
  const Json reply = Json::parse(client.ask("Q0TEST"));  // not in the cache the first daemon left
  // With the file unusable there is no account, so the lookup fails with auth_failed and the
  // message points at --login.
  EXPECT_EQ(reply.value("error", ""), "auth_failed") << reply;
  EXPECT_THAT(reply.value("message", ""), HasSubstr("vok-daemon --login"));
}

TEST_F(DaemonTest, SaysOnceThatTheCountryFileIsMissing) {
  ::setenv("VOK_CTY_FILE", env.config.path("none.csv").c_str(), 1);
  auto daemon = env.startDaemon();
  ::unsetenv("VOK_CTY_FILE");
  ASSERT_TRUE(daemon);
  test::TestClient client(env.socketPath());
  EXPECT_TRUE(Json::parse(client.ask(R"({"call":"DL1ABC","prefix":true})"))["prefix"].is_null());
  EXPECT_TRUE(daemon->waitForStderr("none.csv"));
  // A second search past the first hit (8 is the length of "none.csv") must find nothing.
  EXPECT_EQ(daemon->stderrText().find("none.csv", daemon->stderrText().find("none.csv") + 8),
            std::string::npos);  // said once
}

// A FIFO where the country file should be holds no reader: the daemon listens, answers
// without the prefix and stops when told.
TEST_F(DaemonTest, ACountryFileThatIsAFifoIsRefusedAndHoldsNothingUp) {
  const std::string fifo = env.config.path("cty-fifo.csv");
  // A FIFO nobody writes to would block a reader that opened it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("VOK_CTY_FILE", fifo.c_str(), 1);
  auto daemon = env.startDaemon();
  ::unsetenv("VOK_CTY_FILE");
  ASSERT_TRUE(daemon);
  test::TestClient client(env.socketPath());
  // The answer arrives without a prefix instead of waiting on the FIFO.
  EXPECT_TRUE(Json::parse(client.ask(R"({"call":"DL1ABC","prefix":true})"))["prefix"].is_null());
  EXPECT_TRUE(daemon->waitForStderr(fifo + ": not a regular file"));
  daemon->signal(SIGTERM);
  // A clean exit shows that the refused FIFO holds nothing up at stop.
  EXPECT_EQ(daemon->waitForExit(), 0) << daemon->stderrText();
}

TEST_F(DaemonTest, TerminationSignalsStopItCleanly) {
  // Each signal gets a new daemon in the same directory, which also checks that the previous stop
  // left it ready for reuse.
  for (const int signal : {SIGTERM, SIGINT}) {
    auto daemon = env.startDaemon();
    ASSERT_TRUE(daemon) << signal;
    test::TestClient idle(env.socketPath());  // an open connection must not hold up the stop
    ASSERT_TRUE(idle.connected());

    daemon->signal(signal);
    EXPECT_EQ(daemon->waitForExit(), 0) << daemon->stderrText();
    // A clean stop removes both the socket file and the discovery file.
    EXPECT_FALSE(std::filesystem::exists(env.socketPath())) << signal;
    EXPECT_FALSE(std::filesystem::exists(env.config.path("vok-daemon.json"))) << signal;
  }
}

TEST_F(DaemonTest, ASecondDaemonLeavesTheRunningOneAlone) {
  auto first = env.startDaemon();
  ASSERT_TRUE(first);

  const auto second = test::runProcess({VOK_DAEMON_PATH});
  // The refused second daemon prints two lines, the reason and then the general failure, and exits
  // with 1.
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.err, "vok-daemon: VOK is already running at " + env.socketPath() +
                            "\nvok-daemon: Could not start the VOK lookup socket at " +
                            env.socketPath() + ".\n");

  // The discovery file still names the first daemon.
  EXPECT_EQ(readJsonFile(env.config.path("vok-daemon.json"))["pid"], first->pid());
  test::TestClient client(env.socketPath());
  EXPECT_EQ(Json::parse(client.ask("N0CALL"))["ok"], true);
}

TEST_F(DaemonTest, OfDaemonsStartedAtOnceExactlyOneServes) {
  const std::string refusal = "vok-daemon: VOK is already running at " + env.socketPath() + "\n";
  for (int round = 0; round < 20; ++round) {
    // Rounds alternate between two and three daemons: round 0 gives 2 + 0, round 1 gives 2 + 1.
    const std::size_t count = 2 + static_cast<std::size_t>(round % 2);
    std::vector<std::unique_ptr<test::BackgroundProcess>> daemons;
    // All are launched before any is waited on, so they race for the socket.
    for (std::size_t i = 0; i < count; ++i) {
      daemons.push_back(std::make_unique<test::BackgroundProcess>(
          std::vector<std::string>{VOK_DAEMON_PATH}));
    }
    test::BackgroundProcess* serving = nullptr;
    int refused = 0;
    for (auto& daemon : daemons) {
      if (daemon->waitForStderr("listening on " + env.socketPath() + "\n")) {
        EXPECT_EQ(serving, nullptr) << "round " << round << ": a second daemon serves";
        serving = daemon.get();
      } else {
        // A daemon that never prints the listening line must have exited with 1 and given the
        // refusal.
        EXPECT_EQ(daemon->waitForExit(), 1) << "round " << round << ": " << daemon->stderrText();
        EXPECT_THAT(daemon->stderrText(), HasSubstr(refusal)) << "round " << round;
        ++refused;
      }
    }
    ASSERT_NE(serving, nullptr) << "round " << round << ": none serves";
    EXPECT_EQ(refused, static_cast<int>(count) - 1);
    EXPECT_EQ(readJsonFile(env.config.path("vok-daemon.json"))["pid"], serving->pid())
        << "round " << round;
    test::TestClient client(env.socketPath());
    // Parsing without exceptions lets a broken reply fail this round's check instead of throwing.
    EXPECT_EQ(Json::parse(client.ask("N0CALL"), nullptr, false).value("ok", false), true)
        << "round " << round;

    serving->signal(SIGTERM);
    ASSERT_EQ(serving->waitForExit(), 0) << serving->stderrText();
    // The socket must be gone, so the next round starts from the same empty state.
    ASSERT_FALSE(std::filesystem::exists(env.socketPath())) << "round " << round;
  }
}

// What a daemon finds at stop may be another's by then: the socket file and the discovery
// file stay unless they are still the ones it made.
TEST_F(DaemonTest, AStoppingDaemonLeavesFilesThatAreNoLongerItsOwn) {
  auto daemon = env.startDaemon();
  ASSERT_TRUE(daemon);
  const std::string discovery = env.config.path("vok-daemon.json");

  // The socket file is removed and a listener of the test's own is bound at the same path, then
  // the discovery file is overwritten with the test's pid: a successor the daemon did not make.
  ASSERT_EQ(::unlink(env.socketPath().c_str()), 0);
  const UniqueFd successor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path has a fixed size and strcpy also writes the terminating NUL, hence a strict
  // comparison.
  ASSERT_LT(env.socketPath().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, env.socketPath().c_str());
  ASSERT_EQ(::bind(successor.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(successor.get(), 4), 0);
  const std::string announcement =
      R"({"pid":)" + std::to_string(::getpid()) + R"(,"socket":")" + env.socketPath() + R"("})";
  std::ofstream(discovery) << announcement;

  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->waitForExit(), 0) << daemon->stderrText();
  EXPECT_TRUE(std::filesystem::exists(env.socketPath()));
  test::TestClient client(env.socketPath());
  EXPECT_TRUE(client.connected()) << "the successor's socket no longer leads to it";
  std::ifstream file(discovery);
  std::stringstream kept;
  kept << file.rdbuf();
  // The discovery text must be unchanged byte for byte.
  EXPECT_EQ(kept.str(), announcement);
}

TEST_F(DaemonTest, ASocketPathTooLongEndsTheStart) {
  // A 100-character directory name makes dir plus "/vok.sock" longer than sun_path holds.
  const std::string dir = env.config.root() + "/" + std::string(100, 'd');
  setenv("VOK_CONFIG_DIR", dir.c_str(), 1);  // TempConfig restores it
  const auto result = test::runProcess({VOK_DAEMON_PATH});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "vok-daemon: socket path too long\nvok-daemon: Could not start the VOK "
                        "lookup socket at " + dir + "/vok.sock.\n");
  // No discovery file is written when the socket cannot be made.
  EXPECT_FALSE(std::filesystem::exists(dir + "/vok-daemon.json"));
}

// Another user who can write the directory could replace the socket and answer vok in its
// place; sticky as in /tmp or not.
TEST_F(DaemonTest, RefusesADirectoryOthersCanWrite) {
  // 0770 grants the group write access; 01777 grants every user write access, with the sticky bit
  // set.
  for (const auto mode : {fs::perms(0770), fs::perms(01777)}) {
    fs::permissions(env.config.dir(), mode);
    const auto result = test::runProcess({VOK_DAEMON_PATH});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith("vok-daemon: " + env.config.dir() +
                                       " can be written by other users (mode "));
    EXPECT_THAT(result.err, HasSubstr("\nvok-daemon: Could not start the VOK lookup socket at " +
                                      env.socketPath() + ".\n"));
    // The refusal comes before any of the socket, discovery or lock files is created.
    for (const char* name : {"vok.sock", "vok-daemon.json", "vok.lock"}) {
      EXPECT_FALSE(fs::exists(env.config.path(name))) << name;
    }
  }
  // Once only the owner can write, the same start succeeds.
  fs::permissions(env.config.dir(), fs::perms(0755));
  EXPECT_TRUE(env.startDaemon());
}

// --help and --version print to stdout and exit 0; an unknown option exits 2 with nothing on
// stdout, the error and usage on stderr, and no socket made.
TEST_F(DaemonTest, CommandLine) {
  const auto help = test::runProcess({VOK_DAEMON_PATH, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, StartsWith("usage: vok-daemon"));

  const auto version = test::runProcess({VOK_DAEMON_PATH, "--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "vok-daemon 1.0.0\n");

  const auto unknown = test::runProcess({VOK_DAEMON_PATH, "--bogus"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_THAT(unknown.err, HasSubstr("unknown option --bogus\nusage: vok-daemon"));
  EXPECT_FALSE(std::filesystem::exists(env.socketPath()));
}

}  // namespace
}  // namespace vok
