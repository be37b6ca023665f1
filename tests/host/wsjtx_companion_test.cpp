#include "host/wsjtx_companion.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "host/host.h"
#include "settings/config_dir.h"
#include "socket/lookup_fixture.h"
#include "support/log_capture.h"
#include "support/stand_in_rotctld.h"
#include "support/wsjtx_datagrams.h"
#include "wsjtx/message.h"

namespace vok {
namespace {

using namespace std::chrono_literals;
using Clock = DxCallTracker::Clock;

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The fixture's records: N0CALL (with a grid and a country) and Q0TEST; anything else is
// not found.
class WsjtxCompanionTest : public testing::Test {
 protected:
  WsjtxCallbacks recording() {
    WsjtxCallbacks callbacks;
    callbacks.post = main.post();
    callbacks.onDxCall = [this](const std::string& client, const std::string& call) {
      dxCalls.push_back(client + " " + call);
    };
    callbacks.onLookup = [this](const std::string& client, const LookupResponse& response) {
      const std::string how = !response.ok ? std::string(rawValue(*response.error))
                              : response.cached.value_or(false) ? "cached" : "live";
      results.push_back(client + " " + response.call + " " + how);
    };
    return callbacks;
  }

  void feed(const std::string& datagram, Clock::time_point at = Clock::now()) {
    const auto decoded = wsjtx::decode(datagram);
    ASSERT_TRUE(decoded.message);
    companion.receive(*decoded.message, at);
  }
  std::size_t lookups() const { return fixture.fake.requestCount(); }

  test::LookupFixture fixture;
  test::MainThread main;
  std::vector<std::string> dxCalls;  // client and call
  std::vector<std::string> results;  // client, call and how it was answered
  const std::string logPath = fixture.config.root() + "/wsjtx.adi";
  AdiLogFile logFile{logPath};
  WsjtxCompanion companion{*fixture.service, logFile, recording()};
};

TEST_F(WsjtxCompanionTest, NewDxCallsAreLookedUpOnceAndAgainFromTheCacheOnly) {
  const auto t0 = Clock::now();
  feed(test::wsjtxStatus(std::nullopt), t0);
  feed(test::wsjtxStatus("N0CALL"), t0);
  feed(test::wsjtxStatus("N0CALL"), t0);  // a burst of the same
  feed(test::wsjtxStatus("N0CALL", "WSJT-X", 3), t0);
  ASSERT_TRUE(main.runUntil(2, 5s));
  EXPECT_EQ(lookups(), 2u);  // login and the one query
  EXPECT_EQ(dxCalls, std::vector<std::string>{"WSJT-X N0CALL"});
  EXPECT_EQ(results, std::vector<std::string>{"WSJT-X N0CALL live"});

  feed(test::jtdxStatus("N0CALL"), t0 + 1min);     // another program picks it too
  feed(test::jtdxStatus("ZZ9ZZZ"), t0 + 2min);     // no record
  feed(test::wsjtxStatus("ZZ9ZZZ"), t0 + 3min);    // asked again within ten minutes
  feed(test::wsjtxStatus("ZZ9ZZZ"), t0 + 14min);   // a repeat: nothing
  feed(test::wsjtxStatus("N0CALL"), t0 + 14min);   // past ten minutes: a normal lookup
  ASSERT_TRUE(main.runUntil(10, 5s));
  EXPECT_EQ(lookups(), 3u) << "only ZZ9ZZZ's first lookup reached the service";
  EXPECT_EQ(dxCalls, (std::vector<std::string>{"WSJT-X N0CALL", "JTDX N0CALL", "JTDX ZZ9ZZZ",
                                               "WSJT-X ZZ9ZZZ", "WSJT-X N0CALL"}));
  EXPECT_EQ(results, (std::vector<std::string>{"WSJT-X N0CALL live", "JTDX N0CALL cached",
                                               "JTDX ZZ9ZZZ not_found", "WSJT-X ZZ9ZZZ not_found",
                                               "WSJT-X N0CALL cached"}));
}

// Picks that come faster than the service answers wait a few at most: the newest replaces
// the last waiting one.
TEST_F(WsjtxCompanionTest, PicksWaitingForTheServiceAreFewAndTheNewestIsAmongThem) {
  feed(test::wsjtxStatus("N0CALL"));
  ASSERT_TRUE(main.runUntil(2, 5s));  // a session from here on
  test::Reply slow(200, test::recordAnswer({{"call", "Q0TEST"}}, fixture.fake.requests().back().param("s")));
  slow.delay = 300ms;
  fixture.fake.enqueue(slow);
  feed(test::wsjtxStatus("Q0TEST"));
  ASSERT_TRUE(fixture.fake.waitForRequests(3, 5s));
  for (const char* call : {"ZZ1A", "ZZ2B", "ZZ3C", "ZZ4D", "ZZ5E", "ZZ6F"}) {
    feed(test::wsjtxStatus(call));
  }
  ASSERT_TRUE(main.runUntil(4 + 6 + 4, 5s));
  EXPECT_EQ(results, (std::vector<std::string>{"WSJT-X N0CALL live", "WSJT-X Q0TEST live",
                                               "WSJT-X ZZ1A not_found", "WSJT-X ZZ2B not_found",
                                               "WSJT-X ZZ3C not_found", "WSJT-X ZZ6F not_found"}));
  EXPECT_EQ(lookups(), 7u);
}

TEST_F(WsjtxCompanionTest, ACallWhoseLookupFailedIsAskedAgainWhenPickedAgain) {
  const auto t0 = Clock::now();
  fixture.fake.enqueue(test::Reply(500));  // the login fails on the way
  feed(test::wsjtxStatus("N0CALL"), t0);
  ASSERT_TRUE(main.runUntil(2, 5s));
  feed(test::jtdxStatus("N0CALL"), t0 + 1min);
  ASSERT_TRUE(main.runUntil(4, 5s));
  EXPECT_EQ(results, (std::vector<std::string>{"WSJT-X N0CALL network_error", "JTDX N0CALL live"}));
}

const char* const kLogged =
    "<call:6>N0CALL <gridsquare:4>EM29 <mode:3>FT8 <rst_sent:3>-10 <rst_rcvd:3>-12 "
    "<qso_date:8>20261217 <time_on:6>174248 <qso_date_off:8>20261217 <time_off:6>174248 "
    "<band:3>20m <freq:9>14.075500 <station_callsign:5>K1ABC <my_gridsquare:4>FN42";

TEST_F(WsjtxCompanionTest, LoggedQsosAreAppendedEnrichedAfterAHeader) {
  {
    WsjtxCompanion logging(*fixture.service, logFile, {});
    for (const std::string& datagram :
         {test::loggedAdif(kLogged),
          test::loggedAdif("<CALL:6>ZZ9ZZZ <MODE:3>FT8 <NAME:0>", "JTDX"),  // no record: as logged
          test::loggedAdif("<call:8>N0CALL/P <mode:3>FT4")}) {            // portable: no place
      logging.receive(*wsjtx::decode(datagram).message, Clock::now());
    }
  }  // gone once its writes are done
  const std::string expected =
      adiLogHeader() + kLogged + " <NAME:11>Pat Example<COUNTRY:13>United States<EOR>\n" +
      "<CALL:6>ZZ9ZZZ <MODE:3>FT8 <NAME:0> <EOR>\n" +
      "<call:8>N0CALL/P <mode:3>FT4 <NAME:11>Pat Example<EOR>\n";
  EXPECT_EQ(readFile(logPath), expected);
}

// The programs log one QSO per message; a datagram holding thousands asks for one.
TEST_F(WsjtxCompanionTest, OneLoggedMessageAsksForItsFirstQsoOnly) {
  {
    WsjtxCompanion logging(*fixture.service, logFile, {});
    logging.receive(*wsjtx::decode(test::loggedAdif("<CALL:6>N0CALL <EOR><CALL:6>Q0TEST <EOR>"
                                                    "<CALL:6>ZZ9ZZZ"))
                         .message,
                    Clock::now());
  }
  EXPECT_EQ(readFile(logPath), adiLogHeader() + "<CALL:6>N0CALL <NAME:11>Pat Example<GRIDSQUARE:4>EM29<COUNTRY:13>United States<EOR>\n" +
                                   "<CALL:6>Q0TEST <EOR>\n<CALL:6>ZZ9ZZZ <EOR>\n");
  EXPECT_EQ(lookups(), 2u);  // login and the one query
}

// A companion replaced on a settings save: what waits is written as it came, unasked.
TEST_F(WsjtxCompanionTest, SkippingLookupsWritesWhatWaitsAsItCame) {
  {
    WsjtxCompanion logging(*fixture.service, logFile, {});
    feed(test::wsjtxStatus("N0CALL"));  // a session, so the next request is the held query
    ASSERT_TRUE(main.runUntil(2, 5s));
    test::Reply slow(200, test::recordAnswer({{"call", "Q0TEST"}, {"name", "Sample"}},
                                             fixture.fake.requests().back().param("s")));
    slow.delay = 300ms;
    fixture.fake.enqueue(slow);
    logging.receive(*wsjtx::decode(test::loggedAdif("<CALL:6>Q0TEST<MODE:3>FT8")).message, Clock::now());
    ASSERT_TRUE(fixture.fake.waitForRequests(3, 5s));
    logging.receive(*wsjtx::decode(test::loggedAdif("<CALL:6>ZZ9ZZZ<MODE:3>FT8")).message, Clock::now());
    logging.skipLookups();
  }
  EXPECT_EQ(readFile(logPath), adiLogHeader() + "<CALL:6>Q0TEST<MODE:3>FT8 <NAME:6>Sample<EOR>\n" +
                                   "<CALL:6>ZZ9ZZZ<MODE:3>FT8 <EOR>\n");
  EXPECT_EQ(lookups(), 3u) << "ZZ9ZZZ was not asked";
}

// A message's records go to the file together: one write, one sync, one entry kept.
TEST_F(WsjtxCompanionTest, AMessagesRecordsAreWrittenAndKeptTogether) {
  test::LogCapture log;
  const std::string dir = fixture.config.root() + "/later";
  logFile.setPath(dir + "/wsjtx.adi");
  {
    WsjtxCompanion logging(*fixture.service, logFile, {});
    logging.receive(*wsjtx::decode(test::loggedAdif("<CALL:6>ZZ9ZZZ <EOR><CALL:6>ZZ8ZZZ")).message,
                    Clock::now());
  }
  EXPECT_EQ(logFile.kept(), 1u);
  std::filesystem::create_directory(dir);
  EXPECT_TRUE(logFile.append("<CALL:6>ZZ7ZZZ <EOR>"));
  EXPECT_EQ(readFile(dir + "/wsjtx.adi"),
            adiLogHeader() + "<CALL:6>ZZ9ZZZ <EOR>\n<CALL:6>ZZ8ZZZ <EOR>\n<CALL:6>ZZ7ZZZ <EOR>\n");
}

TEST_F(WsjtxCompanionTest, RecordsThatCannotBeWrittenAreKeptUntilAWriteSucceeds) {
  test::LogCapture log;
  const std::string dir = fixture.config.root() + "/later";
  AdiLogFile later(dir + "/wsjtx.adi");
  EXPECT_FALSE(later.append("<call:4>W1AW <EOR>"));
  EXPECT_FALSE(later.append("<call:5>K1ABC <EOR>"));
  EXPECT_EQ(later.kept(), 2u);
  EXPECT_NE(log.text().find("open(" + dir + "/wsjtx.adi): No such file or directory; 2 logged QSO(s) kept"),
            std::string::npos) << log.text();
  std::filesystem::create_directory(dir);
  EXPECT_TRUE(later.append("<call:6>N0CALL <EOR>"));
  EXPECT_EQ(readFile(dir + "/wsjtx.adi"),
            adiLogHeader() + "<call:4>W1AW <EOR>\n<call:5>K1ABC <EOR>\n<call:6>N0CALL <EOR>\n");
}

TEST_F(WsjtxCompanionTest, KeptRecordsAreBoundedOldestFirstOut) {
  test::LogCapture log;
  AdiLogFile nowhere(fixture.config.root() + "/missing/wsjtx.adi");
  for (std::size_t i = 0; i <= AdiLogFile::kMaxKept; ++i) nowhere.append("<call:4>W1AW <EOR>");
  EXPECT_EQ(nowhere.kept(), AdiLogFile::kMaxKept);
  EXPECT_NE(log.text().find("the oldest is dropped"), std::string::npos);
}

// Through the host as the programs run it: settings file, UDP, main-thread callbacks.
TEST_F(WsjtxCompanionTest, TheHostListensWhereTheSettingsSayAndFollowsTheirChanges) {
  const std::uint16_t port = test::freeUdpPort();
  std::ofstream(configPath("config.json"))
      << R"({"username":"demo","password":"demo","hotkeyKeyCode":0,"hotkeyModifiers":0,)"
      << R"("wsjtxListen":"127.0.0.1:)" << port << R"(","wsjtxLogFile":")" << logPath << R"("})";

  test::MainThread hostMain;
  Host host(hostMain.post(), [](std::string_view, std::string_view) {});
  std::vector<std::string> calls;
  host.setOnDxCall([&](const std::string& call) { calls.push_back(call); });
  host.setOnWsjtxLookup([&](const std::string& client, const LookupResponse& response) {
    calls.push_back(client + " " + response.call + (response.ok ? " found" : " failed"));
  });
  ASSERT_TRUE(host.start());
  ASSERT_EQ(host.wsjtxPort(), port);

  ASSERT_TRUE(test::sendTo("127.0.0.1", port, test::wsjtxStatus("Q0TEST")));
  ASSERT_TRUE(hostMain.runUntil(2, 5s));
  EXPECT_EQ(calls, (std::vector<std::string>{"Q0TEST", "WSJT-X Q0TEST found"}));

  VOKSettings off = loadSettings();
  off.wsjtxListen.clear();
  host.apply(off);
  EXPECT_EQ(host.wsjtxPort(), 0);
  host.apply(loadSettings());
  EXPECT_EQ(host.wsjtxPort(), port);
  host.stop();
}

// With rotatorFollowWsjtx, the station the operator picks turns the antenna on the short path,
// once the pick has held (2 s: the timing itself is the follow gate's test).
TEST_F(WsjtxCompanionTest, TheAntennaFollowsThePickedStationWhenAsked) {
  fixture.fake.addRecord("W1AW", {{"call", "W1AW"}, {"lat", "41.714"}, {"lon", "-72.727"}});
  test::StandInRotator rotator;
  std::mutex movesLock;
  std::vector<double> moves;
  std::promise<void> followed;
  test::StandInRotctld rotctld([&](const std::string& command) {
    if (command.starts_with("P ")) {
      std::lock_guard guard(movesLock);
      moves.push_back(std::stod(command.substr(2)));
      if (moves.size() == 2) followed.set_value();
    }
    return rotator.answer(command);
  });
  const std::uint16_t port = test::freeUdpPort();
  std::ofstream(configPath("config.json"))
      << R"({"username":"demo","password":"demo","hotkeyKeyCode":0,"hotkeyModifiers":0,)"
      << R"("qthLat":51.5,"qthLon":-0.12,"rotatorFollowWsjtx":true,"rotator":")"
      << rotctld.address() << R"(","wsjtxListen":"127.0.0.1:)" << port << R"("})";

  test::MainThread hostMain;
  Host host(hostMain.post(), [](std::string_view, std::string_view) {});
  std::optional<LookupResponse> picked;
  host.setOnWsjtxLookup([&](const std::string&, const LookupResponse& response) { picked = response; });
  ASSERT_TRUE(host.start());
  ASSERT_TRUE(test::sendTo("127.0.0.1", port, test::wsjtxStatus("W1AW")));
  ASSERT_TRUE(hostMain.runUntil(1, 5s));
  ASSERT_TRUE(picked && picked->bearing);

  // A turn asked for goes first; the pick's follows once it has held.
  const TurnResult longPath = host.turnFor(*picked, TurnPath::longPath);
  EXPECT_TRUE(longPath.ok) << longPath.error;
  ASSERT_EQ(followed.get_future().wait_for(10s), std::future_status::ready);
  std::lock_guard guard(movesLock);
  EXPECT_NEAR(moves[0], picked->bearing->longpath, 0.05);
  EXPECT_NEAR(moves[1], picked->bearing->heading - 360, 0.05);  // a -180..180 rotator
  host.stop();
}

}  // namespace
}  // namespace vok
